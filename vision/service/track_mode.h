#pragma once

#include <cstdint>

namespace ostrel {

// How the engine tracks one dataset; it chooses the dataset's initializer and the tracker made
// from its result.
enum TrackMode : std::int32_t {
    TrackModeUnset = 0,                 // an entry made by a lookup of a dataset without one
    TrackModeInstant = 2,               // instant map; also an image dataset once extended
    TrackModeExternalPose = 5,          // map from platform poses
    TrackModeExternalPoseGeneric = 6,   // map from platform poses against a map collection
    TrackModeInstantPlatformPose = 7,   // instant map tracked with platform poses
    TrackModeSlamDescriptor = 10,       // descriptor-based SLAM map
    TrackModeMap = 11,                  // map collection without model edges
    TrackModeGeneric = 14,              // generic SLAM map against a map collection
    TrackModeImageTarget = 15,          // image-target dataset
    TrackModeHybrid = 16,               // map collection whose maps carry model edges
};

}  // namespace ostrel
