#pragma once

// A SLAM map as OpenCV peers of the map trackers take it: the points' 32-byte descriptors as the
// rows of one matrix and their world positions in the same order. Benchmarks only.

#include <opencv2/core.hpp>

#include <algorithm>
#include <vector>

#include "vision/map/container/map_access.h"

namespace norvaso::bench {

struct OpenCVMap {
    cv::Mat descriptors;  // one CV_8U row of 32 bytes per point
    std::vector<cv::Point3f> world;
};

inline OpenCVMap openCVMap(const ostrel::Map& map) {
    const ostrel::MapReader reader(map);
    const std::vector<ostrel::MapPoint>& points = reader.getPoints();
    OpenCVMap out;
    out.descriptors = cv::Mat(static_cast<int>(points.size()), 32, CV_8U);
    for (std::size_t i = 0; i < points.size(); ++i) {
        std::copy_n(points[i]->descriptor.data(), 32, out.descriptors.ptr(static_cast<int>(i)));
        const TooN::Vector<3, float>& p = points[i].getWorldPos();
        out.world.emplace_back(p[0], p[1], p[2]);
    }
    return out;
}

}  // namespace norvaso::bench
