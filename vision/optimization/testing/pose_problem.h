#pragma once

// Test and benchmark support: a camera pose seen through many projected scene points, with
// image noise and a share of gross outliers, and its least-squares problem.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "vision/optimization/autodiff_cost_function.h"
#include "vision/optimization/optimization_problem.h"
#include "vision/optimization/testing/projection_functors.h"

namespace ostrel::testing {

inline constexpr float kPoseFocal = 500.0f;

struct PoseObservations {
    std::array<float, 3> translation{0.1f, -0.2f, 0.3f};
    std::array<float, 3> rotation{0.05f, -0.1f, 0.08f};  // angle-axis
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<float, 2>> observed;
    std::vector<bool> outlier;
};

// Points in front of the camera; inliers get Gaussian pixel noise, outliers an offset of
// 20 to 100 pixels in a random direction.
inline PoseObservations makePoseObservations(int count, float outlierShare, float noise,
                                             std::uint32_t seed) {
    PoseObservations o;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::normal_distribution<float> gaussian(0.0f, noise);
    const auto outliers = static_cast<std::size_t>(std::lround(outlierShare * static_cast<float>(count)));
    o.outlier.assign(static_cast<std::size_t>(count), false);
    std::fill_n(o.outlier.begin(), std::min(outliers, o.outlier.size()), true);
    std::shuffle(o.outlier.begin(), o.outlier.end(), random);
    for (std::size_t i = 0; i < o.outlier.size(); ++i) {
        const std::array<float, 3> point{2.0f * uniform(random), 1.5f * uniform(random),
                                         6.0f + 2.0f * uniform(random)};
        PoseReprojection projection{{point[0], point[1], point[2]}, {0.0f, 0.0f}, kPoseFocal};
        const float* pose[2] = {o.translation.data(), o.rotation.data()};
        std::array<float, 2> pixel;
        projection(pose, pixel.data());
        if (o.outlier[i]) {
            const float angle = 3.14159265f * uniform(random);
            const float distance = 60.0f + 40.0f * uniform(random);
            pixel[0] += distance * std::cos(angle);
            pixel[1] += distance * std::sin(angle);
        } else {
            pixel[0] += gaussian(random);
            pixel[1] += gaussian(random);
        }
        o.points.push_back(point);
        o.observed.push_back(pixel);
    }
    return o;
}

// One reprojection residual block per point on the blocks translation and rotation.
inline void addPoseResiduals(const PoseObservations& o, float* translation, float* rotation,
                             OptimizationProblem& problem) {
    for (std::size_t i = 0; i < o.points.size(); ++i) {
        const auto& p = o.points[i];
        auto* functor = new PoseReprojection{{p[0], p[1], p[2]}, {o.observed[i][0], o.observed[i][1]}, kPoseFocal};
        problem.addCostFunction(new CostFunctionWithAutoDiff<PoseReprojection, 2, 3, 3>(functor),
                                {translation, rotation}, {3, 3});
    }
}

}  // namespace ostrel::testing
