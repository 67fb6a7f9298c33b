#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "vision/map/klt_kernels.h"
#include "vision/map/tracking_point.h"

namespace ostrel {

namespace {

struct Bounds {
    float x0, y0, x1, y1;
};

// The region of interest, never larger than the reference image, so that every accepted window
// reads pixels of the images only.
Bounds regionBounds(const std::shared_ptr<norvaso::sdk::Rectangle<int>>& region, int width, int height) {
    if (!region) return {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
    const long long x0 = std::max<long long>(region->x, 0);
    const long long y0 = std::max<long long>(region->y, 0);
    const long long x1 = std::min<long long>(static_cast<long long>(region->x) + region->width, width);
    const long long y1 = std::min<long long>(static_cast<long long>(region->y) + region->height, height);
    return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
            static_cast<float>(y1)};
}

// The window with origin (x, y) lies inside the bounds with a free column and row beyond it (the
// bilinear samples read them). The comparisons fail for NaN.
bool strictlyInside(float x, float y, int n, const Bounds& b) {
    return x >= b.x0 && y >= b.y0 && x + static_cast<float>(n) < b.x1 && y + static_cast<float>(n) < b.y1;
}

// 10^exponent for the determinant and the eigenvalue limit; trackers pass the same exponents
// call after call, so the last ones are kept.
template <int Which>
float powerOfTen(float exponent) {
    thread_local float lastExponent = 0.0f, lastValue = 1.0f;
    if (exponent != lastExponent) {
        lastValue = std::pow(10.0f, exponent);
        lastExponent = exponent;
    }
    return lastValue;
}

template <typename T>
bool sameShape(const BaseLayer<T>& layer, const BaseLayer<unsigned char>& reference) {
    return layer.width == reference.width && layer.height == reference.height &&
           layer.stride == reference.stride && layer.data != nullptr;
}

}  // namespace

bool TrackingPoint::calcPositionKLT(const KLTConfig& config, const TooN::Vector<2, float>& referencePos,
                                    const Image<unsigned char>& reference, const Layer<short>& gradientX,
                                    const Layer<short>& gradientY, const Image<unsigned char>& current,
                                    const std::shared_ptr<norvaso::sdk::Rectangle<int>>& region) {
    const int n = config.windowSize;
    // A window without pixels has a zero structure tensor.
    if (n < 1 || reference.data == nullptr) return false;
    if (!sameShape(gradientX, reference) || !sameShape(gradientY, reference) ||
        !sameShape<unsigned char>(current, reference)) {
        return false;
    }
    const float h = static_cast<float>(n - 1) * 0.5f;
    const Bounds bounds = regionBounds(region, reference.width, reference.height);

    const float px = referencePos[0] - h, py = referencePos[1] - h;
    if (!strictlyInside(px, py, n, bounds)) return false;

    const std::size_t pixels = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    float stackWindow[3 * kKltStackWindow * kKltStackWindow];
    std::vector<float> heapWindow;
    float* t = stackWindow;
    if (n > kKltStackWindow) {
        heapWindow.resize(3 * pixels);
        t = heapWindow.data();
    }
    float* gx = t + pixels;
    float* gy = gx + pixels;

    const kernels::Isa isa = kernels::bestIsa();
    const int stride = reference.stride;
    int ix = 0, iy = 0;
    const kernels::BilinearWeights referenceWeights = kernels::bilinearWeightsAt(px, py, ix, iy);
    float sxx = 0.0f, syy = 0.0f, sxy = 0.0f;
    kernels::kltSampleReference(isa, reference.data, gradientX.data, gradientY.data, stride, ix, iy,
                                referenceWeights, n, t, gx, gy, sxx, syy, sxy);

    const float det = sxx * syy - sxy * sxy;
    const float minDet = powerOfTen<0>(config.minDetExp);
    const float minEig = powerOfTen<1>(config.minEigExp);
    const float smallerEigen =
        (sxx + syy - std::sqrt(4.0f * sxy * sxy + (sxx - syy) * (sxx - syy))) /
        (2.0f * static_cast<float>(pixels));
    if (!(det >= minDet) || !(det >= 1.1920929e-7f) || !(smallerEigen >= minEig)) return false;

    float qx = subPixPos[0] - h, qy = subPixPos[1] - h;
    float previousDx = 0.0f, previousDy = 0.0f;
    for (int k = 0; k < config.maxIterations; ++k) {
        if (!strictlyInside(qx, qy, n, bounds)) return false;
        const kernels::BilinearWeights w = kernels::bilinearWeightsAt(qx, qy, ix, iy);
        float bx = 0.0f, by = 0.0f;
        kernels::kltMismatch(isa, current.data, stride, ix, iy, w, n, t, gx, gy, bx, by);
        const float dx = config.stepSize * (syy * bx - sxy * by) / det;
        const float dy = config.stepSize * (sxx * by - sxy * bx) / det;
        if (std::isnan(dx) || std::isnan(dy)) return false;
        qx += dx;
        qy += dy;
        subPixPos = TooN::makeVector(qx + h, qy + h);
        if (dx * dx + dy * dy <= config.epsilon) break;
        if (k > 0 && std::fabs(dx + previousDx) < 0.01f && std::fabs(dy + previousDy) < 0.01f) {
            // The step undoes the previous one: settle halfway back.
            subPixPos = TooN::makeVector(qx + h - dx * 0.5f, qy + h - dy * 0.5f);
            break;
        }
        previousDx = dx;
        previousDy = dy;
    }
    return qx >= bounds.x0 && qy >= bounds.y0 && qx + static_cast<float>(n) <= bounds.x1 &&
           qy + static_cast<float>(n) <= bounds.y1;
}

}  // namespace ostrel
