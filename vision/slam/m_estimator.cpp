#include "vision/slam/m_estimator.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <algorithm>
#include <cmath>

#include "vision/slam/pose_projection.h"

namespace ostrel {

namespace {

using Matrix6 = Eigen::Matrix<double, 6, 6>;
using Vector6 = Eigen::Matrix<double, 6, 1>;

// Below this step norm the pose has settled.
constexpr double kMinimumStep = 1e-7;
constexpr int kMaximumHalvings = 4;

}  // namespace

bool MEstimator::estimatePose(const CameraModel_<float>& camera, std::vector<EstimatorPoint*>& points,
                              TooN::SE3<float>& pose, PoseResult& result) {
    if (points.empty()) return false;
    const float sigma = effectiveSigma();
    const EstimatorType type = lossType();
    const bool scaled = useScaleFactors();

    // The median residual norm of the found points at `at` (0 when none projects).
    std::vector<float> norms;
    auto medianResidual = [&](const TooN::SE3<float>& at) {
        norms.clear();
        TooN::Vector<2, float> r;
        for (const EstimatorPoint* point : points) {
            if (point == nullptr || !point->found) continue;
            if (!reprojectionResidual(camera, *point, at, scaled, r, nullptr)) continue;
            const float s = r * r;
            if (std::isfinite(s)) norms.push_back(std::sqrt(s));
        }
        if (norms.empty()) return 0.0f;
        const auto middle = norms.begin() + static_cast<std::ptrdiff_t>(norms.size() / 2);
        std::nth_element(norms.begin(), middle, norms.end());
        return *middle;
    };

    // Half the summed loss of the found points at `at` for the loss constant c; with normal
    // equations when asked.
    auto evaluate = [&](const TooN::SE3<float>& at, float c, Matrix6* h, Vector6* g) {
        double cost = 0.0;
        if (h != nullptr) {
            h->setZero();
            g->setZero();
        }
        TooN::Vector<2, float> r;
        TooN::Matrix<2, 6, float> j;
        for (const EstimatorPoint* point : points) {
            if (point == nullptr || !point->found) continue;
            if (!reprojectionResidual(camera, *point, at, scaled, r, h != nullptr ? &j : nullptr)) continue;
            const float s = r * r;
            if (!std::isfinite(s)) continue;
            const RobustLossValue loss = robustLoss(type, s, c);
            cost += loss.rho;
            if (h == nullptr || loss.weight == 0.0f) continue;
            for (int row = 0; row < 2; ++row) {
                Eigen::Matrix<double, 6, 1> jr;
                for (int k = 0; k < 6; ++k) jr[k] = j[row][k];
                h->noalias() += loss.weight * jr * jr.transpose();
                *g += (loss.weight * r[row]) * jr;
            }
        }
        return 0.5 * cost;
    };
    const auto constantOf = [](float scale) { return (1.2f * scale) * (1.2f * scale); };

    TooN::SE3<float> current = pose;
    float scale = std::max(sigma, kCaptureFactor * medianResidual(current));
    Matrix6 h;
    Vector6 g;
    for (int iteration = 0; iteration < iterations(); ++iteration) {
        const float c = constantOf(scale);
        double cost = evaluate(current, c, &h, &g);
        const Eigen::LLT<Matrix6> factor(h);
        if (factor.info() != Eigen::Success) break;
        Vector6 step = factor.solve(-g);
        if (!step.allFinite()) break;
        bool accepted = false;
        for (int halving = 0; halving <= kMaximumHalvings; ++halving) {
            TooN::Vector<6, float> delta;
            for (int k = 0; k < 6; ++k) delta[k] = static_cast<float>(step[k]);
            const TooN::SE3<float> candidate = TooN::SE3<float>::exp(delta) * current;
            const double candidateCost = evaluate(candidate, c, nullptr, nullptr);
            if (candidateCost <= cost) {
                current = candidate;
                cost = candidateCost;
                accepted = true;
                break;
            }
            step *= 0.5;
        }
        const bool settled = !accepted || step.norm() < kMinimumStep;
        if (scale <= sigma) {
            if (settled) break;
            continue;
        }
        // Narrow the loss towards the configured scale: the pose has moved into reach of it.
        scale = std::max(sigma, std::min(0.5f * scale, kCaptureFactor * medianResidual(current)));
    }

    pose = current;
    result.finalCost = static_cast<float>(evaluate(current, constantOf(sigma), nullptr, nullptr));
    result.lossScale = lossThreshold();
    evaluateResult(camera, points, pose, result);
    return true;
}

}  // namespace ostrel
