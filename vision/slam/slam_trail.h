#pragma once

// One interest point of an initialiser's first frame followed through the frames after it: where
// it was first seen, where it was matched last, and, once the two views were solved, the 3-D
// point triangulated for it. The trails of a result are what the mapper builds the first map
// from (those with a world point).
//
// A plain record; a copy owns its descriptor bytes and shares the image's pixels.

#include <cstdint>
#include <optional>
#include <vector>

#include <TooN/TooN.h>

#include "vision/base/image.h"
#include "vision/base/point2d.h"

namespace ostrel {

struct SlamTrail {
    // Pixel positions, truncated to integers.
    Point2d_<int> firstPixel;
    Point2d_<int> currentPixel;
    // The two positions unprojected to normalised, undistorted coordinates with the camera of
    // the frame each belongs to.
    Point2d_<float> firstNormalized;
    Point2d_<float> currentNormalized;
    // In the frame of the first camera; none until triangulation accepted the trail.
    std::optional<TooN::Vector<3, float>> worldPoint;
    // The descriptor of the latest observation (the first frame's until the first match).
    std::vector<unsigned char> descriptor;
    // Pyramid level of the latest match; it weights the trail in the two-view solve.
    std::int32_t matchLevel = 0;
    std::int32_t firstLevel = -1;
    // Index into the first frame's interest points.
    std::int32_t firstIndex = -1;
    std::int32_t currentLevel = -1;
    // Index into the interest points of the frame of the latest match.
    std::int32_t currentIndex = -1;
    // Descriptor distance of the latest match.
    std::int32_t matchDistance = -1;
    // Orientation and response of the latest matched interest point; none before a match.
    std::optional<double> angle;
    std::optional<double> response;
    // Matched in the latest frame.
    bool active = false;
    // Left empty by the initialisers.
    Image<unsigned char> image;
};

}  // namespace ostrel
