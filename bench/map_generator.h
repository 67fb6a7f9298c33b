#pragma once

// The synthetic map of the map benchmarks: key frames along a line and points each measured by
// a window of key frames, with 32-byte descriptors that differ per point (and per `seed`, so
// that the maps of one collection can be told apart).
#include <vector>

#include "vision/base/image.h"
#include "vision/map/container/map.h"

namespace norvaso::bench {

// Point p is measured by the `window` key frames from p % frames on, every 7th. With a
// `picture` (grey, at least 640 x 480), every key frame gets a 640 x 480 view of it as its
// level-0 image, as key frames of a camera have.
inline void buildMap(ostrel::Map& map, int frames, int pointCount, int window, int seed = 0,
                     const ostrel::Image<unsigned char>* picture = nullptr) {
    using namespace ostrel;
    std::vector<KeyFrame> keyFrames(frames);
    for (int f = 0; f < frames; ++f) {
        keyFrames[f].setCamFromWorld(TooN::SE3<float>(TooN::SO3<float>(), TooN::makeVector(0.01f * f, 0.0f, 0.0f)));
        if (picture != nullptr) {
            Image<unsigned char> view(640, 480, nullptr, FrameColorSpaceGreyscale);
            const int dx = (f * 17) % (picture->width - 639), dy = (f * 3) % (picture->height - 479);
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x) *view.ptr(x, y) = *picture->ptr(x + dx, y + dy);
            keyFrames[f].setKfLevelsWithLevel0ImgOnly(view);
        }
        map.addKeyFrame(keyFrames[f]);
    }
    std::vector<MapPoint> points(pointCount);
    std::vector<MeasurementTuple> measurements;
    measurements.reserve(static_cast<std::size_t>(pointCount) * window);
    for (int p = 0; p < pointCount; ++p) {
        points[p].setWorldPos(TooN::makeVector(0.001f * p, 0.5f, 2.0f + 0.0001f * p));
        points[p]->descriptor.resize(32);
        for (int b = 0; b < 32; ++b)
            points[p]->descriptor[b] = static_cast<unsigned char>(p * 31 + b * 7 + seed * 13 * (b + 1));
        for (int w = 0; w < window; ++w) {
            Measurement m;
            m.rootPos = TooN::makeVector(float(p % 640), float(p % 480));
            m.desc = points[p]->descriptor;
            measurements.emplace_back(keyFrames[(p + w * 7) % frames], points[p], m);
        }
    }
    map.addPoints(points);
    map.addMeasurements(measurements);
    map.useUnifiedCoordSystem = true;
    map.updateMapScale();
    map.buildRandomForest(map.points, 4, -1);
    map.good = true;
}

}  // namespace norvaso::bench
