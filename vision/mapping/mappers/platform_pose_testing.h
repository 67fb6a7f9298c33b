#pragma once

// The POV-Ray room (testdata/slam) as a platform-pose source: frames made into key frames with
// the true camera poses handed in as external poses at a platform scale, and the accuracy of map
// points against the truth at that scale.

#include <gtest/gtest.h>

#include <TooN/se3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "vision/base/free_image_test_user.h"
#include "vision/map/container/map.h"
#include "vision/mapping/mappers/point_triangulation.h"
#include "vision/slam/points/room_testing.h"

namespace ostrel::testing {

// Rendered once per build; loaded once per process.
inline const RoomSequence& platformRoom(const std::string& path, int count) {
    static const FreeImageUser library;
    static std::mutex mutex;
    static std::map<std::string, RoomSequence> cache;
    const std::lock_guard<std::mutex> lock(mutex);
    const std::string key = path + std::to_string(count);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, roomSequence(path, count)).first;
    return it->second;
}

// A camera-from-world pose of the room's world in a platform world `scale` times larger.
inline TooN::SE3<float> atPlatformScale(const TooN::SE3<float>& pose, float scale) {
    return TooN::SE3<float>(pose.get_rotation(), pose.get_translation() * scale);
}

// Frame `i` as the engine hands it over with a platform pose: features, camera, an identity
// camera-from-world pose and the true pose at `scale` (times `noise`, applied on the left, when
// given) as the external pose. The features of each frame are detected once per process; every
// call gives a new key frame with its own record and feature records.
inline KeyFrame platformFrame(const RoomSequence& room, int i, float scale, const TooN::SE3<float>& noise = {},
                              int features = 1000) {
    static std::mutex mutex;
    static std::map<std::tuple<const RoomSequence*, int, int>, KeyFrame> detected;
    const std::lock_guard<std::mutex> lock(mutex);
    auto it = detected.find({&room, i, features});
    if (it == detected.end()) it = detected.emplace(std::make_tuple(&room, i, features), roomKeyFrame(room, i, features)).first;
    KeyFrame frame;
    frame << it->second;
    for (auto& feature : frame->featurePoints) feature = std::make_shared<FeaturePoint>(*feature);
    frame.setCamFromWorld(TooN::SE3<float>());
    frame.setExternalPose(noise * atPlatformScale(room.poses[static_cast<std::size_t>(i)], scale));
    return frame;
}

struct PointAccuracy {
    int checked = 0;  // points measured by two key frames of known frames
    int within = 0;   // of them, within the tolerance of their depth
};

// Each point measured in at least two key frames whose frame index `frameOf` knows (and seen
// under at least `minParallax` degrees), against the triangulation of its pair of measurements
// seen under the widest angle, with the true cameras at `scale`: within `tolerance` times its
// depth in the first of them.
inline PointAccuracy platformPointAccuracy(const Map& map, const RoomSequence& room,
                                           const std::map<const KeyFrameData*, int>& frameOf, float scale,
                                           double tolerance = 0.01, float minParallax = 0.0f) {
    PointAccuracy accuracy;
    for (const MapPoint& point : map.points) {
        if (point.get() == nullptr || point->bad || !map.hasMapPoint(point)) continue;
        if (point->maxParallax < minParallax) continue;
        const auto& measured = map.getMeasurements(point);
        const auto& w = point.getWorldPos();
        const TooN::Vector<3, double> estimate = TooN::makeVector(double{w[0]}, double{w[1]}, double{w[2]});
        // The truth from the pair that sees the point under the widest angle.
        std::optional<TooN::Vector<3, double>> truth;
        TooN::SE3<float> A;
        double widest = -1.0;
        for (auto a = measured.begin(); a != measured.end(); ++a) {
            for (auto b = std::next(a); b != measured.end(); ++b) {
                const auto ia = frameOf.find(a->first.get()), ib = frameOf.find(b->first.get());
                if (ia == frameOf.end() || ib == frameOf.end()) continue;
                const TooN::SE3<float> poseA = atPlatformScale(room.poses[static_cast<std::size_t>(ia->second)], scale);
                const TooN::SE3<float> poseB = atPlatformScale(room.poses[static_cast<std::size_t>(ib->second)], scale);
                const double angle = parallaxDegrees(poseA, poseB, estimate);
                if (angle <= widest) continue;
                const auto X = triangulateMidpoint(room.camera, poseA, a->second.rootPos, room.camera, poseB,
                                                   b->second.rootPos);
                if (!X) continue;
                widest = angle;
                truth = X;
                A = poseA;
            }
        }
        if (!truth) continue;
        const TooN::Vector<3, double> error = *truth - estimate;
        const TooN::Vector<3, float> inCamera =
            A * TooN::makeVector(static_cast<float>((*truth)[0]), static_cast<float>((*truth)[1]),
                                 static_cast<float>((*truth)[2]));
        ++accuracy.checked;
        accuracy.within += std::sqrt(error * error) <= tolerance * inCamera[2] ? 1 : 0;
    }
    return accuracy;
}

}  // namespace ostrel::testing
