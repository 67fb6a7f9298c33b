#include "vision/imagetracking/template_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "vision/base/kernel_test_support.h"

namespace ostrel::kernels {
namespace {

using ostrel::testing::isaName;
using ostrel::testing::vectorIsas;

// Every template level of width 1..70 and height 1..40 is cut from one set of random inputs of
// the largest size, laid out with its stride.
constexpr int kMaxWidth = 70, kMaxHeight = 40;

bool sameBytes(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Samples of every vector path are the portable path's bytes, for every template width 1..70 with
// every height 1..40, through homographies that put the template partly outside a 64 x 48 frame,
// with masked and occluded pixels.
TEST(TemplateKernelsTest, WarpRowsOfEveryPathAreThePortableBytes) {
    std::mt19937 random(9);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    const int frameWidth = 64, frameHeight = 48;
    std::vector<unsigned char> frame(frameWidth * frameHeight), mask(kMaxWidth * kMaxHeight);
    std::vector<int> occluded(kMaxWidth * kMaxHeight);
    for (unsigned char& pixel : frame) pixel = static_cast<unsigned char>(256 * uniform(random));
    for (std::size_t i = 0; i < mask.size(); ++i) {
        mask[i] = uniform(random) < 0.1f ? 0 : 1;
        occluded[i] = uniform(random) < 0.1f ? 1 : 0;
    }
    for (int width = 1; width <= kMaxWidth; ++width)
        for (int height = 1; height <= kMaxHeight; ++height) {
            // A scale about 1, a small perspective and a shift that leaves some pixels outside.
            WarpSource source{frame.data(), frameWidth, frameWidth, frameHeight, {}, 0.5f, 0.5f};
            const float scale = 0.6f + 0.8f * uniform(random), angle = 0.3f * uniform(random);
            const float H[9] = {scale * std::cos(angle), -scale * std::sin(angle), 40.0f * uniform(random) - 15.0f,
                                scale * std::sin(angle), scale * std::cos(angle), 30.0f * uniform(random) - 10.0f,
                                0.004f * uniform(random) - 0.002f, 0.004f * uniform(random) - 0.002f, 1.0f};
            std::copy(H, H + 9, source.H);
            for (const bool withOcclusion : {false, true}) {
                const auto run = [&](Isa isa, std::vector<float>& out) {
                    out.assign(std::size_t(kMaxWidth) * height, 7.0f);
                    std::vector<int> counts;
                    for (int y = 0; y < height; ++y) {
                        const std::size_t first = std::size_t(y) * kMaxWidth;
                        counts.push_back(warpRow(isa, &out[first], &mask[first],
                                                 withOcclusion ? &occluded[first] : nullptr, width, y, source));
                    }
                    return counts;
                };
                std::vector<float> expected, out;
                const std::vector<int> counts = run(Isa::Portable, expected);
                for (const Isa isa : vectorIsas()) {
                    const bool same = run(isa, out) == counts && sameBytes(out, expected);
                    ASSERT_TRUE(same) << width << "x" << height << (withOcclusion ? " occluded " : " ")
                                      << isaName(isa);
                }
            }
        }
}

// Random residuals, weighted squares and Jacobian rows: a sixth of the pixels invalid (their rows
// not a number, which no path may read), some residuals exactly 0. A level of width w and height h
// is the first w h pixels.
struct Level {
    std::vector<float> residuals, squared, jacobians;

    explicit Level(std::mt19937& random) {
        const std::size_t n = std::size_t(160) * 120;
        std::normal_distribution<float> normal(0.0f, 1.0f);
        std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
        residuals.resize(n);
        squared.resize(n);
        jacobians.resize(6 * n);
        for (std::size_t i = 0; i < n; ++i) {
            const float u = uniform(random);
            if (u < 1.0f / 6) {
                residuals[i] = squared[i] = std::numeric_limits<float>::max();
                for (int k = 0; k < 6; ++k) jacobians[6 * i + k] = std::nanf("");
                continue;
            }
            const float r = u < 0.2f ? 0.0f : normal(random);
            const float weight = std::pow(10.0f, -3.0f * uniform(random));
            residuals[i] = r;
            squared[i] = r * r * weight;
            for (int k = 0; k < 6; ++k) jacobians[6 * i + k] = 10.0f * normal(random);
        }
    }
};

// The sums in double precision, and the sums of the terms' magnitudes that bound float rounding.
struct Reference {
    double A[21] = {}, b[6] = {}, cost = 0.0, systemCost = 0.0;
    double magnitudeA[21] = {}, magnitudeB[6] = {}, magnitudeCost = 0.0, magnitudeSystemCost = 0.0;
};

Reference reference(const Level& level, int width, int height, EstimatorType type, float threshold) {
    Reference ref;
    for (int y = 1; y < height - 1; ++y)
        for (int x = 1; x < width - 1; ++x) {
            const std::size_t i = std::size_t(y) * width + x;
            const float z = level.squared[i];
            if (z == std::numeric_limits<float>::max()) continue;
            const RobustLossValue loss = pixelLoss(type, z, threshold);
            const double r = level.residuals[i];
            const double term = z > 0.0f ? double(loss.rho) * r * r / z : r * r;
            ref.cost += loss.rho;
            ref.magnitudeCost += std::abs(loss.rho);
            ref.systemCost += term;
            ref.magnitudeSystemCost += std::abs(term);
            const float* J = &level.jacobians[6 * i];
            int k = 0;
            for (int a = 0; a < 6; ++a) {
                ref.b[a] += double(loss.weight) * r * J[a];
                ref.magnitudeB[a] += std::abs(double(loss.weight) * r * J[a]);
                for (int c = a; c < 6; ++c, ++k) {
                    ref.A[k] += double(loss.weight) * J[a] * J[c];
                    ref.magnitudeA[k] += std::abs(double(loss.weight) * J[a] * J[c]);
                }
            }
        }
    return ref;
}

// Whether every sum lies within 1e-4 of the summed magnitudes of its terms from the reference.
bool withinRounding(const NormalEquationSums& sums, const Reference& ref) {
    constexpr double kTolerance = 1e-4, kFloor = 1e-30;
    bool within = std::abs(sums.cost - ref.cost) <= kTolerance * ref.magnitudeCost + kFloor &&
                  std::abs(sums.systemCost - ref.systemCost) <= kTolerance * ref.magnitudeSystemCost + kFloor;
    for (int k = 0; k < 21; ++k) within = within && std::abs(sums.A[k] - ref.A[k]) <= kTolerance * ref.magnitudeA[k] + kFloor;
    for (int k = 0; k < 6; ++k) within = within && std::abs(sums.b[k] - ref.b[k]) <= kTolerance * ref.magnitudeB[k] + kFloor;
    return within;
}

// Every path, for every width 1..70 with every height 1..40 (the loss types taking turns) and for
// the patch tracker's and a larger template level with every type, agrees with the
// double-precision sums.
TEST(TemplateKernelsTest, NormalEquationsOfEveryPathAgreeWithTheDefinition) {
    std::mt19937 random(42);
    const Level level(random);
    const EstimatorType types[] = {EstimatorTukey, EstimatorNone, EstimatorHuber, EstimatorSoftL1, EstimatorCauchy,
                                   EstimatorSquared};
    std::vector<Isa> isas = vectorIsas();
    isas.insert(isas.begin(), Isa::Portable);
    const float threshold = 0.2f;
    const auto check = [&](int width, int height, EstimatorType type) {
        const Reference ref = reference(level, width, height, type, threshold);
        for (const Isa isa : isas) {
            NormalEquationSums sums;
            accumulateNormalEquations(isa, level.residuals.data(), level.squared.data(), level.jacobians.data(), width,
                                      height, type, threshold, sums);
            EXPECT_TRUE(withinRounding(sums, ref)) << width << "x" << height << " type " << type << " " << isaName(isa);
        }
    };
    int turn = 0;
    for (int width = 1; width <= kMaxWidth; ++width)
        for (int height = 1; height <= kMaxHeight; ++height) check(width, height, types[turn++ % 6]);
    for (const EstimatorType type : types) {
        check(80, 60, type);
        check(160, 120, type);
    }
}

// Warped samples (some invalid), template, gradients, weights and local maps of the largest level.
struct ResidualInputs {
    std::vector<float> warped, gradients, weights, warpedMean, templateMean, warpedScale, templateScale;
    std::vector<unsigned char> templ;

    explicit ResidualInputs(std::mt19937& random) {
        std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
        for (int i = 0; i < kMaxWidth * kMaxHeight; ++i) {
            warped.push_back(uniform(random) < 0.05f ? kInvalidSample : 255.0f * uniform(random));
            templ.push_back(static_cast<unsigned char>(256 * uniform(random)));
            gradients.push_back(510.0f * uniform(random) - 255.0f);
            gradients.push_back(510.0f * uniform(random) - 255.0f);
            weights.push_back(std::pow(10.0f, -4.0f * uniform(random)));
            warpedMean.push_back(255.0f * uniform(random));
            templateMean.push_back(255.0f * uniform(random));
            warpedScale.push_back(1.0f / (4.0f + 60.0f * uniform(random)));
            templateScale.push_back(1.0f / (4.0f + 60.0f * uniform(random)));
        }
    }

    ResidualRow row(int y, bool local) const {
        const std::size_t first = std::size_t(y) * kMaxWidth;
        ResidualRow row{&warped[first - kMaxWidth], &warped[first], &warped[first + kMaxWidth], &templ[first],
                        &gradients[2 * first], &weights[first]};
        if (local) {
            row.warpedMean = &warpedMean[first];
            row.templateMean = &templateMean[first];
            row.warpedScale = &warpedScale[first];
            row.templateScale = &templateScale[first];
        }
        return row;
    }
};

// Residuals, squares, Jacobian rows and counts of every vector path are the portable path's bytes,
// for every width 1..70 with every height 3..40, in global mode (where the intensities more than
// an inter-quartile range from the median are dropped) and in local mode.
TEST(TemplateKernelsTest, ResidualRowsOfEveryPathAreThePortableBytes) {
    std::mt19937 random(5);
    const ResidualInputs inputs(random);
    for (int width = 1; width <= kMaxWidth; ++width)
        for (int height = 3; height <= kMaxHeight; ++height) {
            const ResidualConstants constants{120.0f, 1.0f / 110.0f, 130.0f, 1.0f / 120.0f, width, height,
                                              0.05f, -0.02f, 0.3f};
            const std::size_t n = std::size_t(kMaxWidth) * height;
            for (const bool local : {false, true}) {
                const auto run = [&](Isa isa, std::vector<float>& r, std::vector<float>& z, std::vector<float>& J) {
                    r.assign(n, 7.0f);
                    z.assign(n, 7.0f);
                    J.assign(6 * n, 7.0f);
                    std::vector<int> counts;
                    for (int y = 1; y < height - 1; ++y) {
                        const std::size_t first = std::size_t(y) * kMaxWidth;
                        counts.push_back(residualRow(isa, inputs.row(y, local), constants, y, &r[first], &z[first],
                                                     &J[6 * first]));
                    }
                    return counts;
                };
                std::vector<float> residuals, squared, jacobians, r, z, J;
                const std::vector<int> counts = run(Isa::Portable, residuals, squared, jacobians);
                for (const Isa isa : vectorIsas()) {
                    const bool same = run(isa, r, z, J) == counts && sameBytes(r, residuals) &&
                                      sameBytes(z, squared) && sameBytes(J, jacobians);
                    ASSERT_TRUE(same) << width << "x" << height << (local ? " local " : " global ") << isaName(isa);
                }
            }
        }
}

}  // namespace
}  // namespace ostrel::kernels
