#pragma once

// Parameters of the homography pose of StereoInitializer::calculatePose, in their callers' field
// order.

#include <cstdint>

#include "sdk/foundation/camera_frame.h"

namespace ostrel {

struct PoseConfig {
    // Bound on the random samples of the robust homography search (at least one is drawn).
    std::int32_t maxIterations = 20;
    // Size of the reference image the reference points live in; the pose's target frame has its
    // origin at the reference's centre and its longer side 1 long.
    std::int32_t referenceWidth = 320;
    std::int32_t referenceHeight = 320;
    // Size of the frame the frame points live in; with the metadata it sets up the camera model.
    std::int32_t cameraWidth = 640;
    std::int32_t cameraHeight = 480;
    // Inlier bound on a correspondence's weighted reprojection error, in frame pixels.
    double accuracy = 5.0;
    // Radius, in frame pixels, of the window over which the robust search's likelihood spreads a
    // wrong correspondence: the density of an outlier is 1 / (pi * radius^2). A non-positive or
    // non-finite radius counts as 50.
    double outlierWindow = 50.0;
    // Samples drawn from the best-weighted correspondences first (PROSAC) instead of uniformly
    // (MLESAC), when one weight per correspondence is given.
    bool prosac = false;
    // Refuse poses that show the target from behind (the homography mirrors the reference).
    bool frontFacingOnly = false;
    // Fit the pose itself to the inliers (reprojection error through the camera) instead of
    // taking the rotation nearest the homography's columns, and judge the inliers by the pose's own
    // homography: a homography fitted to noisy points is seldom one a camera can make, and its
    // nearest rotation can put the target's corners tens of pixels from where the inliers say.
    // Ignored for normalised reference points.
    bool fitPoseToInliers = false;
    // The camera's field of view or intrinsics; by default a 60 degree field of view.
    norvaso::sdk::ColorCameraFrameMetadata metadata{60.0f, norvaso::sdk::Size<int>(640, 480),
                                                    norvaso::sdk::CameraPosition::Back,
                                                    norvaso::sdk::ColorSpace::YUV_420_NV21, 1};
};

}  // namespace ostrel
