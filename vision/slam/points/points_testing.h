#pragma once

// Fixtures of the tracking-point tests: a 640 x 480 camera, key frames at chosen poses, map
// points placed where a pose sees them at a chosen pixel, and tracking points over them.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <memory>
#include <vector>

#include "vision/compute/camera/camera_model.h"
#include "vision/map/container/map.h"
#include "vision/map/key_frame.h"
#include "vision/map/map_point.h"
#include "vision/map/measurement.h"
#include "vision/map/sd_tracking_point.h"

namespace ostrel::testing {

inline CameraModel_<float> camera(int width = 640, int height = 480) {
    CameraModel_<float> c;
    c.setupCameraFOV(width, height, 60.0f);
    return c;
}

// The camera-from-world pose of a camera at `centre` turned by the rotation vector `rotation`
// (camera from world).
inline TooN::SE3<float> poseAt(const TooN::Vector<3, float>& centre,
                               const TooN::Vector<3, float>& rotation = TooN::Zeros) {
    const TooN::SO3<float> R(rotation);
    return TooN::SE3<float>(R, -(R * centre));
}

inline KeyFrame keyFrameAt(const TooN::SE3<float>& camFromWorld, const CameraModel_<float>& model = camera()) {
    KeyFrame frame;
    frame.setCamFromWorld(camFromWorld);
    frame.setCameraModel(model);
    return frame;
}

// The world point that `pose` sees at pixel (u, v), `depth` in front of the camera (no lens
// distortion).
inline TooN::Vector<3, float> seenAt(const CameraModel_<float>& model, const TooN::SE3<float>& pose, float u, float v,
                                     float depth) {
    const TooN::Vector<3, float> inCamera =
        TooN::makeVector((u - model.projCenter[0]) / model.focalLength[0] * depth,
                         (v - model.projCenter[1]) / model.focalLength[1] * depth, depth);
    return pose.inverse() * inCamera;
}

inline Measurement measurement(int level, unsigned char fill = 7, float orientation = 0.0f) {
    Measurement m;
    m.level = level;
    m.desc = std::vector<unsigned char>(32, fill);
    m.orientation = orientation;
    return m;
}

// Tracking points over map points that the fixture keeps alive (a tracking point only refers to
// its map point weakly).
struct PointField {
    std::vector<MapPoint> mapPoints;
    std::vector<std::shared_ptr<SDTrackingPoint>> points;

    // A point seen by `pose` at (u, v) at `depth`, tracked on `level`, with one measured
    // descriptor from the pose's own camera (so it passes the view-angle test there), projected
    // from `pose` as a selection would.
    std::shared_ptr<SDTrackingPoint> add(const CameraModel_<float>& model, const TooN::SE3<float>& pose, float u, float v,
                                         int level, float depth = 2.0f) {
        MapPoint mapPoint;
        mapPoint.setWorldPos(seenAt(model, pose, u, v, depth));
        mapPoints.push_back(mapPoint);
        auto p = std::make_shared<SDTrackingPoint>(mapPoint);
        p->worldPos = mapPoint.getWorldPos();
        p->sceneLevel = level;
        DescriptorWithWorldPos measured;
        measured.worldPos = -(pose.get_rotation().inverse() * pose.get_translation());
        p->addMeasDescriptor(measured);
        p->projectPoint(pose, model);
        points.push_back(p);
        return p;
    }
};

}  // namespace ostrel::testing
