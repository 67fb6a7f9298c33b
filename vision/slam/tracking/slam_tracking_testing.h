#pragma once

// The descriptor SLAM tracker on the POV-Ray room (testdata/slam): frames made into key frames
// the way the engine hands them to a tracker (ORB features, no pose), and a two-view start from
// the true poses of two frames.

#include <gtest/gtest.h>

#include <TooN/se3.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "sdk/foundation/camera_frame.h"
#include "vision/base/free_image_test_user.h"
#include "vision/map/container/map.h"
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

}  // namespace ostrel::testing
