// The per-pixel work of template alignment: the warp of the frame into the template's pixels,
// residuals with their Jacobian rows, the robust scale and the weighted normal equations.
#include <algorithm>
#include <cmath>
#include <limits>

#include "vision/imagetracking/order_statistics.h"
#include "vision/imagetracking/template_kernels.h"
#include "vision/imagetracking/template_optimizer.h"
#include "vision/optimization/robust_loss.h"

namespace ostrel {

namespace {

constexpr float kMaxFloat = std::numeric_limits<float>::max();
static_assert(TemplateOptimizer::kInvalidSample == kernels::kInvalidSample);

}  // namespace

bool TemplateOptimizer::warpOpt(Image<float>& out, const BaseLayer<unsigned char>& frame,
                                const BaseLayer<unsigned char>& templ, const BaseLayer<unsigned char>& mask,
                                const TooN::Matrix<3, 3, float>& H, int originalWidth) {
    const int w = templ.width, h = templ.height;
    if (out.width != w || out.height != h) out.resize(w, h, nullptr, 0, FrameColorSpaceGreyscale);
    // A downscaled template level samples at pixel centres: (x + 0.5, y + 0.5) in both axes. (A
    // shorter-side offset of half the aspect ratio biased the pose by about a pixel.)
    const float offset = w < originalWidth ? 0.5f : 0.0f;
    kernels::WarpSource source{frame.data, std::ptrdiff_t(frame.stride) * frame.channels, frame.width, frame.height,
                               {}, offset, offset};
    for (int i = 0; i < 9; ++i) source.H[i] = H(i / 3, i % 3);
    const bool occlusionFits = occlusionMap.width == w && occlusionMap.height == h;
    const bool global = !localNormalisation();
    std::vector<float>& warpedValues = warpedValuesScratch;
    std::vector<unsigned char>& templateValues = templateValuesScratch;
    warpedValues.clear();
    templateValues.clear();

    const kernels::Isa isa = kernels::bestIsa();
    int valid = 0;
    for (int y = 0; y < h; ++y) {
        float* row = out.ptr(0, y);
        const int* occludedRow = occlusionFits ? occlusionMap.ptr(0, y) : nullptr;
        valid += kernels::warpRow(isa, row, mask.ptr(0, y), occludedRow, w, y, source);
        if (!global) continue;
        const unsigned char* templRow = templ.ptr(0, y);
        for (int x = 0; x < w; ++x)
            if (row[x] != kInvalidSample) {
                warpedValues.push_back(row[x]);
                templateValues.push_back(templRow[x]);
            }
    }
    if (valid < 2) return false;

    if (!global) {
        warpedScale = templateScale = 1.0f;
        warpedOffset = templateOffset = 0.0f;
        return true;
    }
    // Medians and 1 / inter-quartile ranges; a factor that is not finite (no spread) becomes 1, so
    // that uniform intensities give residuals rather than NaN.
    const std::size_t n = warpedValues.size();
    const std::size_t ranks[3] = {n / 2, std::size_t(0.75 * n), std::size_t(0.25 * n)};
    float warpedAt[3], templateAt[3];
    orderStatistics.intensitiesOfRanks(warpedValues, ranks, warpedAt, 3);
    orderStatistics.bytesOfRanks(templateValues, ranks, templateAt, 3);
    const auto finiteOrOne = [](float factor) { return std::isfinite(factor) ? factor : 1.0f; };
    warpedOffset = warpedAt[0];
    warpedScale = finiteOrOne(1.0f / (warpedAt[1] - warpedAt[2]));
    templateOffset = templateAt[0];
    templateScale = finiteOrOne(1.0f / (templateAt[1] - templateAt[2]));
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
    const TooN::Matrix<3, 3, float> R = pose.get_rotation().get_matrix();
    const TooN::Vector<3, float> t = pose.get_translation();
    const float f = 1.0f / (1.0f + R.T()[2] * t);
    const kernels::ResidualConstants constants{warpedOffset, warpedScale, templateOffset, templateScale, w, h,
                                               f * (R.T()[0] * t), f * (R.T()[1] * t), f * (R.T()[2] * t)};
    const bool local = localNormalisation();
    static_assert(sizeof(std::pair<float, float>) == 2 * sizeof(float), "gradients are packed float pairs");
    float* rows = jacobians.empty() ? nullptr : &jacobians[0][0];
    const kernels::Isa isa = kernels::bestIsa();

    int count = 0;
    for (int y = 1; y < h - 1; y += step) {
        kernels::ResidualRow row{warped.ptr(0, y - 1), warped.ptr(0, y), warped.ptr(0, y + 1), templ.ptr(0, y),
                                 &gradients.ptr(0, y)->first, weights.data() + std::size_t(y) * w};
        if (local) {
            row.warpedMean = warpedMeanMap.ptr(0, y);
            row.templateMean = templateMeanMap.ptr(0, y);
            row.warpedScale = warpedScaleMap.ptr(0, y);
            row.templateScale = templateScaleMap.ptr(0, y);
        }
        const std::size_t first = std::size_t(y) * w;
        float* rowResiduals = residuals.data() + first;
        float* rowSquared = squaredResiduals.data() + first;
        float* rowJacobians = rows + 6 * first;
        if (step == 1) {
            count += kernels::residualRow(isa, row, constants, y, rowResiduals, rowSquared, rowJacobians);
        } else {
            for (int x = 1; x < w - 1; x += step)
                count += kernels::residualPixel(row, constants, x, y, rowResiduals, rowSquared, rowJacobians) ? 1 : 0;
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
        if (z.empty()) return 0.0f;
        // Invalid entries (the largest float) sort last.
        const std::size_t middle = std::min<std::size_t>(std::size_t(std::max(count, 0) / 2), z.size() - 1);
        const float m = orderStatistics.nonNegativeOfRank(z, middle);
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
    static_assert(sizeof(TooN::Vector<6, float>) == 6 * sizeof(float), "Jacobian rows are six packed floats");
    const float* rows = jacobians.empty() ? nullptr : &jacobians[0][0];
    kernels::NormalEquationSums sums;
    if (step == 1) {
        kernels::accumulateNormalEquations(kernels::bestIsa(), residuals.data(), squaredResiduals.data(), rows, w, h,
                                           type, squaredThreshold, sums);
    } else {
        for (int y = 1; y < h - 1; y += step)
            for (int x = 1; x < w - 1; x += step) {
                const std::size_t index = std::size_t(y) * w + x;
                kernels::addPixel(rows + 6 * index, residuals[index], squaredResiduals[index], type, squaredThreshold,
                                  sums);
            }
    }
    int k = 0;
    for (int i = 0; i < 6; ++i) {
        b[i] += sums.b[i];
        for (int j = i; j < 6; ++j, ++k) A(i, j) += sums.A[k];
    }
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < i; ++j) A(i, j) = A(j, i);
    systemCost = static_cast<float>(0.5 * sums.systemCost);
    return static_cast<float>(0.5 * sums.cost);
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
