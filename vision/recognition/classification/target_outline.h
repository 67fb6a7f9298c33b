#pragma once

#include <TooN/TooN.h>

#include <vector>

namespace ostrel {

// Whether a target's projected outline p0..p3 (the reference corners (0, 0), (0, h - 1),
// (w - 1, h - 1), (w - 1, 0) in this order, further points ignored) looks like a target seen by a
// camera: it turns the same way at every corner and every corner's angle, in whole degrees, lies
// within 60 to 120. A mirrored outline has negative angles and fails, and so do a bow-tie, a
// concave outline, fewer than four points and coordinates that are not finite.
bool isPlausibleTargetOutline(const std::vector<TooN::Vector<2, float>>& outline);

// Whether the inlier correspondences of a pose fitted to them (reference pixels of a width x height
// target to frame pixels) support it:
//  - their reference positions span at least kSupportSpread of the target's width and of its
//    height: a strip leaves the corners to an extrapolation;
//  - the pose leaves no target corner a standard deviation of kMaxCornerSpread frame pixels or
//    more (`cornerSpread`, StereoInitializer::cornerSpread): six of them stay within the 20 px a
//    result handed on may be off. Corners extrapolated from a few noisy inliers, or from inliers
//    on a part of a target that reaches far beyond the frame, are not known that well;
//  - the target corners they give move by less than kMaxCornerInstability frame pixels when the
//    fit is made again without any one of them (cornerInstability): few inliers in part of the
//    target can agree with a perspective that sends the far corners anywhere.
// How many of the matches the inliers are is no test: on real frames right poses explain 13 to
// 35 % of their matches, the rest being matches on the scene around the target.
constexpr float kSupportSpread = 0.25f;
constexpr double kMaxCornerSpread = 20.0 / 6.0;
constexpr std::size_t kConvincingInliers = 30;
constexpr float kMaxCornerInstability = 20.0f;
bool isWellSupportedFit(const std::vector<TooN::Vector<2, float>>& reference,
                        const std::vector<TooN::Vector<2, float>>& frame, double cornerSpread, int width, int height);

// How far, in frame pixels, the corners of a width x height target move at most when the
// homography of its inlier correspondences is fitted again without one of them (the
// leave-one-out spread of the corners). 0 for kConvincingInliers or more pairs, whose fit one pair
// does not sway; infinite for fewer than five pairs or a refit that fails.
float cornerInstability(const std::vector<TooN::Vector<2, float>>& reference,
                        const std::vector<TooN::Vector<2, float>>& frame, int width, int height);

}  // namespace ostrel
