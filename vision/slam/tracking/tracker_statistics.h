#pragma once

// What the map trackers (the descriptor SLAM tracker, the external-pose tracker) share in naming
// their target and in their statistics pass.
//
// Plain functions; the statistics ones run on the thread of the statistics pass, which owns the
// record they are given.

#include <string>

#include <TooN/se3.h>

#include "vision/config/statistics/internal_stats.h"

namespace ostrel {

class Map;

// The map's name, or INSTANT_TARGET_NAME for a map without one (under its reader).
std::string mapTargetName(const Map& map);

// Appends the tracker's 3-D record (name, id) to the last frame entry, empties the track-point
// entry of `name` followed by the decimal id, and stores the pose as its translation followed by
// its rotation's quaternion. Null, nothing changed, when the statistics hold no frame entry.
stats::TargetStats_3d* beginTargetRecord(InternalStats& stats, const std::string& name, int id,
                                         const TooN::SE3<float>& pose);

// Creates the reference entry of `name` with the map's key-frame and point counts when there is
// none yet.
void ensureReferenceEntry(InternalStats& stats, const std::string& name, const Map& map);

}  // namespace ostrel
