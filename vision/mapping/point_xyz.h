#pragma once

namespace ostrel {

// One point of a point cloud, three floats in this order.
struct PointXYZ {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

}  // namespace ostrel
