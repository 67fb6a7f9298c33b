#include "vision/objecttracking/edge_bundle_alignment.h"

#include <cmath>
#include <iostream>

#include "vision/optimization/autodiff_cost_function.h"
#include "vision/optimization/minimizer.h"
#include "vision/optimization/optimization_problem.h"

namespace ostrel {
namespace {

constexpr int kIterationLimit = 20;

using AlignmentCost = CostFunctionWithAutoDiff<EdgeAlignmentCostFunction, 3, 7>;

void poseToParameters(const TooN::SE3<float>& pose, float out[6]) {
    for (int i = 0; i < 3; ++i) out[i] = pose.get_translation()[i];
    rotationToAngleAxis(pose.get_rotation(), out + 3);
}

// The solver's rotation drifts from orthonormal in single precision; rows are re-orthonormalised
// in order (row 0 kept in direction) before it becomes a pose again.
TooN::SO3<float> orthonormalRotation(const float angleAxis[3]) {
    float m[9];
    AngleAxisToRotationMatrix(angleAxis, MatrixAdapter<float, 3, 1>{m});
    TooN::Matrix<3, 3, float> rows;
    for (int r = 0; r < 3; ++r) {
        rows[r] = TooN::makeVector(m[3 * r], m[3 * r + 1], m[3 * r + 2]);
        for (int k = 0; k < r; ++k) rows[r] -= (rows[r] * rows[k]) * rows[k];
        rows[r] /= std::sqrt(rows[r] * rows[r]);
    }
    return TooN::SO3<float>(rows);
}

}  // namespace

EdgeAlignmentCostFunction::EdgeAlignmentCostFunction(const EdgeTrackingPoint& point, float orientationWeight,
                                                     float tolerance, const CameraModel_<float>& camera,
                                                     const float keyFramePose[6])
    : pixFound_(point.pixFound),
      normal_(point.matchedGradientNormal),
      worldPos_(point.worldPos),
      worldLineDirection_(point.worldLineDirection),
      orientationWeight_(orientationWeight),
      halfTolerance_(tolerance / 2.0f),
      camera_(&camera) {
    for (int i = 0; i < 6; ++i) keyFramePose_[i] = keyFramePose[i];
}

void rotationToAngleAxis(const TooN::SO3<float>& rotation, float angleAxis[3]) {
    float m[9];
    const TooN::Matrix<3, 3, float>& r = rotation.get_matrix();
    for (int i = 0; i < 9; ++i) m[i] = r[i / 3][i % 3];
    float q[4];
    RotationMatrixToQuaternion(MatrixAdapter<const float, 3, 1>{m}, q);
    const float norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (float& c : q) c /= norm;
    const float sinSquared = q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (sinSquared > 0.0f) {
        const float sinHalf = std::sqrt(sinSquared);
        const float angle = q[0] < 0.0f ? 2.0f * std::atan2(-sinHalf, -q[0]) : 2.0f * std::atan2(sinHalf, q[0]);
        for (int i = 0; i < 3; ++i) angleAxis[i] = q[i + 1] * angle / sinHalf;
    } else {
        for (int i = 0; i < 3; ++i) angleAxis[i] = 2.0f * q[i + 1];
    }
}

void EdgeBundleAlignment::registerKeyFrame(int id, const CameraModel_<float>& camera, const TooN::SE3<float>& pose) {
    keyFrames_.insert_or_assign(id, std::make_pair(camera, pose));
}

void EdgeBundleAlignment::operator()(TooN::SE3<float>& pose, double& scale, const EdgePointsPerKeyFrame& points,
                                     float orientationWeight, float tolerance) const {
    Options options;
    options.maxIterations = kIterationLimit;

    float parameters[7];
    poseToParameters(pose, parameters);
    parameters[6] = static_cast<float>(scale);

    OptimizationProblem problem;
    int costCount = 0;
    for (const auto& [id, list] : points) {
        const auto keyFrame = keyFrames_.find(id);
        if (keyFrame == keyFrames_.end()) {
            std::cout << "Warning, kf " << id << " is not registered for bundle alignment" << std::endl;
            continue;
        }
        float keyPose[6];  // copied by every functor
        poseToParameters(keyFrame->second.second, keyPose);
        for (const std::shared_ptr<EdgeTrackingPoint>& point : list) {
            if (point == nullptr) continue;
            auto cost = std::make_unique<AlignmentCost>(new EdgeAlignmentCostFunction(
                *point, orientationWeight, tolerance, keyFrame->second.first, keyPose));
            cost->estimatorType = EstimatorTukey;
            cost->lossSigma = tolerance;
            cost->lossThreshold = tolerance * tolerance;
            problem.addCostFunction(cost.get(), {parameters}, {7});
            cost.release();  // the problem owns it now
            ++costCount;
        }
    }
    if (costCount == 0) return;

    Summary summary;
    std::unique_ptr<Minimizer> minimizer = Minimizer::create(options, 7);
    if (!minimizer->minimize(problem, options, summary)) return;
    for (float value : parameters) {
        if (!std::isfinite(value)) return;
    }
    pose = TooN::SE3<float>(orthonormalRotation(parameters + 3),
                            TooN::makeVector(parameters[0], parameters[1], parameters[2]));
    scale = static_cast<double>(parameters[6]);
}

}  // namespace ostrel
