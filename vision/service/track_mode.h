#pragma once

#include <cstdint>

namespace ostrel {

// How the engine tracks one dataset; it chooses the dataset's initializer and the tracker made
// from its result. A plain number, as the trackers of maps take it (the same alias).
using TrackMode = std::int32_t;

inline constexpr TrackMode TrackModeUnset = 0;                 // an entry made by a lookup of a dataset without one
inline constexpr TrackMode TrackModeInstant = 2;               // instant map; also an image dataset once extended
inline constexpr TrackMode TrackModeExternalPose = 5;          // map from platform poses
inline constexpr TrackMode TrackModeExternalPoseGeneric = 6;   // map from platform poses against a map collection
inline constexpr TrackMode TrackModeInstantPlatformPose = 7;   // instant map tracked with platform poses
inline constexpr TrackMode TrackModeSlamDescriptor = 10;       // descriptor-based SLAM map
inline constexpr TrackMode TrackModeMap = 11;                  // map collection without model edges
inline constexpr TrackMode TrackModeGeneric = 14;              // generic SLAM map against a map collection
inline constexpr TrackMode TrackModeImageTarget = 15;          // image-target dataset
inline constexpr TrackMode TrackModeHybrid = 16;               // map collection whose maps carry model edges

}  // namespace ostrel
