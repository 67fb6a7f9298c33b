#include "vision/slam/tracking/trail_refinement.h"

#include <algorithm>
#include <cmath>

#include "vision/compute/engine/compute_engine.h"
#include "vision/map/klt_kernels.h"

namespace ostrel {

namespace trail_refinement_detail {

// A level-0 position on level `level` of a halving pyramid, whose pixel centres lie at
// (x + 0.5) * 2^level - 0.5 in level-0 pixels, and back.
float toLevel(float x, int level) { return (x + 0.5f) / static_cast<float>(1 << level) - 0.5f; }
float fromLevel(float x, int level) { return (x + 0.5f) * static_cast<float>(1 << level) - 0.5f; }

bool sameSize(const Image<unsigned char>& a, const Image<unsigned char>& b) {
    return a.data != nullptr && b.data != nullptr && a.width == b.width && a.height == b.height && a.stride == b.stride;
}

// The tracking step's rules, as the tracking point's Lucas-Kanade step applies them to a whole
// image: a window whose origin (x, y) lies inside with a free column and row beyond it (the
// bilinear samples read them); the integer corner and weights of an origin.
bool strictlyInside(float x, float y, int n, const Image<unsigned char>& image) {
    return x >= 0.0f && y >= 0.0f && x + static_cast<float>(n) < static_cast<float>(image.width) &&
           y + static_cast<float>(n) < static_cast<float>(image.height);
}

// The tracking point's default refusal limits: 10^-7 for the structure tensor's determinant and
// 10^-4 for its smaller eigenvalue per pixel.
constexpr float kMinDetExponent = -7.0f;
constexpr float kMinEigenExponent = -4.0f;

}  // namespace trail_refinement_detail

bool TrailRefiner::setFirstFrame(const KeyFrameData& first) {
    clear();
    if (first.levels.size() < 2) return false;
    cmp::ComputeEngine* engine = cmp::ComputeEngine::get_instance();
    for (int l = 0; l < 2; ++l) {
        const Image<unsigned char>& image = first.levels[static_cast<std::size_t>(l)].im;
        if (image.data == nullptr || image.width < 3 * kWindow || image.height < 3 * kWindow) {
            clear();
            return false;
        }
        LevelCopy& copy = levels_[l];
        copy.image = image;  // shares the pixels
        copy.gradientX = Layer<short>(image.width, image.height, nullptr, FrameColorSpaceGreyscale);
        copy.gradientY = Layer<short>(image.width, image.height, nullptr, FrameColorSpaceGreyscale);
        // The tracking step reads the gradients at the image's row stride.
        if (copy.gradientX.stride != image.stride || !engine->scharr(image, copy.gradientX, copy.gradientY)) {
            clear();
            return false;
        }
    }
    ready_ = true;
    return true;
}

void TrailRefiner::clear() {
    for (LevelCopy& copy : levels_) copy = LevelCopy{};
    for (auto& templates : templates_) templates.clear();
    ready_ = false;
}

const TrailRefiner::Template& TrailRefiner::templateOf(int index, int level, float x, float y) {
    using namespace trail_refinement_detail;
    std::vector<Template>& templates = templates_[level];
    if (index >= 0 && static_cast<std::size_t>(index) >= templates.size())
        templates.resize(static_cast<std::size_t>(index) + 1);
    Template& window = index >= 0 ? templates[static_cast<std::size_t>(index)] : spare_;
    if (window.state != Template::kUnsampled && window.x == x && window.y == y && index >= 0) return window;
    window.x = x;
    window.y = y;
    window.state = Template::kRefused;
    const LevelCopy& reference = levels_[level];
    constexpr int n = kWindow;
    const float h = static_cast<float>(n - 1) * 0.5f;
    const float px = x - h, py = y - h;
    if (!strictlyInside(px, py, n, reference.image)) return window;
    int ix = 0, iy = 0;
    const kernels::BilinearWeights weights = kernels::bilinearWeightsAt(px, py, ix, iy);
    kernels::kltSampleReference(kernels::bestIsa(), reference.image.data, reference.gradientX.data,
                                reference.gradientY.data, reference.image.stride, ix, iy, weights, n, window.t,
                                window.gx, window.gy, window.sxx, window.syy, window.sxy);
    const float sxx = window.sxx, syy = window.syy, sxy = window.sxy;
    window.det = sxx * syy - sxy * sxy;
    const float minDet = std::pow(10.0f, kMinDetExponent);
    const float minEig = std::pow(10.0f, kMinEigenExponent);
    const float smallerEigen = (sxx + syy - std::sqrt(4.0f * sxy * sxy + (sxx - syy) * (sxx - syy))) /
                               (2.0f * static_cast<float>(n * n));
    if (window.det >= minDet && window.det >= 1.1920929e-7f && smallerEigen >= minEig) window.state = Template::kUsable;
    return window;
}

bool TrailRefiner::track(const Template& window, const Image<unsigned char>& current, float& x, float& y) {
    using namespace trail_refinement_detail;
    constexpr int n = kWindow;
    constexpr float kEpsilon = 1e-4f;
    const float h = static_cast<float>(n - 1) * 0.5f;
    const kernels::Isa isa = kernels::bestIsa();
    float qx = x - h, qy = y - h;
    float previousDx = 0.0f, previousDy = 0.0f;
    for (int k = 0; k < kIterations; ++k) {
        if (!strictlyInside(qx, qy, n, current)) return false;
        int ix = 0, iy = 0;
        const kernels::BilinearWeights w = kernels::bilinearWeightsAt(qx, qy, ix, iy);
        float bx = 0.0f, by = 0.0f;
        kernels::kltMismatch(isa, current.data, current.stride, ix, iy, w, n, window.t, window.gx, window.gy, bx, by);
        const float dx = (window.syy * bx - window.sxy * by) / window.det;
        const float dy = (window.sxx * by - window.sxy * bx) / window.det;
        if (std::isnan(dx) || std::isnan(dy)) return false;
        qx += dx;
        qy += dy;
        x = qx + h;
        y = qy + h;
        if (dx * dx + dy * dy <= kEpsilon) break;
        if (k > 0 && std::fabs(dx + previousDx) < 0.01f && std::fabs(dy + previousDy) < 0.01f) {
            // The step undoes the previous one: settle halfway back.
            x = qx + h - dx * 0.5f;
            y = qy + h - dy * 0.5f;
            break;
        }
        previousDx = dx;
        previousDy = dy;
    }
    return qx >= 0.0f && qy >= 0.0f && qx + static_cast<float>(n) <= static_cast<float>(current.width) &&
           qy + static_cast<float>(n) <= static_cast<float>(current.height);
}

std::optional<Point2d_<float>> TrailRefiner::refine(const SlamTrail& trail, const KeyFrameData& frame) {
    using namespace trail_refinement_detail;
    if (!ready_ || frame.levels.size() < 2 || trail.currentIndex < 0) return std::nullopt;
    const float firstX = static_cast<float>(trail.firstPixel.x), firstY = static_cast<float>(trail.firstPixel.y);
    const float matchedX = static_cast<float>(trail.currentPixel.x), matchedY = static_cast<float>(trail.currentPixel.y);
    float x = matchedX, y = matchedY;
    // A match on level 0 is within a pixel already: it needs no coarse step.
    for (int l = trail.matchLevel > 0 ? 1 : 0; l >= 0; --l) {
        const LevelCopy& reference = levels_[l];
        const Image<unsigned char>& current = frame.levels[static_cast<std::size_t>(l)].im;
        if (!sameSize(reference.image, current)) return std::nullopt;
        const Template& window = templateOf(trail.firstIndex, l, toLevel(firstX, l), toLevel(firstY, l));
        if (window.state != Template::kUsable) return std::nullopt;
        float lx = toLevel(x, l), ly = toLevel(y, l);
        if (!track(window, current, lx, ly)) return std::nullopt;
        x = fromLevel(lx, l);
        y = fromLevel(ly, l);
    }
    const float reach = static_cast<float>(1 << std::clamp(trail.matchLevel, 0, 8)) + kSlackPixels;
    if (!(std::fabs(x - matchedX) <= reach && std::fabs(y - matchedY) <= reach)) return std::nullopt;
    return Point2d_<float>(x, y);
}

}  // namespace ostrel
