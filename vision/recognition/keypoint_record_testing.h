#pragma once

// A keypoint record of random 64-byte descriptor rows, for the collection and file tests.
#include <random>

#include "vision/base/image.h"
#include "vision/recognition/image_target_collection.h"

namespace ostrel::testing {

inline KPD keypointRecord(int width, int height, int rows, unsigned seed) {
    KPD kpd;
    kpd.width = width;
    kpd.height = height;
    kpd.descriptors = Layer<unsigned char>(64, rows, nullptr, FrameColorSpaceGreyscale);
    std::mt19937 random(seed);
    for (int i = 0; i < 64 * rows; ++i) kpd.descriptors.data[i] = static_cast<unsigned char>(random());
    kpd.keypoints.resize(static_cast<std::size_t>(rows));
    return kpd;
}

}  // namespace ostrel::testing
