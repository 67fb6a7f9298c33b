#pragma once

namespace ostrel {

struct PointXYZ {
    float x, y, z;
};

}  // namespace ostrel
