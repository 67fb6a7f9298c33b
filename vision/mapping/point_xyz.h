#pragma once

namespace ostrel {

// A 3-D point of point clouds.
struct PointXYZ {
    float x;
    float y;
    float z;
};

}  // namespace ostrel
