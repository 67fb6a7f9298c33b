#include "vision/compute/features/brisk/brisk_layer.h"

#include <algorithm>

#include "vision/compute/features/brisk/brisk_box.h"
#include "vision/compute/kernels/resampling.h"

namespace dodizoVoduvavu {

namespace {

float offsetOf(float scale) {
    return static_cast<float>(0.5 * scale - 0.5);
}

}  // namespace

BriskLayer::BriskLayer(const ostrel::BaseLayer<unsigned char>& image, float scale, float offset)
    : img_(image.width, image.height, image.data, image.colorSpace),
      scores_(image.width, image.height, nullptr, ostrel::FrameColorSpaceGreyscale),
      fullScores_(image.width, image.height, nullptr, ostrel::FrameColorSpaceGreyscale),
      scale_(scale),
      offset_(offset) {
    makeDetectors();
}

BriskLayer::BriskLayer(const BriskLayer& parent, int mode) {
    const ostrel::Image<unsigned char>& source = parent.img_;
    if (mode == HalfSample) {
        img_ = ostrel::Image<unsigned char>(source.width / 2, source.height / 2, nullptr,
                                            ostrel::FrameColorSpaceGreyscale);
        cmp::subsample_1_2(source.data, img_.data, source.width, source.height);
        scale_ = parent.scale_ * 2.0f;
    } else {
        img_ = ostrel::Image<unsigned char>(2 * (source.width / 3), 2 * (source.height / 3),
                                            nullptr, ostrel::FrameColorSpaceGreyscale);
        twothirdsample(source, img_);
        scale_ = parent.scale_ * 1.5f;
    }
    offset_ = offsetOf(scale_);
    scores_ = ostrel::Layer<unsigned char>(img_.width, img_.height, nullptr,
                                           ostrel::FrameColorSpaceGreyscale);
    fullScores_ = ostrel::Layer<unsigned char>(img_.width, img_.height, nullptr,
                                               ostrel::FrameColorSpaceGreyscale);
    makeDetectors();
}

BriskLayer::BriskLayer(const BriskLayer& other)
    : img_(other.img_),
      scores_(other.scores_),
      fullScores_(other.fullScores_),
      scale_(other.scale_),
      offset_(other.offset_),
      oast_(std::make_unique<OastDetector9_16>(*other.oast_)),
      agast_(std::make_unique<AgastDetector5_8>(*other.agast_)) {}

BriskLayer& BriskLayer::operator=(const BriskLayer& other) {
    if (this != &other) {
        BriskLayer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

BriskLayer::BriskLayer(BriskLayer&&) noexcept = default;
BriskLayer& BriskLayer::operator=(BriskLayer&&) noexcept = default;
BriskLayer::~BriskLayer() = default;

void BriskLayer::makeDetectors() {
    oast_ = std::make_unique<OastDetector9_16>(img_.width, img_.height);
    agast_ = std::make_unique<AgastDetector5_8>(img_.width, img_.height);
}

void BriskLayer::getAgastPoints(std::uint8_t threshold, std::vector<CvPoint>& corners) {
    oast_->threshold = threshold;
    corners = oast_->detect(img_.data);
    for (const CvPoint& corner : corners) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(corner.y) * img_.width + corner.x;
        scores_.data[at] = static_cast<unsigned char>(oast_->cornerScore(img_.data + at));
    }
}

int BriskLayer::getAgastScore(int x, int y, int threshold) {
    if (x < 3 || y < 3 || x >= img_.width - 3 || y >= img_.height - 3) return 0;
    // A layer too large for the detector's ring offsets has no scores.
    if (oast_->width != img_.width) return 0;
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * scores_.width + x;
    unsigned char& cell = scores_.data[at];
    if (cell > 2) return cell;
    const unsigned char* pixel =
        img_.data + (x + static_cast<std::ptrdiff_t>(y) * img_.stride) * img_.channels;
    int score = 0;
    if (threshold >= 1) {
        // The score searched from threshold - 1 is the full score when that reaches the
        // threshold, else below it.
        unsigned char& full = fullScores_.data[at];
        if (full == 0) {
            oast_->threshold = -1;
            full = static_cast<unsigned char>(1 + std::max(0, oast_->cornerScore(pixel)));
        }
        score = full - 1;
    } else {
        oast_->threshold = threshold - 1;
        score = oast_->cornerScore(pixel);
    }
    if (score < threshold) score = 0;
    cell = static_cast<unsigned char>(score);
    return score;
}

int BriskLayer::getAgastScore(float xf, float yf, int threshold, float scale) {
    if (scale <= 1.0f) {
        const int x = static_cast<int>(xf), y = static_cast<int>(yf);
        const float rx = xf - static_cast<float>(x), ry = yf - static_cast<float>(y);
        const int s00 = getAgastScore(x, y, threshold), s10 = getAgastScore(x + 1, y, threshold);
        const int s01 = getAgastScore(x, y + 1, threshold),
                  s11 = getAgastScore(x + 1, y + 1, threshold);
        return static_cast<int>((1.0f - rx) * (1.0f - ry) * static_cast<float>(s00) +
                                rx * (1.0f - ry) * static_cast<float>(s10) +
                                (1.0f - rx) * ry * static_cast<float>(s01) +
                                rx * ry * static_cast<float>(s11));
    }
    const float half = scale / 2.0f;
    const int x0 = static_cast<int>(xf - half), x1 = static_cast<int>(xf + half + 1.0f);
    const int y0 = static_cast<int>(yf - half), y1 = static_cast<int>(yf + half + 1.0f);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) getAgastScore(x, y, threshold);
    return value(scores_, xf, yf, scale);
}

int BriskLayer::getAgastScore_5_8(int x, int y) {
    if (x < 2 || y < 2 || x >= img_.width - 2 || y >= img_.height - 2) return 0;
    if (agast_->width != img_.width) return 0;
    agast_->threshold = 0;
    return agast_->cornerScore(img_.data + x + static_cast<std::ptrdiff_t>(y) * img_.width);
}

int BriskLayer::value(const ostrel::Layer<unsigned char>& map, float xf, float yf, float scale) {
    const float sigma = scale / 2.0f;
    const BriskBox box(xf, yf, sigma, 4.0f * sigma * sigma);
    const auto cell = [&map](int x, int y) -> int {
        if (x < 0 || y < 0 || x >= map.width || y >= map.height) return 0;
        return map.data[static_cast<std::ptrdiff_t>(y) * map.width + x];
    };
    return (box.mean(box.sum(cell)) >> 10) & 0xff;
}

void BriskLayer::twothirdsample(const ostrel::Image<unsigned char>& source,
                                ostrel::Image<unsigned char>& destination) {
    const int width = source.width, height = source.height;
    if (width <= 2 || height <= 2 || std::int64_t{width} * height <= 8) return;
    const int outWidth = 2 * (width / 3);
    for (int by = 0; by < height / 3; ++by) {
        const unsigned char* a = source.data + static_cast<std::ptrdiff_t>(3 * by) * width;
        const unsigned char* b = a + width;
        const unsigned char* c = b + width;
        unsigned char* upper = destination.data + static_cast<std::ptrdiff_t>(2 * by) * outWidth;
        unsigned char* lower = upper + outWidth;
        for (int bx = 0; bx < width / 3; ++bx, a += 3, b += 3, c += 3) {
            const unsigned a0 = a[0], a1 = a[1], a2 = a[2], b0 = b[0], b1 = b[1], b2 = b[2];
            const unsigned c0 = c[0], c1 = c[1], c2 = c[2];
            upper[2 * bx] = static_cast<unsigned char>((a0 + a1 + b0 + ((a0 + b1) >> 1)) >> 2);
            upper[2 * bx + 1] = static_cast<unsigned char>((a1 + a2 + b2 + ((a2 + b1) >> 1)) >> 2);
            lower[2 * bx] = static_cast<unsigned char>((b0 + c0 + c1 + ((c0 + b1) >> 1)) >> 2);
            lower[2 * bx + 1] = static_cast<unsigned char>((b2 + c1 + c2 + ((c2 + b1) >> 1)) >> 2);
        }
    }
}

}  // namespace dodizoVoduvavu
