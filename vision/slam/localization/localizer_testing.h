#pragma once

// Helpers of the relocaliser's tests: a camera, feature points and key frames made by hand, and
// maps of points that key frames at known poses measure, held in a map collection.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vision/base/image.h"
#include "vision/map/collection/map_collection.h"
#include "vision/map/container/map_access.h"

namespace ostrel::testing {

constexpr int kFrameWidth = 640, kFrameHeight = 480;

inline CameraModel_<float> testCamera() {
    CameraModel_<float> camera;
    camera.setupCameraFOV(kFrameWidth, kFrameHeight, 60.0f);
    return camera;
}

inline std::vector<unsigned char> randomDescriptor(std::mt19937& rng, int bytes = 32) {
    std::vector<unsigned char> d(static_cast<std::size_t>(bytes));
    for (unsigned char& b : d) b = static_cast<unsigned char>(rng() & 0xff);
    return d;
}

// The descriptor with `bits` distinct bits flipped.
inline std::vector<unsigned char> flipBits(std::vector<unsigned char> d, int bits, std::mt19937& rng) {
    std::vector<int> order(d.size() * 8);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::shuffle(order.begin(), order.end(), rng);
    for (int i = 0; i < bits; ++i) d[static_cast<std::size_t>(order[i] / 8)] ^= static_cast<unsigned char>(1u << (order[i] % 8));
    return d;
}

inline std::shared_ptr<FeaturePoint> feature(float x, float y, const std::vector<unsigned char>& descriptor,
                                             double angle = 0.0, int level = 0) {
    auto f = std::make_shared<FeaturePoint>(static_cast<int>(descriptor.size()));
    f->descriptor = descriptor;
    f->descriptorSize = static_cast<std::int32_t>(descriptor.size());
    f->coordsPixel = TooN::makeVector(x, y);
    f->angle = angle;
    f->level = level;
    return f;
}

// A key frame of the test camera with a blank level 0 and the given features.
inline KeyFrame frameWithFeatures(const std::vector<std::shared_ptr<FeaturePoint>>& features,
                                  const TooN::SE3<float>& pose = {}, int width = kFrameWidth,
                                  int height = kFrameHeight) {
    KeyFrame frame;
    Image<unsigned char> blank(width, height, nullptr, FrameColorSpaceGreyscale);
    frame.setKfLevelsWithLevel0ImgOnly(blank);
    CameraModel_<float> camera;
    camera.setupCameraFOV(width, height, 60.0f);
    frame.setCameraModel(camera);
    frame.setCamFromWorld(pose);
    frame->featurePoints = features;
    return frame;
}

inline TooN::Vector<2, float> project(const CameraModel_<float>& camera, const TooN::SE3<float>& pose,
                                      const TooN::Vector<3, float>& world) {
    const TooN::Vector<3, float> x = pose * world;
    TooN::Vector<2, float> pixel;
    camera.projectPt(TooN::makeVector(x[0] / x[2], x[1] / x[2]), pixel);
    return pixel;
}

// Camera from world for a camera at `centre` looking at `target`, image y down towards +y of the
// world where that is possible.
inline TooN::SE3<float> lookAt(const TooN::Vector<3, float>& centre, const TooN::Vector<3, float>& target) {
    TooN::Vector<3, float> z = target - centre;
    TooN::normalize(z);
    TooN::Vector<3, float> x = TooN::makeVector(0.0f, 1.0f, 0.0f) ^ z;
    if (x * x < 1e-6f) x = TooN::makeVector(1.0f, 0.0f, 0.0f);
    TooN::normalize(x);
    const TooN::Vector<3, float> y = z ^ x;
    TooN::Matrix<3, 3, float> R;
    R[0] = x;
    R[1] = y;
    R[2] = z;
    const TooN::SO3<float> rotation(R);
    return TooN::SE3<float>(rotation, -(rotation * centre));
}

inline TooN::Vector<3, float> cubePoint(int i) {
    // Points spread through a 1 x 1 x 1 box 4 units in front of the origin, not on one plane.
    return TooN::makeVector(-0.5f + 0.13f * static_cast<float>((i * 7) % 8), -0.5f + 0.11f * static_cast<float>((i * 3) % 9),
                            3.5f + 0.09f * static_cast<float>((i * 5) % 11));
}

inline TooN::SE3<float> viewFrom(float x, float y) {
    return testing::lookAt(TooN::makeVector(x, y, 0.0f), TooN::makeVector(0.0f, 0.0f, 4.0f));
}

// Rotation angle (radians) between two camera-from-world poses, and the distance of their camera
// centres.
inline double rotationError(const TooN::SE3<float>& a, const TooN::SE3<float>& b) {
    return TooN::norm((a.get_rotation() * b.get_rotation().inverse()).ln());
}
inline double centreError(const TooN::SE3<float>& a, const TooN::SE3<float>& b) {
    const TooN::Vector<3, float> ca = -(a.get_rotation().inverse() * a.get_translation());
    const TooN::Vector<3, float> cb = -(b.get_rotation().inverse() * b.get_translation());
    return TooN::norm(ca - cb);
}

// A map in a collection of its own, filled through a writer.
struct TestMap {
    std::shared_ptr<MapCollection> collection = std::make_shared<MapCollection>();
    std::vector<KeyFrame> keyFrames;
    std::vector<MapPoint> points;

    TestMap() {
        Map& m = (*collection)[collection->expand()];
        m.mapName = "test";
    }
    Map& map() { return (*collection)[0]; }
    const Map& map() const { return (*collection)[0]; }

    KeyFrame addKeyFrame(const TooN::SE3<float>& pose) {
        KeyFrame frame;
        frame.setCamFromWorld(pose);
        frame.setCameraModel(testCamera());
        MapWriter writer(map());
        writer.addKeyFrame(frame);
        keyFrames.push_back(frame);
        return frame;
    }
    MapPoint addPoint(const TooN::Vector<3, float>& position, const std::vector<unsigned char>& descriptor,
                      float orientation = 0.0f) {
        MapPoint point;
        point.setWorldPos(position);
        point->descriptor = descriptor;
        point->orientation = orientation;
        MapWriter writer(map());
        writer.addPoints({point});
        points.push_back(point);
        return point;
    }
    void measure(const KeyFrame& frame, const MapPoint& point, const std::vector<unsigned char>& descriptor,
                 float orientation = 0.0f, int level = 0) {
        Measurement m;
        m.level = level;
        m.desc = descriptor;
        m.orientation = orientation;
        m.rootPos = project(testCamera(), frame.getCamFromWorld(), point.getWorldPos());
        MapWriter writer(map());
        writer.addMeasurements({MeasurementTuple(frame, point, m)});
    }
    // One tree: the forest's matches of exact copies are then predictable.
    void finish() {
        MapWriter writer(map());
        writer.buildForest(points, 1, -1);
        writer.setGood(true);
    }
};

}  // namespace ostrel::testing
