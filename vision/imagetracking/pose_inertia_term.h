#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <vector>

#include "vision/compute/camera/camera_model.h"
#include "vision/imagetracking/demeter_interface.h"

namespace ostrel {

// Pulls the pose being optimised towards a weighted mean of the recent frames' poses, so that the
// estimate does not jump. The history holds at most 20 poses (translation, rotation vector),
// newest weighted most; a pose far from the mean shortens it. historyConfidence (0 to 1) grows with
// the history's length and tells the optimiser how much to trust the term.
class PoseInertiaTerm : public DemeterInterface {
public:
    static constexpr int kMaxHistory = 20;

    // The term's record: its weight in the joint cost.
    struct StateOptions : DemeterInterface::StateOptions {
        float weight = 1.0f;
    };

    PoseInertiaTerm() = default;

    // Empties the history and zeroes the mean; neither argument is used.
    void initialize(const CameraModel_<float>& camera, const TooN::SE3<float>& pose);
    void updateState(const TooN::SE3<float>& pose, const DemeterInterface::StateOptions* options) override;
    // Six residuals (translation, then rotation), six rows and one squared error. False, writing
    // nothing, when the lists hold fewer than 6, 6 and 1 elements.
    bool evaluateResidualsAndJacobians(std::vector<float>& residuals, std::vector<TooN::Vector<6, float>>& jacobians,
                                       std::vector<float>& squaredErrors) const override;
    // Always 0: the optimiser gives this term a fixed scale.
    float calculateSigma(EstimatorType type, float factor, const std::vector<float>& residuals) const override;
    // The robust loss of the sum of the first six squared residuals, times the term weight, halved;
    // every element of weights gets the loss weight times the term weight. Fewer than six
    // residuals cost 0 and weigh 0.
    float calculateCostAndWeight(EstimatorType type, const std::vector<float>& residuals, float scale,
                                 std::vector<float>& weights) const override;
    // Adds a frame's final pose and recomputes the weighted mean and historyConfidence.
    void addPoseToHistory(const TooN::SE3<float>& pose);

    // Axis times angle of a rotation, through its unit quaternion (angle within ±pi).
    static TooN::Vector<3, float> rotationVector(const TooN::SO3<float>& rotation);

    float termWeight = 0.0f;
    TooN::Vector<3, float> stateTranslation = TooN::Zeros;
    TooN::Vector<3, float> stateRotation = TooN::Zeros;
    TooN::SE3<float> statePose;
    TooN::Vector<3, float> meanTranslation = TooN::Zeros;
    TooN::Vector<3, float> meanRotation = TooN::Zeros;
    std::vector<TooN::Vector<6, float>> poseHistory;
    float historyConfidence = 0.0f;
    bool useRotationMatrixResidual = true;

private:
    void recomputeMean();
};

// The rows of `m` made orthonormal by Gram-Schmidt, in row order (a rotation from a nearly
// orthonormal matrix).
TooN::Matrix<3, 3, float> orthonormalRows(TooN::Matrix<3, 3, float> m);

}  // namespace ostrel
