#include "vision/compute/features/brisk/brisk_descriptor_extractor.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "vision/base/image_primitives.h"
#include "vision/compute/features/brisk/brisk_box.h"

namespace dodizoVoduvavu {

namespace {


ostrel::Image<int> integralOf(const ostrel::BaseLayer<unsigned char>& image) {
    const int width = image.width + 1, height = image.height + 1;
    ostrel::Image<int> integral(width, height, nullptr, ostrel::FrameColorSpaceGreyscale);
    ostrel::ir_integrateImageOCV(reinterpret_cast<unsigned int*>(integral.data), image.data, width,
                                 width * height);
    return integral;
}

std::vector<float> standardRadii(float patternScale) {
    if (!std::isfinite(patternScale) || !(patternScale > 0.0f))
        throw std::invalid_argument("BRISK pattern scale must be a positive number");
    const double f = 0.85 * patternScale;
    return {static_cast<float>(f * 0), static_cast<float>(f * 2.9), static_cast<float>(f * 4.9),
            static_cast<float>(f * 7.4), static_cast<float>(f * 10.8)};
}

}  // namespace

BriskDescriptorExtractor::BriskDescriptorExtractor(bool rotationInvariant, bool scaleInvariant,
                                                   float patternScale)
    : rotationInvariance_(rotationInvariant), scaleInvariance_(scaleInvariant) {
    generateKernel(standardRadii(patternScale), {1, 10, 14, 15, 20},
                   static_cast<float>(5.85 * patternScale), static_cast<float>(8.2 * patternScale),
                   {});
}

BriskDescriptorExtractor::BriskDescriptorExtractor(const std::vector<float>& radiusList,
                                                   const std::vector<int>& numberList,
                                                   bool rotationInvariant, bool scaleInvariant,
                                                   float dMax, float dMin,
                                                   const std::vector<int>& indexChange)
    : rotationInvariance_(rotationInvariant), scaleInvariance_(scaleInvariant) {
    generateKernel(radiusList, numberList, dMax, dMin, indexChange);
}

BriskDescriptorExtractor::~BriskDescriptorExtractor() = default;

void BriskDescriptorExtractor::generateKernel(const std::vector<float>& radiusList,
                                              const std::vector<int>& numberList, float dMax,
                                              float dMin, const std::vector<int>& indexChange) {
    pattern_ = BriskPattern::shared(radiusList, numberList, dMax, dMin, indexChange);
}

int BriskDescriptorExtractor::scaleIndex(double size) const {
    if (!scaleInvariance_) size = 1.45 * basicSize_;
    const double perOctave = static_cast<float>(scales_) / BriskPattern::kLog2ScaleRange;
    const double index = std::log(size / 6.0) / 0.6931471824645996 * perOctave + 0.5;
    // Clamped before the conversion: sizes of 0, below 0 or not finite give no integer.
    if (!(index > 0.0)) return 0;
    if (index >= scales_ - 1) return scales_ - 1;
    return static_cast<int>(index);
}

int BriskDescriptorExtractor::rotationIndex(double angleDegrees) {
    const double index = angleDegrees * n_rot_ / 360.0 + 0.5;
    if (!std::isfinite(index)) return 0;
    int theta = static_cast<int>(std::fmod(index, static_cast<double>(n_rot_)));
    if (theta < 0) theta += n_rot_;
    if (theta > n_rot_ - 1) theta -= n_rot_;
    return theta;
}

void BriskDescriptorExtractor::removeBorderKeypoints(const ostrel::BaseLayer<unsigned char>& image,
                                                     std::vector<ostrel::InterestPoint>& keypoints,
                                                     std::vector<int>& scales) const {
    scales.clear();
    std::size_t kept = 0;
    for (std::size_t k = 0; k < keypoints.size(); ++k) {
        const int scale = scaleIndex(keypoints[k].size);
        const auto border = static_cast<float>(pattern_->sizeList[scale]);
        const float x = keypoints[k].coordsPixel[0], y = keypoints[k].coordsPixel[1];
        if (!(border <= x && x < static_cast<float>(image.width) - border && border <= y &&
              y < static_cast<float>(image.height) - border))
            continue;
        if (kept != k) keypoints[kept] = keypoints[k];
        ++kept;
        scales.push_back(scale);
    }
    keypoints.resize(kept);
}

int BriskDescriptorExtractor::smoothedIntensity(const ostrel::BaseLayer<unsigned char>& image,
                                                const ostrel::Image<int>& integral, float keyX,
                                                float keyY, unsigned scale, unsigned rotation,
                                                unsigned point) const {
    const BriskPattern::Point& p =
        pattern_->at(static_cast<int>(scale), static_cast<int>(rotation), static_cast<int>(point));
    const float xf = p.x + keyX, yf = p.y + keyY;
    const int width = image.width;
    const unsigned char* pixels = image.data;
    const auto pixel = [&](int x, int y) -> int {
        return pixels[static_cast<std::ptrdiff_t>(y) * width + x];
    };
    const float sigma = p.sigma;

    if (sigma < 0.5f) {
        const int x = static_cast<int>(xf), y = static_cast<int>(yf);
        const int rx = static_cast<int>((xf - static_cast<float>(x)) * 1024);
        const int ry = static_cast<int>((yf - static_cast<float>(y)) * 1024);
        return (ry * (rx * pixel(x + 1, y + 1) + (1024 - rx) * pixel(x, y + 1)) +
                (1024 - ry) * ((1024 - rx) * pixel(x, y) + rx * pixel(x + 1, y)) + 512) >>
               10;
    }

    const BriskBox box(xf, yf, sigma, static_cast<float>(4.0 * sigma * sigma));
    if ((box.right - box.left - 1) + (box.bottom - box.top - 1) <= 2)
        return box.mean(box.sum(pixel));

    // Larger boxes: the edge and inner sums from the integral image (columns x0..x1 and rows
    // y0..y1, inclusive), modulo 2^32 like the table itself, so huge images still give exact
    // sums.
    const auto* table = reinterpret_cast<const unsigned int*>(integral.data);
    const std::ptrdiff_t stride = integral.width;
    const auto area = [&](int x0, int x1, int y0, int y1) -> std::int64_t {
        const unsigned int* upper = table + static_cast<std::ptrdiff_t>(y0) * stride;
        const unsigned int* lower = table + static_cast<std::ptrdiff_t>(y1 + 1) * stride;
        return static_cast<std::int64_t>(lower[x1 + 1] - lower[x0] - upper[x1 + 1] + upper[x0]);
    };
    const int left = box.left, right = box.right, top = box.top, bottom = box.bottom;
    // The two bottom corner terms are read one row up and one column to the right: stored
    // descriptors were made with exactly this sampling, so it is kept.
    std::int64_t sum = box.topLeft * pixel(left, top) + box.topRight * pixel(right, top) +
                       box.bottomRight * pixel(right + 1, bottom - 1) +
                       box.bottomLeft * pixel(left + 1, bottom - 1);
    sum += box.topEdge * area(left + 1, right - 1, top, top);
    sum += box.bottomEdge * area(left + 1, right - 1, bottom, bottom);
    sum += box.leftEdge * area(left, left, top + 1, bottom - 1);
    sum += box.rightEdge * area(right, right, top + 1, bottom - 1);
    sum += std::int64_t{box.scaling} * area(left + 1, right - 1, top + 1, bottom - 1);
    return box.mean(sum);
}

void BriskDescriptorExtractor::sample(const ostrel::BaseLayer<unsigned char>& image,
                                      const ostrel::Image<int>& integral,
                                      const ostrel::InterestPoint& keypoint, int scale,
                                      int rotation, std::vector<int>& samples) const {
    const float x = keypoint.coordsPixel[0], y = keypoint.coordsPixel[1];
    for (std::uint32_t p = 0; p < pattern_->points; ++p)
        samples[p] = smoothedIntensity(image, integral, x, y, static_cast<unsigned>(scale),
                                       static_cast<unsigned>(rotation), p);
}

double BriskDescriptorExtractor::orientation(const std::vector<int>& samples) const {
    // 64 bits: patterns with tiny pair distances have large weights.
    std::int64_t gx = 0, gy = 0;
    for (std::uint32_t k = 0; k < pattern_->longPairCount; ++k) {
        const BriskPattern::LongPair& pair = pattern_->longPairs[k];
        const std::int64_t difference = samples[pair.i] - samples[pair.j];
        gx += difference * pair.weightedDx / 1024;
        gy += difference * pair.weightedDy / 1024;
    }
    return static_cast<double>(std::atan2(static_cast<float>(gy), static_cast<float>(gx))) *
           (1.0 / std::numbers::pi) * 180.0;
}

void BriskDescriptorExtractor::writeBits(const std::vector<int>& samples,
                                         unsigned char* descriptor) const {
    // A byte at a time, without a branch per bit.
    const std::uint32_t count = pattern_->shortPairCount;
    const BriskPattern::ShortPair* pairs = pattern_->shortPairs.data();
    for (std::uint32_t first = 0; first < count; first += 8) {
        unsigned byte = 0;
        for (std::uint32_t n = first; n < first + 8 && n < count; ++n)
            byte |= static_cast<unsigned>(samples[pairs[n].i] > samples[pairs[n].j]) << (n - first);
        descriptor[first / 8] = static_cast<unsigned char>(byte);
    }
}

void BriskDescriptorExtractor::describe(const ostrel::BaseLayer<unsigned char>& image,
                                        const ostrel::Image<int>& integral,
                                        ostrel::InterestPoint& keypoint, int scale,
                                        std::vector<int>& samples,
                                        unsigned char* descriptor) const {
    int rotation = 0;
    if (rotationInvariance_) {
        sample(image, integral, keypoint, scale, 0, samples);
        keypoint.angle = orientation(samples);
        rotation = rotationIndex(keypoint.angle);
    }
    sample(image, integral, keypoint, scale, rotation, samples);
    writeBits(samples, descriptor);
}

void BriskDescriptorExtractor::compute(const ostrel::BaseLayer<unsigned char>& image,
                                       std::vector<ostrel::InterestPoint>& keypoints,
                                       std::vector<ostrel::FeaturePoint>& featurePoints) const {
    computeImpl(image, keypoints, featurePoints);
}

void BriskDescriptorExtractor::compute(const ostrel::BaseLayer<unsigned char>& image,
                                       std::vector<ostrel::InterestPoint>& keypoints,
                                       ostrel::Layer<unsigned char>& descriptors) const {
    computeImpl(image, keypoints, descriptors);
}

void BriskDescriptorExtractor::computeImpl(const ostrel::BaseLayer<unsigned char>& image,
                                           std::vector<ostrel::InterestPoint>& keypoints,
                                           std::vector<ostrel::FeaturePoint>& featurePoints) const {
    std::vector<int> scales;
    removeBorderKeypoints(image, keypoints, scales);
    const ostrel::Image<int> integral = integralOf(image);
    std::vector<int> samples(pattern_->points);
    featurePoints.reserve(featurePoints.size() + keypoints.size());
    for (std::size_t k = 0; k < keypoints.size(); ++k) {
        ostrel::FeaturePoint feature(descriptorSize());
        describe(image, integral, keypoints[k], scales[k], samples, feature.descriptor.data());
        featurePoints.push_back(std::move(feature));
    }
}

void BriskDescriptorExtractor::computeImpl(const ostrel::BaseLayer<unsigned char>& image,
                                           std::vector<ostrel::InterestPoint>& keypoints,
                                           ostrel::Layer<unsigned char>& descriptors) const {
    std::vector<int> scales;
    removeBorderKeypoints(image, keypoints, scales);
    const ostrel::Image<int> integral = integralOf(image);
    descriptors = ostrel::Layer<unsigned char>(descriptorSize(), static_cast<int>(keypoints.size()),
                                               nullptr, ostrel::FrameColorSpaceGreyscale);
    std::vector<int> samples(pattern_->points);
    for (std::size_t k = 0; k < keypoints.size(); ++k)
        describe(image, integral, keypoints[k], scales[k], samples,
                 descriptors.data + k * static_cast<std::size_t>(descriptorSize()));
}

void BriskDescriptorExtractor::computeAngle(const ostrel::BaseLayer<unsigned char>& image,
                                            std::vector<ostrel::InterestPoint>& keypoints) const {
    std::vector<int> scales;
    removeBorderKeypoints(image, keypoints, scales);
    const ostrel::Image<int> integral = integralOf(image);
    std::vector<int> samples(pattern_->points);
    for (std::size_t k = 0; k < keypoints.size(); ++k) {
        sample(image, integral, keypoints[k], scales[k], 0, samples);
        keypoints[k].angle = orientation(samples);
    }
}

}  // namespace dodizoVoduvavu
