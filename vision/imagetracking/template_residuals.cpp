// The per-pixel work of template alignment: the warp of the frame into the template's pixels,
// residuals with their Jacobian rows, the robust scale and the weighted normal equations.
#include <algorithm>
#include <cmath>
#include <limits>

#include "vision/imagetracking/template_optimizer.h"
#include "vision/optimization/robust_loss.h"

namespace ostrel {

namespace {

constexpr float kMaxFloat = std::numeric_limits<float>::max();
constexpr float kMinNormalFloat = std::numeric_limits<float>::min();
// Any sum of samples that includes an invalid one lies below this.
constexpr float kValidSum = -9999.9f;

// 1 / (upper - lower quartile) and the median of values (reordered); a factor that is not finite
// (no spread) becomes 1, so that uniform intensities give residuals rather than NaN.
void medianAndInverseSpread(std::vector<float>& values, float& offset, float& scale) {
    const std::size_t n = values.size();
    const std::size_t middle = n / 2, upperIndex = std::size_t(0.75 * n), lowerIndex = std::size_t(0.25 * n);
    // Once the median is in place, the quartiles lie on its two sides.
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    offset = values[middle];
    std::nth_element(values.begin() + middle, values.begin() + upperIndex, values.end());
    std::nth_element(values.begin(), values.begin() + lowerIndex, values.begin() + middle);
    scale = 1.0f / (values[upperIndex] - values[lowerIndex]);
    if (!std::isfinite(scale)) scale = 1.0f;
}

}  // namespace

bool TemplateOptimizer::warpOpt(Image<float>& out, const BaseLayer<unsigned char>& frame,
                                const BaseLayer<unsigned char>& templ, const BaseLayer<unsigned char>& mask,
                                const TooN::Matrix<3, 3, float>& H, int originalWidth) {
    const int w = templ.width, h = templ.height;
    if (out.width != w || out.height != h) out.resize(w, h, nullptr, 0, FrameColorSpaceGreyscale);
    // A downscaled template level samples at pixel centres: (x + 0.5, y + 0.5) in both axes. (A
    // shorter-side offset of half the aspect ratio biased the pose by about a pixel.)
    const float ox = w < originalWidth ? 0.5f : 0.0f;
    const float oy = ox;
    const auto map = [&](int x, int y, float& u, float& v) {
        const float px = float(x) + ox, py = float(y) + oy;
        const float X = H(0, 0) * px + H(0, 1) * py + H(0, 2);
        const float Y = H(1, 0) * px + H(1, 1) * py + H(1, 2);
        const float Z = H(2, 0) * px + H(2, 1) * py + H(2, 2);
        u = X / Z - ox;
        v = Y / Z - oy;
    };
    const auto inside = [&](float u, float v) {
        return u >= 0.0f && u + 1.0f < float(frame.width) && v >= 0.0f && v + 1.0f < float(frame.height);
    };
    bool fast = w > 0 && h > 0;
    for (auto [x, y] : {std::pair{0, 0}, std::pair{0, h - 1}, std::pair{w - 1, 0}, std::pair{w - 1, h - 1}}) {
        float u, v;
        map(x, y, u, v);
        fast = fast && inside(u, v);
    }
    const bool occlusionFits = occlusionMap.width == w && occlusionMap.height == h;

    int valid = 0;
    for (int y = 0; y < h; ++y) {
        float* row = out.ptr(0, y);
        const unsigned char* maskRow = mask.ptr(0, y);
        const int* occludedRow = occlusionFits ? occlusionMap.ptr(0, y) : nullptr;
        for (int x = 0; x < w; ++x) {
            row[x] = kInvalidSample;
            if (maskRow[x] == 0 || (occludedRow && occludedRow[x] != 0)) continue;
            float u, v;
            map(x, y, u, v);
            if (!fast && !inside(u, v)) continue;
            const int ix = static_cast<int>(u), iy = static_cast<int>(v);
            const float fx = u - float(ix), fy = v - float(iy);
            const unsigned char* p0 = frame.ptr(ix, iy);
            const unsigned char* p1 = frame.ptr(ix, iy + 1);
            row[x] = (1.0f - fy) * ((1.0f - fx) * p0[0] + fx * p0[1]) + fy * ((1.0f - fx) * p1[0] + fx * p1[1]);
            ++valid;
        }
    }
    if (valid < 2) return false;

    if (localNormalisation()) {
        warpedScale = templateScale = 1.0f;
        warpedOffset = templateOffset = 0.0f;
        return true;
    }
    std::vector<float>& warpedValues = warpedValuesScratch;
    std::vector<float>& templateValues = templateValuesScratch;
    warpedValues.clear();
    templateValues.clear();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float value = *out.ptr(x, y);
            if (value == kInvalidSample) continue;
            warpedValues.push_back(value);
            templateValues.push_back(float(*templ.ptr(x, y)));
        }
    medianAndInverseSpread(warpedValues, warpedOffset, warpedScale);
    medianAndInverseSpread(templateValues, templateOffset, templateScale);
    return true;
}

bool TemplateOptimizer::warp(Image<float>& out, const BaseLayer<unsigned char>& frame,
                             const BaseLayer<unsigned char>& templ, const BaseLayer<unsigned char>& mask,
                             const TooN::Matrix<3, 3, float>& H) {
    return warpOpt(out, frame, templ, mask, H, templateImage.originalWidth);
}

int TemplateOptimizer::calculateResidualsAndJacobiansOpt(const Image<float>& warped,
                                                         const BaseLayer<unsigned char>& templ,
                                                         const SBImage::GradientLayer& gradients,
                                                         const std::vector<float>& weights, int step,
                                                         std::vector<float>& residuals,
                                                         std::vector<float>& squaredResiduals,
                                                         std::vector<TooN::Vector<6, float>>& jacobians) const {
    const int w = templ.width, h = templ.height;
    std::fill(squaredResiduals.begin(), squaredResiduals.end(), kMaxFloat);
    const bool local = localNormalisation();
    const float s = float(std::max(w, h));

    const TooN::Matrix<3, 3, float> R = pose.get_rotation().get_matrix();
    const TooN::Vector<3, float> t = pose.get_translation();
    const float f = 1.0f / (1.0f + R.T()[2] * t);
    const float px = f * (R.T()[0] * t), py = f * (R.T()[1] * t), pz = f * (R.T()[2] * t);

    int count = 0;
    for (int y = 1; y < h - 1; y += step) {
        for (int x = 1; x < w - 1; x += step) {
            const std::size_t index = std::size_t(y) * w + x;
            const float I = *warped.ptr(x, y);
            const float left = *warped.ptr(x - 1, y), right = *warped.ptr(x + 1, y);
            const float up = *warped.ptr(x, y - 1), down = *warped.ptr(x, y + 1);
            if (!(I + left + right + up + down >= kValidSum)) {
                residuals[index] = kMaxFloat;
                continue;
            }
            const float T = float(*templ.ptr(x, y));
            float nI, nT, fI, fT;
            if (local) {
                fI = *warpedScaleMap.ptr(x, y);
                fT = *templateScaleMap.ptr(x, y);
                nI = (I - *warpedMeanMap.ptr(x, y)) * fI;
                nT = (T - *templateMeanMap.ptr(x, y)) * fT;
            } else {
                fI = warpedScale;
                fT = templateScale;
                nI = (I - warpedOffset) * fI;
                nT = (T - templateOffset) * fT;
                // Intensities more than an inter-quartile range from the median are outliers.
                if (std::abs(nI) >= 1.0f || std::abs(nT) >= 1.0f) {
                    residuals[index] = kMaxFloat;
                    continue;
                }
            }
            const float r = nT - nI;
            residuals[index] = r;
            squaredResiduals[index] = r * r * weights[index];

            const std::pair<float, float> G = *gradients.ptr(x, y);
            const float Fx = s * 0.25f * (G.first * fT + (right - left) * fI);
            const float Fy = s * 0.25f * (G.second * fT + (down - up) * fI);
            const float a = (float(w) / 2 - float(x)) / s;
            const float c = (float(h) / 2 - float(y)) / s;
            const float alpha = px + (pz - 1.0f) * a;
            const float beta = py + (pz - 1.0f) * c;
            TooN::Vector<6, float>& J = jacobians[index];
            J[0] = Fx;
            J[1] = Fy;
            J[2] = (a - px - pz * a) * Fx + (c - py - pz * c) * Fy;
            J[3] = alpha * c * Fx + (c * beta - 1.0f) * Fy;
            J[4] = (1.0f - a * alpha) * Fx - beta * a * Fy;
            J[5] = c * Fx - a * Fy;
            ++count;
        }
    }
    return count;
}

int TemplateOptimizer::calculateResidualsAndJacobians(const Image<float>& warped, const BaseLayer<unsigned char>& templ,
                                                      const SBImage::GradientLayer& gradients,
                                                      const std::vector<float>& weights, int step,
                                                      std::vector<float>& residuals,
                                                      std::vector<float>& squaredResiduals,
                                                      std::vector<TooN::Vector<6, float>>& jacobians) const {
    return calculateResidualsAndJacobiansOpt(warped, templ, gradients, weights, step, residuals, squaredResiduals,
                                             jacobians);
}

float TemplateOptimizer::calculateSigma(std::vector<float>& z, int count) const {
    double sigma = 1.0;
    const int type = parameters.estimatorType;
    if (type == EstimatorHuber || type == EstimatorSoftL1 || type == EstimatorCauchy || type == EstimatorTukey) {
        const double k = (type == EstimatorHuber || type == EstimatorSoftL1) ? 1.345 : 4.6851;
        // Invalid entries (the largest float) sort last, so the element at count / 2 is found among
        // the valid ones alone once they are moved to the front.
        const auto validEnd = std::partition(z.begin(), z.end(), [](float value) { return value != kMaxFloat; });
        const std::size_t valid = static_cast<std::size_t>(validEnd - z.begin());
        const std::size_t middle = std::min<std::size_t>(std::size_t(std::max(count, 0) / 2), z.size() - 1);
        const auto end = middle < valid ? validEnd : z.end();
        std::nth_element(z.begin(), z.begin() + middle, end);
        const float m = z[middle];
        sigma = k * parameters.sigmaFactor * (1.0 + 5.0 / (2.0 * count - 6.0)) * std::sqrt(m);
    } else if (type == EstimatorSquared) {
        double sum = 0.0;
        for (float value : z)
            if (value != kMaxFloat) sum += value;
        sigma = std::sqrt(sum / count);
    }
    const float result = static_cast<float>(sigma);
    return result == 0.0f ? 0.0f : result * result;
}

// The normal equations carry the robust weight but not the template weight w, which only
// standardises each residual for the robust test (flat template areas tolerate smaller residuals
// than textured ones). They are thus the Gauss-Newton system of ½ Σ rho(w r²) / w, and the trust
// region must measure that cost: ½ Σ rho(w r²) is smaller by w, about 1 / local variance (1e-3 on
// a photograph), so a gain ratio against it came out about 1000 times too small and rejected good
// steps (from a radius of 100 the pose stopped 2 px off, and the motion model never left the
// identity). Weighting the equations by w as well would make them fit ½ Σ rho(w r²), but gives the
// flat template areas most of the say; where an occluder covers them, their Jacobian is the
// occluder's texture (the warped half of the mean gradient), not the template's. With 30 % of a
// target painted over, the occluder's pixels then carried twice the share of the equations (15 %
// against 7 %) and the pose ended 1.7 to 3.4 px off instead of 0.6 to 0.9.
float TemplateOptimizer::calculateWeightsAndSetupEquationSystemOpt(
    const std::vector<float>& residuals, const std::vector<TooN::Vector<6, float>>& jacobians,
    const std::vector<float>& squaredResiduals, int step, float squaredThreshold, TooN::Vector<6, float>& b,
    TooN::Matrix<6, 6, float>& A, float& systemCost) const {
    const int w = templateWidth, h = templateHeight;
    EstimatorType type = static_cast<EstimatorType>(parameters.estimatorType);
    // A zero scale (at least half the residuals exactly 0, as for a perfect alignment) leaves the
    // robust losses undefined (0 / 0); plain squares are their limit for the residuals that matter.
    if (!(squaredThreshold > 0.0f)) type = EstimatorNone;
    const bool floored = type == EstimatorHuber || type == EstimatorCauchy || type == EstimatorSoftL1;
    double cost = 0.0, unweightedCost = 0.0;
    for (int y = 1; y < h - 1; y += step)
        for (int x = 1; x < w - 1; x += step) {
            const std::size_t index = std::size_t(y) * w + x;
            const float z = squaredResiduals[index];
            if (z == kMaxFloat) continue;
            RobustLossValue loss = robustLoss(type, z, squaredThreshold);
            if (floored && !(loss.weight > kMinNormalFloat)) loss.weight = kMinNormalFloat;
            const float r = residuals[index];
            cost += loss.rho;
            // rho(z) / w = rho(z) r² / z; as z goes to 0, rho(z) / z goes to 1.
            unweightedCost += z > 0.0f ? double(loss.rho) * (double(r) * r / z) : double(r) * r;
            if (loss.weight == 0.0f) continue;
            const TooN::Vector<6, float>& J = jacobians[index];
            const float wr = loss.weight * r;
            for (int i = 0; i < 6; ++i) {
                b[i] += wr * J[i];
                const float wj = loss.weight * J[i];
                for (int j = i; j < 6; ++j) A(i, j) += wj * J[j];
            }
        }
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < i; ++j) A(i, j) = A(j, i);
    systemCost = static_cast<float>(0.5 * unweightedCost);
    return static_cast<float>(0.5 * cost);
}

float TemplateOptimizer::calculateWeightsAndSetupEquationSystem(const std::vector<float>& residuals,
                                                                const std::vector<TooN::Vector<6, float>>& jacobians,
                                                                const std::vector<float>& squaredResiduals, int step,
                                                                float squaredThreshold, TooN::Vector<6, float>& b,
                                                                TooN::Matrix<6, 6, float>& A, float& systemCost) const {
    return calculateWeightsAndSetupEquationSystemOpt(residuals, jacobians, squaredResiduals, step, squaredThreshold, b,
                                                     A, systemCost);
}

}  // namespace ostrel
