#pragma once

// A snapshot of a map that the mappers keep for the trackers and hand to the map-information
// callbacks (plane detection): its point cloud, extent and counts. A plain value; copying
// copies the snapshot.

#include <cstdint>
#include <memory>
#include <vector>

#include "vision/mapping/point_xyz.h"

namespace ostrel {

class KeyFrame;
class MapScales;

struct CachedMapInfo {
    std::vector<PointXYZ> pointCloud;  // positions of the map's points
    // Optional, one value per cloud point when present: how many key frames measured the point,
    // and its largest parallax in degrees. Plane detection applies its key-frame and parallax
    // minimums only to a cloud that comes with the matching list.
    std::vector<std::int32_t> pointKeyFrameCounts;
    std::vector<float> pointMaxParallax;
    // The map's extent (bounds, averages, spreads, median depth) when it was cached; empty
    // before the first caching.
    std::shared_ptr<const MapScales> mapScales;
    std::int32_t keyFrameCount = 0;
    std::int32_t pointCount = 0;
    double depth = -1.0;  // the map's median depth, -1 while unknown
    // The key frames of the map when it was cached, for the trackers' key-frame tests.
    std::vector<std::shared_ptr<KeyFrame>> keyFrames;
};

}  // namespace ostrel
