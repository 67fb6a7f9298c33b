#pragma once

// Helpers of the map tests: measurements made from a seed, and the invariants of a map checked
// against a recount from its measurements.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vision/base/binary_input_stream.h"
#include "vision/base/image.h"
#include "vision/map/container/map.h"
#include "vision/map/stored_form_testing.h"
#include "vision/objecttracking/edge_model.h"

namespace ostrel::testing {

inline Measurement measurementFor(int seed) {
    Measurement m;
    m.level = seed % 4;
    m.rootPos = TooN::makeVector(static_cast<float>(seed), static_cast<float>(2 * seed));
    m.desc = std::vector<unsigned char>(32, static_cast<unsigned char>(seed));
    m.orientation = static_cast<float>(seed) * 0.5f;
    return m;
}

inline bool sameMeasurement(const Measurement& a, const Measurement& b) {
    return a.level == b.level && a.rootPos == b.rootPos && a.desc == b.desc && a.orientation == b.orientation;
}

// The two indexes hold the same triples with equal measurements.
inline void expectIndexesAgree(const Map& map) {
    std::size_t direct = 0, inverse = 0;
    for (const auto& [keyFrame, measured] : map.mapFramePoints.directMap) {
        for (const auto& [point, m] : measured) {
            ++direct;
            const auto entry = map.mapFramePoints.inverseMap.find(point);
            ASSERT_NE(entry, map.mapFramePoints.inverseMap.end());
            const auto found = entry->second.find(keyFrame);
            ASSERT_NE(found, entry->second.end());
            EXPECT_TRUE(sameMeasurement(found->second, m));
        }
    }
    for (const auto& [point, measured] : map.mapFramePoints.inverseMap) inverse += measured.size();
    EXPECT_EQ(direct, inverse);
}

// For every pair of key-frame indices, the number of points both measure.
inline std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> recountCovisibility(const Map& map) {
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> counts;
    for (const auto& [point, measured] : map.mapFramePoints.inverseMap) {
        for (auto a = measured.begin(); a != measured.end(); ++a)
            for (auto b = std::next(a); b != measured.end(); ++b)
                ++counts[{std::min(a->first.index, b->first.index), std::max(a->first.index, b->first.index)}];
    }
    return counts;
}

// The graph's counts equal the recount; entries that fell to 0 may stay.
inline void expectCovisibilityMatches(const Map& map) {
    const auto counts = recountCovisibility(map);
    for (const auto& [pair, count] : map.covisibilityGraph.entries()) {
        const auto found = counts.find(pair);
        EXPECT_EQ(count, found == counts.end() ? 0 : found->second)
            << "pair " << pair.first << "," << pair.second;
    }
    for (const auto& [pair, count] : counts)
        EXPECT_EQ(map.covisibilityGraph.entries().count(pair), 1u) << "pair " << pair.first << "," << pair.second;
}

// A map of `frames` key frames and `pointCount` points where key frame f measures point p when
// (f + p) % 3 != 0, every frame at the given pose.
struct BuiltMap {
    std::vector<KeyFrame> frames;
    std::vector<MapPoint> points;
};

inline BuiltMap fillMap(Map& map, int frames, int pointCount) {
    BuiltMap built;
    for (int f = 0; f < frames; ++f) {
        built.frames.emplace_back();
        map.addKeyFrame(built.frames.back());
    }
    for (int p = 0; p < pointCount; ++p) {
        built.points.emplace_back();
        built.points.back().setWorldPos(TooN::makeVector(0.1f * p, -0.2f * p, 1.0f + 0.05f * p));
        built.points.back()->descriptor = std::vector<unsigned char>(32, static_cast<unsigned char>(p * 7));
    }
    map.addPoints(built.points);
    std::vector<MeasurementTuple> measurements;
    for (int f = 0; f < frames; ++f)
        for (int p = 0; p < pointCount; ++p)
            if ((f + p) % 3 != 0) measurements.emplace_back(built.frames[f], built.points[p], measurementFor(f * 100 + p));
    map.addMeasurements(measurements);
    return built;
}

// A map of the shape tracking builds, with every stored field set: key frames with pictures (a
// real photograph, cut into views), camera models, scene depths and fixed flags; points with
// normals, colours, scales, responses and descriptors; `window` measurements per point with
// levels, positions, descriptors and orientations; the covisibility counts, a forest of one
// image per point, the scale and the extras (name, thumbnail, physical size). `picture` is a
// grey photograph of at least 320 x 240 pixels; without one the key frames have no pictures.
struct RealisticMapSize {
    int frames = 12;
    int points = 1500;
    int window = 4;
};

inline void fillRealisticMap(Map& map, const Image<unsigned char>* picture, RealisticMapSize size = {}) {
    std::vector<KeyFrame> frames(size.frames);
    for (int f = 0; f < size.frames; ++f) {
        KeyFrame& frame = frames[f];
        frame.setCamFromWorld(TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(0.01f * f, 0.02f * f, -0.005f * f)),
                                               TooN::makeVector(0.05f * f, -0.01f * f, 0.3f)));
        CameraModel_<float> camera;
        camera.setupCameraFOV(320, 240, 60.0f + f);
        frame.setCameraModel(camera);
        frame->frameId = 100 + f;
        frame->fixed = f == 0;
        if (picture != nullptr) {
            Image<unsigned char> view(320, 240, nullptr, FrameColorSpaceGreyscale);
            const int dx = (f * 13) % std::max(1, picture->width - 320), dy = (f * 7) % std::max(1, picture->height - 240);
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x) *view.ptr(x, y) = *picture->ptr(x + dx, y + dy);
            frame.setKfLevelsWithLevel0ImgOnly(view);
        }
        map.addKeyFrame(frame);
    }
    std::vector<MapPoint> points(size.points);
    std::vector<MeasurementTuple> measurements;
    for (int p = 0; p < size.points; ++p) {
        MapPoint& point = points[p];
        point.setWorldPos(TooN::makeVector(0.37f * std::sin(0.1f * p), 0.21f * std::cos(0.07f * p), 1.5f + 0.001f * p));
        point.setNormalVector(TooN::makeVector(0.0f, 0.6f, -0.8f));
        point.setColor(0.1f * (p % 10), 0.5f, 0.25f, 1.0f);
        point.setScale(1.0f + 0.01f * (p % 50));
        point.initialize(p % 4, 10.0f + p % 97);
        point->maxParallax = 0.001f * (p % 300);
        point->isFixed = p % 11 == 0;
        point->orientation = 0.5f * (p % 13);
        point->descriptor.resize(32);
        for (int b = 0; b < 32; ++b) point->descriptor[b] = static_cast<unsigned char>(p * 31 + b * 7);
        for (int w = 0; w < size.window; ++w) {
            Measurement m;
            m.level = (p + w) % 4;
            m.rootPos = TooN::makeVector(float(p % 320) + 0.25f * w, float(p % 240) + 0.5f);
            m.desc = point->descriptor;
            m.desc[w] ^= 0x5a;
            m.orientation = 0.1f * w + 0.01f * (p % 100);
            measurements.emplace_back(frames[(p + w * 3) % size.frames], point, m);
        }
    }
    map.addPoints(points);
    map.addMeasurements(measurements);
    for (int f = 0; f < size.frames; ++f) {
        frames[f]->sceneDepthMean = 1.5 + 0.01 * f;
        frames[f]->sceneDepthSigma = 0.2 + 0.001 * f;
        frames[f]->sceneDepthMedian = 1.45f + 0.01f * f;
    }
    map.useUnifiedCoordSystem = true;
    map.mapName = "realistic";
    map.thumbnail = {0xff, 0xd8, 1, 2, 3};
    map.physicalSize = 0.42;
    map.updateMapScale();
    map.buildRandomForest(map.points, 4, -1);
    map.good = true;
}

// A key frame record as a reader gets it: its stored form read back once. Pictures are JPEG in
// the stored form, so a picture read back is the decoded JPEG, not the original pixels.
inline std::string storedOnce(const KeyFrameData& record) {
    std::istringstream in(binaryBytes(record));
    BinaryInputStream stream(in);
    KeyFrameData read;
    stream >> read;
    EXPECT_TRUE(stream.good());
    return binaryBytes(read);
}

// Every stored field of `loaded` equals the original's: the key frames, points and measurements
// by index and by their stored bytes (key frames as a reader gets them, see storedOnce), the
// covisibility counts, the scale, the forest, the edge model and the extras.
inline void expectSameStoredMap(const Map& loaded, const Map& original) {
    EXPECT_TRUE(loaded.good);
    EXPECT_EQ(loaded.mapVersion, original.mapVersion);
    EXPECT_EQ(loaded.mapName, original.mapName);
    EXPECT_EQ(loaded.thumbnail, original.thumbnail);
    EXPECT_EQ(loaded.physicalSize, original.physicalSize);
    EXPECT_EQ(loaded.useUnifiedCoordSystem, original.useUnifiedCoordSystem);
    EXPECT_EQ(loaded.useRandomForest, original.useRandomForest);
    EXPECT_EQ(loaded.keyFrameCount, static_cast<std::int32_t>(original.keyFrames.size()));
    ASSERT_EQ(loaded.keyFrames.size(), original.keyFrames.size());
    ASSERT_EQ(loaded.points.size(), original.points.size());
    for (std::size_t i = 0; i < original.keyFrames.size(); ++i) {
        EXPECT_EQ(loaded.keyFrames[i].index, original.keyFrames[i].index);
        EXPECT_TRUE(binaryBytes(*loaded.keyFrames[i]) == storedOnce(*original.keyFrames[i])) << "key frame " << i;
    }
    for (std::size_t i = 0; i < original.points.size(); ++i) {
        EXPECT_EQ(loaded.points[i].index, original.points[i].index);
        EXPECT_TRUE(binaryBytes(*loaded.points[i]) == binaryBytes(*original.points[i])) << "point " << i;
    }
    using Measured = std::map<std::int32_t, std::map<std::int32_t, std::string>>;
    const auto measuredOf = [](const Map& map) {
        Measured measured;
        for (const auto& [frame, byPoint] : map.mapFramePoints.directMap)
            for (const auto& [point, measurement] : byPoint)
                measured[frame.index][point.index] = binaryBytes(measurement);
        return measured;
    };
    EXPECT_TRUE(measuredOf(loaded) == measuredOf(original)) << "measurements";
    expectIndexesAgree(loaded);
    EXPECT_EQ(loaded.covisibilityGraph.entries(), original.covisibilityGraph.entries());
    EXPECT_EQ(binaryBytes(loaded.mapScale), binaryBytes(original.mapScale));
    EXPECT_EQ(loaded.forest.getForest(), original.forest.getForest());
    EXPECT_EQ(loaded.forest.getDescriptors(), original.forest.getDescriptors());
    EXPECT_EQ(loaded.forest.getDescriptorsSplit(), original.forest.getDescriptorsSplit());
    ASSERT_EQ(loaded.edgeModel == nullptr, original.edgeModel == nullptr);
    if (original.edgeModel) {
        const EdgeModel& model = *loaded.edgeModel;
        ASSERT_EQ(model.lineModel.size(), original.edgeModel->lineModel.size());
        for (std::size_t i = 0; i < model.lineModel.size(); ++i)
            EXPECT_TRUE(binaryBytes(*model.lineModel[i]) == binaryBytes(*original.edgeModel->lineModel[i])) << "edge " << i;
        ASSERT_EQ(model.mesh == nullptr, original.edgeModel->mesh == nullptr);
        if (model.mesh) {
            EXPECT_TRUE(binaryBytes(*model.mesh) == binaryBytes(*original.edgeModel->mesh)) << "mesh";
        }
    }
    EXPECT_EQ(loaded.tfModel == nullptr, original.tfModel == nullptr);
}

}  // namespace ostrel::testing
