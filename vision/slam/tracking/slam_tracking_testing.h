#pragma once

// The descriptor SLAM tracker on the POV-Ray room (testdata/slam): frames made into key frames
// the way the engine hands them to a tracker (ORB features, no pose), and a two-view start from
// the true poses of two frames.

#include <gtest/gtest.h>

#include <TooN/se3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "sdk/foundation/camera_frame.h"
#include "vision/base/free_image_test_user.h"
#include "vision/map/container/map.h"
#include "vision/map/container/map_access.h"
#include "vision/slam/init_result.h"
#include "vision/slam/points/room_testing.h"
#include "vision/slam/tracking/slam_descriptor_tracker.h"

namespace ostrel::testing {

// The first `rendered` (all when negative) frames of `path` with `count` frames, loaded once per
// process.
inline const RoomSequence& roomPath(const std::string& path, int count, int rendered = -1) {
    static const FreeImageUser library;
    static std::map<std::string, RoomSequence> cache;
    const std::string key = path + std::to_string(count) + "/" + std::to_string(rendered < 0 ? count : rendered);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, roomSequence(path, count, rendered)).first;
    return it->second;
}

inline norvaso::sdk::ColorCameraFrameMetadata roomMetadata() {
    return {60.0f, norvaso::sdk::Size<int>(640, 480), norvaso::sdk::CameraPosition::Back,
            norvaso::sdk::ColorSpace::YUV_420_NV21, 1};
}

// Frame `i` as a tracker gets it: features, camera, time stamp, no pose. The features of each
// frame are detected once per process; every call gives a new key frame with its own record and
// feature records (matching marks features as used).
inline KeyFrame trackerFrame(const RoomSequence& room, int i, long long stamp, int features = 500) {
    static std::mutex mutex;  // stress tests make frames on two threads
    static std::map<std::tuple<const RoomSequence*, int, int>, KeyFrame> detected;
    const std::lock_guard<std::mutex> lock(mutex);
    auto it = detected.find({&room, i, features});
    if (it == detected.end()) it = detected.emplace(std::make_tuple(&room, i, features), roomKeyFrame(room, i, features)).first;
    return trackerCopy(it->second, stamp);
}

// A two-view map of frames a and b at their true poses, and the result that starts a tracker
// from it (the tracker's start pose is b's).
inline InitResult twoViewStart(Map& map, const RoomSequence& room, int a, int b, int features = 1000) {
    KeyFrame ka = roomKeyFrame(room, a, features), kb = roomKeyFrame(room, b, features);
    buildTwoViewMap(map, room.camera, ka, kb);
    InitResult result;
    result.type = 0;
    result.keyFrame = std::make_shared<KeyFrame>(ka);
    result.secondKeyFrame = std::make_shared<KeyFrame>(kb);
    result.pose = room.poses[b];
    return result;
}

// Distance between the camera centres of two camera-from-world poses.
inline double centreError(const TooN::SE3<float>& a, const TooN::SE3<float>& b) {
    const TooN::Vector<3, float> ca = -(a.get_rotation().inverse() * a.get_translation());
    const TooN::Vector<3, float> cb = -(b.get_rotation().inverse() * b.get_translation());
    const TooN::Vector<3, float> d = ca - cb;
    return std::sqrt(static_cast<double>(d * d));
}

// Angle between the rotations of two poses, degrees.
inline double rotationErrorDegrees(const TooN::SE3<float>& a, const TooN::SE3<float>& b) {
    const TooN::Vector<3, float> w = (a.get_rotation() * b.get_rotation().inverse()).ln();
    return std::sqrt(static_cast<double>(w * w)) * 180.0 / M_PI;
}

// The median distance in pixels between the projections of the map's points through `pose` and
// through the true pose `truth`, over the points in front of the true camera that it sees inside
// its picture; infinity when it sees none.
inline double medianPixelError(const Map& map, const CameraModel_<float>& camera, const TooN::SE3<float>& pose,
                               const TooN::SE3<float>& truth) {
    const auto project = [&](const TooN::SE3<float>& p, const TooN::Vector<3, float>& x, TooN::Vector<2, float>& out) {
        const TooN::Vector<3, float> c = p * x;
        if (!(c[2] > 1e-3f)) return false;
        out = TooN::makeVector(camera.focalLength[0] * c[0] / c[2] + camera.projCenter[0],
                               camera.focalLength[1] * c[1] / c[2] + camera.projCenter[1]);
        return true;
    };
    std::vector<double> errors;
    const MapReader reader(map);
    for (const MapPoint& point : reader.getPoints()) {
        if (point.get() == nullptr) continue;
        TooN::Vector<2, float> a, b;
        if (!project(truth, point.getWorldPos(), b) || b[0] < 0 || b[1] < 0 || b[0] >= camera.cameraWidth ||
            b[1] >= camera.cameraHeight)
            continue;
        if (!project(pose, point.getWorldPos(), a)) {
            errors.push_back(std::numeric_limits<double>::infinity());
            continue;
        }
        const TooN::Vector<2, float> d = a - b;
        errors.push_back(std::sqrt(static_cast<double>(d * d)));
    }
    if (errors.empty()) return std::numeric_limits<double>::infinity();
    std::nth_element(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(errors.size() / 2), errors.end());
    return errors[errors.size() / 2];
}

}  // namespace ostrel::testing
