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

}  // namespace ostrel
