#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <memory>

#include "vision/imagetracking/sb_image.h"
#include "vision/imagetracking/template_optimizer.h"
#include "vision/map/key_frame.h"

namespace ostrel {

// Predicts the next frame's camera pose with a damped constant-velocity model on the rigid-motion
// group and measures how fast the camera moves (meanMotion, the mean normalised speed of the last
// ten frames). One velocity step is one frame; time stamps do not enter the prediction.
//
// Per frame the owning tracker calls apply with its last pose before it searches the new frame and
// update with the pose it found afterwards. Single-threaded: owned by one tracker.
class MotionModel {
public:
    explicit MotionModel(bool useRotationEstimate = false);
    virtual ~MotionModel();
    MotionModel(const MotionModel&) = delete;
    MotionModel& operator=(const MotionModel&) = delete;

    // pose: in, the tracker's last pose; out, exp(velocity) times it. Remembers the last pose and
    // the predicted camera depth of the target centre (0, 0, 1) for the next update.
    void apply(TooN::SE3<float>& pose, long long timestamp = 0, int timescale = 1);
    // Blends the motion from the last applied pose to the found pose into the velocity and returns
    // the new meanMotion. Without a preceding apply (or with a predicted depth below 1e-6 in
    // magnitude) the translation is normalised by depth 1.
    double update(const TooN::SE3<float>& pose);
    // With useRotationEstimate: aligns the previous frame's level-3 image with this frame's and
    // keeps the motion found as rotationEstimate (unchanged when the alignment fails), which apply
    // then uses in place of the velocity. Does nothing otherwise. The frame needs 4 levels.
    void calcRotation(KeyFrame& frame);
    // Forgets the motion: zero velocity and history, identity last pose, no templates.
    void reset();

    TooN::Vector<6, float> velocity = TooN::Zeros;
    double normalizedSpeed = 0.0;
    TooN::SE3<float> lastPose;
    TooN::Vector<3, float> referencePoint = TooN::makeVector(0.0f, 0.0f, 1.0f);
    double referenceDepth = 0.0;
    double motionHistory[10] = {};
    int historyIndex = 0;
    int historyCount = 0;
    double meanMotion = 0.0;
    bool useRotationEstimate = false;
    std::unique_ptr<SBImage> currentTemplate, previousTemplate;
    TooN::Vector<6, float> rotationEstimate = TooN::Zeros;
    TemplateOptimizer templateOptimizer;
};

}  // namespace ostrel
