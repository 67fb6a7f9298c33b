#pragma once

// What plane detection reports of one plane in the engine's state, and the two 8-bit settings
// that choose what it detects and reports. Plain records.

#include <array>
#include <cstdint>
#include <vector>

#include "vision/mapping/point_xyz.h"

namespace ostrel {

// Classification bits of a plane, from d = n . g (plane normal against gravity). A plane
// filter is an OR of them.
enum PlaneType : std::uint8_t {
    PlaneTypeNone = 0,                // no gravity was known
    PlaneTypeHorizontalUpward = 1,    // |d| >= cos 20 degrees, d <= 0: a floor or table
    PlaneTypeHorizontalDownward = 2,  // |d| >= cos 20 degrees, d > 0: a ceiling
    PlaneTypeVertical = 4,            // |d| <= cos 70 degrees
    PlaneTypeArbitrary = 8,           // anything between
};

struct PlaneDetection {
    // Whether planes are detected and what a detected plane reports: bit 1 detection, bit 2
    // the convex hull, bit 4 the triangulation.
    enum Mode : std::uint8_t {
        ModeOff = 0,
        ModeConvexHull = 3,
        ModeTriangulation = 5,
        ModeConvexHullAndTriangulation = 7,
    };
};

struct Plane {
    std::int32_t id = 0;
    PlaneType type = PlaneTypeNone;
    std::array<float, 3> position{};
    std::array<float, 9> rotation{};  // 3 x 3, column-major
    float confidence = 0.0f;
    std::array<float, 2> extentX{};
    std::array<float, 2> extentY{};
    std::vector<PointXYZ> points;                    // only its size is read, as a capacity hint
    std::vector<std::array<float, 2>> convexHull;  // in the plane's own coordinates
};

}  // namespace ostrel
