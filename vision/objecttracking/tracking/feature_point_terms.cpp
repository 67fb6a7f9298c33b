#include "vision/objecttracking/tracking/feature_point_terms.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "vision/objecttracking/tracking/pose_derivatives.h"
#include "vision/optimization/loss_scale.h"
#include "vision/optimization/robust_loss.h"

namespace ostrel {

namespace {

constexpr float kPointBehindCamera = 100000.0f;
constexpr float kPointBehindCameraSquaredError = 2.0e10f;

// 2^-level: the size of a level-0 pixel on the point's level.
float levelFactor(const TrackingPoint& point) { return std::ldexp(1.0f, -std::clamp(point.sceneLevel, -64, 64)); }

template <typename T>
void growToAtLeast(std::vector<T>& values, std::size_t size) {
    if (values.size() < size) values.resize(size);
}

}  // namespace

void FeaturePointTerms::initialize(const CameraModel_<float>& cameraModel, const TooN::SE3<float>& initialPose) {
    camera = cameraModel;
    pose = TooN::SE3<float>(posederivatives::orthonormalisedRows(initialPose.get_rotation().get_matrix()),
                            initialPose.get_translation());
}

void FeaturePointTerms::setCurrentFrame(const std::vector<std::shared_ptr<SDTrackingPoint>>& points) {
    allPoints = points;
}

bool FeaturePointTerms::evaluateResidualsAndJacobians(std::vector<float>& residuals,
                                                      std::vector<TooN::Vector<6, float>>& jacobians,
                                                      std::vector<float>& squaredErrors) const {
    return evaluateResidualsAndJacobians(activePoints, jacobians, residuals, squaredErrors, incrementMode);
}

bool FeaturePointTerms::evaluateResidualsAndJacobians(const std::vector<std::shared_ptr<SDTrackingPoint>>& points,
                                                      std::vector<TooN::Vector<6, float>>& jacobians,
                                                      std::vector<float>& residuals, std::vector<float>& squaredErrors,
                                                      bool increments) const {
    growToAtLeast(residuals, 2 * points.size());
    growToAtLeast(jacobians, 2 * points.size());
    growToAtLeast(squaredErrors, points.size());
    const TooN::Matrix<3, 3, float> R = pose.get_rotation().get_matrix();
    const TooN::Vector<3, float> t = pose.get_translation();
    for (std::size_t i = 0; i < points.size(); ++i) {
        float* r = residuals.data() + 2 * i;
        TooN::Vector<6, float>* rows = jacobians.data() + 2 * i;
        const SDTrackingPoint* point = points[i].get();
        const TooN::Vector<3, float> p = point ? TooN::Vector<3, float>(R * point->worldPos + t) : TooN::makeVector(0.0f, 0.0f, 0.0f);
        if (!(p[2] > 0.0f)) {
            r[0] = r[1] = kPointBehindCamera;
            squaredErrors[i] = kPointBehindCameraSquaredError;
            rows[0] = rows[1] = TooN::Zeros;
            continue;
        }
        TooN::Vector<2, float> u;
        camera.projectPt(TooN::makeVector(p[0] / p[2], p[1] / p[2]), u);
        const float f = levelFactor(*point);
        r[0] = f * (point->pixFound[0] - u[0]);
        r[1] = f * (point->pixFound[1] - u[1]);
        squaredErrors[i] = r[0] * r[0] + r[1] * r[1];
        posederivatives::pixelRows(camera, p, increments, R, point->worldPos, rotationVector, rows[0], rows[1]);
        rows[0] *= f;
        rows[1] *= f;
    }
    return true;
}

float FeaturePointTerms::calculateSigma(EstimatorType type, float parameter,
                                        const std::vector<float>& squaredErrors) const {
    if (squaredErrors.empty()) return 1.0f;
    std::vector<float> copy = squaredErrors;
    return calculateSigmaForLossFunction(type, copy, parameter);
}

float FeaturePointTerms::calculateCostAndWeight(EstimatorType type, const std::vector<float>& residuals,
                                                float sigmaSquared, std::vector<float>& weights) const {
    return calculateCostAndWeight(activePoints, type, residuals, sigmaSquared, weights);
}

float FeaturePointTerms::calculateCostAndWeight(const std::vector<std::shared_ptr<SDTrackingPoint>>& points,
                                                EstimatorType type, const std::vector<float>& residuals,
                                                float sigmaSquared, std::vector<float>& weights) const {
    if (residuals.empty()) return 0.0f;
    const std::size_t count = std::min(points.size(), residuals.size() / 2);
    growToAtLeast(weights, 2 * count);
    double cost = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const float* r = residuals.data() + 2 * i;
        const float e = r[0] * r[0] + r[1] * r[1];
        const float f = points[i] ? levelFactor(*points[i]) : 1.0f;
        const float a = f * f;
        const RobustLossValue loss = robustLoss(type, e, sigmaSquared);
        cost += static_cast<double>(a) * loss.rho;
        weights[2 * i] = weights[2 * i + 1] = a * loss.weight;
    }
    return static_cast<float>(0.5 * cost);
}

void FeaturePointTerms::updateState(const TooN::SE3<float>& newPose, const DemeterInterface::StateOptions* options) {
    pose = newPose;
    translation = newPose.get_translation();
    rotationVector = posederivatives::rotationVector(newPose.get_rotation());
    const auto* own = dynamic_cast<const StateOptions*>(options);
    if (!own || !own->rebuild) return;
    activePoints.clear();
    for (const auto& point : allPoints)
        if (point && point->found && (!own->fineLevelsOnly || point->sceneLevel <= 1)) activePoints.push_back(point);
}

void FeaturePointTerms::recalculateInliersAndCost(const std::vector<float>& squaredErrors, float threshold) {
    inlierCount = 0;
    inlierCost = 0.0f;
    const float limit = threshold * threshold;
    const std::size_t count = std::min(activePoints.size(), squaredErrors.size());
    for (std::size_t i = 0; i < count; ++i) {
        const bool inlier = squaredErrors[i] < limit;
        if (activePoints[i]) activePoints[i]->isInlier = inlier;
        if (inlier) {
            ++inlierCount;
            inlierCost += squaredErrors[i];
        }
    }
}

}  // namespace ostrel
