#include "vision/mapping/scale_estimator.h"

#include <algorithm>
#include <cmath>

#include "vision/base/finite_pose.h"

namespace ostrel {

namespace {
// Above this mean squared miss (square metres) the pairs cannot come from one still target.
constexpr double kDisagreementResidual = 2.0;
}  // namespace

ScaleEstimator::ScaleEstimator(int window) : window_(static_cast<std::size_t>(std::max(window, 0))) {}

bool ScaleEstimator::addPosition(const TooN::SE3<float>& cameraInWorld,
                                 const TooN::SE3<float>& targetInCamera) {
    // One pair that is not a number would make every later fit one.
    if (!isFinitePose(cameraInWorld) || !isFinitePose(targetInCamera)) return false;
    if (window_ == 0) return true;
    positions_.push_back(cameraInWorld.get_translation());
    directions_.push_back(cameraInWorld.get_rotation() * targetInCamera.get_translation());
    while (positions_.size() > window_) positions_.pop_front();
    while (directions_.size() > window_) directions_.pop_front();
    return true;
}

bool ScaleEstimator::fit(Fit& out) const {
    const std::size_t n = positions_.size();
    if (n < 2 || directions_.size() != n) return false;
    double meanC[3] = {0, 0, 0}, meanV[3] = {0, 0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
            meanC[k] += positions_[i][k];
            meanV[k] += directions_[i][k];
        }
    }
    for (int k = 0; k < 3; ++k) {
        meanC[k] /= static_cast<double>(n);
        meanV[k] /= static_cast<double>(n);
    }
    double cc = 0, vv = 0, cv = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
            const double c = positions_[i][k] - meanC[k];
            const double v = directions_[i][k] - meanV[k];
            cc += c * c;
            vv += v * v;
            cv += c * v;
        }
    }
    if (!(vv > 0.0) || !std::isfinite(vv) || !std::isfinite(cc) || !std::isfinite(cv)) return false;
    out.scale = -cv / vv;
    out.spreadA = cc;
    out.spreadB = vv;
    // sum |c' + s v'|^2 expanded; clamped because rounding can take it just below zero.
    out.residual = std::max(0.0, cc + 2.0 * out.scale * cv + out.scale * out.scale * vv) /
                   static_cast<double>(n);
    return true;
}

double ScaleEstimator::calcScale() {
    Fit f;
    scale_ = fit(f) ? f.scale : 1.0;
    return scale_;
}

bool ScaleEstimator::checkObservability(double tolerance, double minimumA, double minimumB) {
    if (positions_.size() < 2) return false;
    if (minimumA_ == -1.0 && minimumB_ == -1.0) {
        minimumA_ = minimumA;
        minimumB_ = minimumB;
    }
    Fit f;
    if (!fit(f)) return false;
    if (f.residual > kDisagreementResidual) {
        reset();
        return false;
    }
    if (f.residual > tolerance || f.spreadA < minimumA_ || f.spreadB < minimumB_) return false;
    minimumA_ = f.spreadA;
    minimumB_ = f.spreadB;
    return true;
}

void ScaleEstimator::reset() {
    positions_.clear();
    directions_.clear();
    scale_ = 1.0;
    minimumA_ = -1.0;
    minimumB_ = -1.0;
}

}  // namespace ostrel
