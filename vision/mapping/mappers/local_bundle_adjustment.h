#pragma once

// One bundle adjustment over a few key-frame poses and the map points they measure, as the
// key-frame mapper runs it after each key-frame addition: poses (pseudo-SE3 blocks) and points
// (three floats) are variables unless marked fixed, one reprojection residual per measurement
// under a robust loss, solved by Levenberg-Marquardt with the Schur complement that eliminates
// the points. After the run, a measurement whose squared residual (level pixels) exceeds the
// squared outlier threshold is flagged an outlier.
//
// A plain function on caller-owned data: no lock, any number of threads may run their own
// problems at once.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cstdint>
#include <vector>

#include "vision/compute/camera/camera_model.h"
#include "vision/optimization/robust_loss.h"

namespace ostrel {

struct BundleObservation {
    std::int32_t pose = 0;   // index into BundleProblem::poses
    std::int32_t point = 0;  // index into BundleProblem::points
    TooN::Vector<2, float> pixel = TooN::Zeros;  // measured, level-0 pixels
    TooN::Vector<2, float> scaleFactors = TooN::makeVector(1.0f, 1.0f);  // of the measured level
};

struct BundleProblem {
    std::vector<TooN::SE3<float>> poses;  // camera from world
    std::vector<CameraModel_<float>> cameras;  // one per pose
    std::vector<bool> poseFixed;
    std::vector<TooN::Vector<3, float>> points;
    std::vector<bool> pointFixed;
    std::vector<BundleObservation> observations;
};

struct BundleLoss {
    EstimatorType type = EstimatorCauchy;
    float sigma = 1.0f;
    float outlierThresholdSquared = 1.0f;
};

struct BundleOutcome {
    float initialCost = 0.0f;
    float finalCost = 0.0f;
    std::int32_t iterations = 0;
    std::int32_t residualBlocks = 0;  // observations with at least one variable block
    std::vector<bool> outliers;       // one per observation
};

// Adjusts the variable poses and points of `problem` in place; observations with an index
// outside the lists are left out (and are no outliers). A problem without any variable block
// in any observation changes nothing. A pose or point that the solver drives to values that
// are not finite keeps its start.
BundleOutcome adjustBundle(BundleProblem& problem, const BundleLoss& loss, std::int32_t maxIterations);

}  // namespace ostrel
