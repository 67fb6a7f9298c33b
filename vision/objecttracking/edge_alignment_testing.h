#pragma once

// A synthetic scene for the edge bundle alignment: a box of 20 x 15 x 10 cm with a known object
// pose and scale, seen by three key frames (640 x 480 pinhole cameras half a metre away from
// different sides), each holding edge points on the box's twelve edges matched at their true
// projections with the true image-edge normal.

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include "vision/compute/camera/camera_model.h"
#include "vision/objecttracking/edge_bundle_alignment.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/pose_sampler.h"

namespace ostrel::testing {

struct AlignmentScene {
    CameraModel_<float> camera;
    TooN::SE3<float> objectPose;  // the truth
    double scale = 1.0;           // the truth
    std::map<int, TooN::SE3<float>> keyFramePoses;  // as registered (translations unscaled)
    EdgeBundleAlignment::EdgePointsPerKeyFrame points;

    void registerAll(EdgeBundleAlignment& alignment) const {
        for (const auto& [id, pose] : keyFramePoses) alignment.registerKeyFrame(id, camera, pose);
    }
};

inline CameraModel_<float> alignmentCamera() {
    CameraModel_<float> camera;
    camera.setupCameraWithParams(640, 480, {500.0f, 500.0f, 320.0f, 240.0f}, DistortionMode::None);
    return camera;
}

// The camera point of model point x under the alignment's model: Rk (R x + s t) + s tk.
inline TooN::Vector<3, float> alignedCameraPoint(const TooN::SE3<float>& object, double scale,
                                                 const TooN::SE3<float>& keyFrame, const TooN::Vector<3, float>& x) {
    const float s = static_cast<float>(scale);
    return keyFrame.get_rotation() * (object.get_rotation() * x + s * object.get_translation()) +
           s * keyFrame.get_translation();
}

inline TooN::Vector<2, float> alignedPixel(const CameraModel_<float>& camera, const TooN::Vector<3, float>& p) {
    float u = 0.0f, v = 0.0f;
    camera.project(p[0], p[1], p[2], u, v);
    return TooN::makeVector(u, v);
}

// The start of an alignment: the true object pose turned by 2 degrees and moved by 1.5 cm.
inline TooN::SE3<float> alignmentStart(const TooN::SE3<float>& truth) {
    const TooN::SO3<float> turn(static_cast<float>(2.0 * M_PI / 180.0) * TooN::unit(TooN::makeVector(1.0f, -2.0f, 0.5f)));
    return TooN::SE3<float>(turn * truth.get_rotation(),
                            truth.get_translation() + 0.015f * TooN::unit(TooN::makeVector(-1.0f, 0.5f, 1.0f)));
}

// The scene of a model: the model's edge points (worldPos, worldLineDirection) of radius `radius`
// about its origin, seen by all three key frames at their true projections. The key frames stand
// about 3.5 radii from the object.
inline AlignmentScene makeAlignmentSceneOf(const std::vector<std::shared_ptr<EdgeTrackingPoint>>& model, float radius) {
    AlignmentScene scene;
    scene.camera = alignmentCamera();
    scene.objectPose = TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(0.2f, -0.1f, 0.3f)),
                                        radius * TooN::makeVector(0.13f, -0.07f, 0.2f));
    scene.scale = 1.5;
    const TooN::Vector<3, float> target = static_cast<float>(scene.scale) * scene.objectPose.get_translation();
    const PoseSampler upright;
    const TooN::Vector<3, float> sides[3] = {TooN::makeVector(3.3f, 0.0f, 1.0f), TooN::makeVector(-0.7f, 3.0f, 1.3f),
                                             TooN::makeVector(-2.0f, -2.3f, 1.7f)};
    for (int id = 0; id < 3; ++id) {
        const TooN::SE3<float> scaled =
            upright.calcUpwardPoseFromCamPosAndDirection(target + radius * sides[id], target);
        scene.keyFramePoses[id] =
            TooN::SE3<float>(scaled.get_rotation(), scaled.get_translation() / static_cast<float>(scene.scale));
    }
    for (const auto& [id, keyFrame] : scene.keyFramePoses) {
        auto& list = scene.points[id];
        for (const auto& source : model) {
            auto point = std::make_shared<EdgeTrackingPoint>();
            point->worldPos = source->worldPos;
            point->worldLineDirection = 0.3f * radius * TooN::unit(source->worldLineDirection);
            const TooN::Vector<2, float> u1 =
                alignedPixel(scene.camera, alignedCameraPoint(scene.objectPose, scene.scale, keyFrame, point->worldPos));
            const TooN::Vector<2, float> u2 = alignedPixel(
                scene.camera,
                alignedCameraPoint(scene.objectPose, scene.scale, keyFrame, point->worldPos + point->worldLineDirection));
            const TooN::Vector<2, float> d = u2 - u1;
            if (!(d * d > 1.0f)) continue;  // seen end-on: no image edge to match
            point->pixFound = u1;
            point->matchedGradientNormal = TooN::unit(TooN::makeVector(d[1], -d[0]));
            list.push_back(point);
        }
    }
    return scene;
}

// pointsPerKeyFrame points spread evenly over the twelve edges of a box of 20 x 15 x 10 cm.
inline AlignmentScene makeAlignmentScene(int pointsPerKeyFrame) {
    const TooN::Vector<3, float> h = TooN::makeVector(0.1f, 0.075f, 0.05f);
    std::vector<std::pair<TooN::Vector<3, float>, TooN::Vector<3, float>>> edges;
    for (int a = 0; a < 8; ++a) {
        const TooN::Vector<3, float> from =
            TooN::makeVector((a & 1) ? h[0] : -h[0], (a & 2) ? h[1] : -h[1], (a & 4) ? h[2] : -h[2]);
        for (int axis = 0; axis < 3; ++axis) {
            if (a & (1 << axis)) continue;
            TooN::Vector<3, float> to = from;
            to[axis] = h[axis];
            edges.emplace_back(from, to);
        }
    }
    std::vector<std::shared_ptr<EdgeTrackingPoint>> model;
    const float perEdge = std::ceil(static_cast<float>(pointsPerKeyFrame) / static_cast<float>(edges.size()));
    for (int i = 0; i < pointsPerKeyFrame; ++i) {
        const auto& [from, to] = edges[static_cast<std::size_t>(i) % edges.size()];
        const float along = (static_cast<float>(i / static_cast<int>(edges.size())) + 0.5f) / perEdge;
        auto point = std::make_shared<EdgeTrackingPoint>();
        point->worldPos = from + along * (to - from);
        point->worldLineDirection = to - from;
        model.push_back(point);
    }
    return makeAlignmentSceneOf(model, 0.15f);
}

}  // namespace ostrel::testing
