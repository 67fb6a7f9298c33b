#pragma once

// The two-view geometry toolbox; this part of it gives a camera pose from a planar target's
// homography and the homography of a pose.
//
// Frames and conventions: a pose maps target-frame points into the camera frame. The target lies on
// the plane z = 1 of its frame, centred on (0, 0, 1), its longer side 1 long, x along the reference
// image's rows and y down its columns. Its normalised homography is H = [r1 | r2 | r3 + t] (r_i the
// rotation's columns): it maps (x, y, 1) of the plane to the camera's normalised image point.
// deNormalizeHomography turns that into a map of reference pixels to frame pixels.
//
// Weights of correspondences are match costs, smaller for better matches (callers pass descriptor
// distances). They act twice: PROSAC draws from the lowest costs first, and a correspondence's
// squared reprojection error is multiplied by factor = (1 + cost / mean cost) / 2 before the
// accuracy test, so the best matches get up to sqrt(2) times the accuracy and a match of twice the
// mean cost 1 / sqrt(1.5) of it. Negative costs count as 0; without one weight per correspondence,
// or with a mean cost that is not positive and finite, every factor is 1.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <vector>

#include "vision/compute/camera/camera_model.h"
#include "vision/slam/pose_config.h"

namespace ostrel {

class StereoInitializer {
public:
    StereoInitializer() = default;

    // Copies config into the initializer, sets its camera model up for config's camera image size
    // and metadata and estimates the homography from reference to frame points (HomographySearch:
    // PROSAC when config.prosac is set and one weight per correspondence is given, else MLESAC,
    // bounded by config.maxIterations; a direct linear fit below ten correspondences). The inliers
    // are the correspondences whose weighted squared reprojection error in the frame is below
    // config.accuracy^2; the homography is refined five times on them. pointsNormalised says the
    // reference points are already in the target's normalised plane coordinates rather than
    // reference pixels. The homography of reference pixels to frame pixels is kept (homography())
    // and decomposed into pose. inlierFlags gets one entry per correspondence (the common length of
    // the point lists), 1 for inliers and 0 otherwise; a correspondence with a coordinate that is
    // not finite is an outlier that the estimate does not see.
    // Returns false, leaving pose and the kept homography as they were, with fewer than four
    // finite correspondences or a reference size that is not positive, when no estimate or no inlier is
    // found, when the homography is not a number or is singular, or, with
    // config.frontFacingOnly, when the pose shows the target from behind.
    bool calculatePose(const std::vector<TooN::Vector<2, float>>& reference,
                       const std::vector<TooN::Vector<2, float>>& frame, const std::vector<float>& weights,
                       std::vector<int>& inlierFlags, TooN::SE3<float>& pose, bool pointsNormalised,
                       PoseConfig& config);

    // The homography of the last successful calculatePose, reference pixels to frame pixels (zero
    // before).
    const TooN::Matrix<3, 3, float>& homography() const { return homography_; }
    const PoseConfig& config() const { return config_; }
    // After a calculatePose that fitted the pose to its inliers: the standard deviation, in frame
    // pixels, of the least determined target corner ((0, 0), (w, 0), (w, h) or (0, h)) given the
    // inliers' scatter about the pose. Infinite otherwise.
    double cornerSpread() const { return cornerSpread_; }
    const CameraModel_<float>& camera() const { return camera_; }

    // H = [r1 | r2 | r3 + t]: the plane z = 1 of the target frame under the pose, in normalised
    // coordinates.
    static void calculateHomographyFromSE3(const TooN::SE3<float>& pose, TooN::Matrix<3, 3, float>& H);
    // out = K * normalised * N, with K the camera's intrinsic matrix and
    // N = [[1/m, 0, -width/(2m)], [0, 1/m, -height/(2m)], [0, 0, 1]], m = max(width, height): maps
    // pixels of a target image of that size to frame pixels.
    static void deNormalizeHomography(const CameraModel_<float>& camera, int width, int height,
                                      const TooN::Matrix<3, 3, float>& normalised, TooN::Matrix<3, 3, float>& out);

private:
    PoseConfig config_;
    CameraModel_<float> camera_;
    TooN::Matrix<3, 3, float> homography_ = TooN::Zeros;
    double cornerSpread_ = 0.0;
};

}  // namespace ostrel
