#pragma once

// Test and benchmark support: a camera looking at a cloud of points 4 to 8 units away, each
// found where the true pose projects it plus Gaussian pixel noise, and a share of outliers
// found a fixed distance away in a random direction.

#include <TooN/se3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "vision/compute/camera/camera_model.h"
#include "vision/slam/estimator_point.h"
#include "vision/slam/pose_projection.h"

namespace ostrel::testing {

inline constexpr float kSceneDepth = 6.0f;  // mean depth of the points

// 640 x 480, focal length 500, with a mild lens of the given model.
inline CameraModel_<float> makeSceneCamera(DistortionMode mode = DistortionMode::RadialTangential) {
    CameraModel_<float> camera;
    std::vector<float> params{500.0f, 510.0f, 322.0f, 238.0f};
    switch (mode) {
        case DistortionMode::Equidistant: params.insert(params.end(), {0.05f, -0.01f, 0.002f, 0.0f}); break;
        case DistortionMode::RadialTangential: params.insert(params.end(), {-0.12f, 0.03f, 0.001f, -0.002f}); break;
        case DistortionMode::Atan: params.push_back(0.9f); break;
        default: break;
    }
    camera.setupCameraWithParams(640, 480, params, mode);
    return camera;
}

struct PoseScene {
    CameraModel_<float> camera = makeSceneCamera();
    TooN::SE3<float> truePose{TooN::SO3<float>(TooN::makeVector(0.1f, -0.2f, 0.15f)),
                              TooN::makeVector(0.3f, -0.1f, 0.5f)};
    std::vector<std::shared_ptr<EstimatorPoint>> points;  // all found
    std::vector<bool> outlier;

    std::vector<EstimatorPoint*> pointers() const {
        std::vector<EstimatorPoint*> list;
        for (const auto& point : points) list.push_back(point.get());
        return list;
    }
};

inline PoseScene makePoseScene(int count, float outlierShare, float noise, float outlierDistance,
                               std::uint32_t seed) {
    PoseScene scene;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> gaussian(0.0f, noise);
    const auto outliers = static_cast<std::size_t>(std::lround(outlierShare * static_cast<float>(count)));
    scene.outlier.assign(static_cast<std::size_t>(count), false);
    std::fill_n(scene.outlier.begin(), std::min(outliers, scene.outlier.size()), true);
    std::shuffle(scene.outlier.begin(), scene.outlier.end(), random);
    const TooN::SE3<float> worldFromCamera = scene.truePose.inverse();
    for (int i = 0; i < count; ++i) {
        // A pixel away from the border and a depth, back through the lens into the world.
        const TooN::Vector<2, float> pixel = TooN::makeVector(40.0f + 560.0f * unit(random), 40.0f + 400.0f * unit(random));
        TooN::Vector<2, float> normalised;
        scene.camera.unprojectPt(pixel, normalised);
        const float depth = kSceneDepth - 2.0f + 4.0f * unit(random);
        auto point = std::make_shared<EstimatorPoint>();
        point->worldPos = worldFromCamera * (depth * TooN::makeVector(normalised[0], normalised[1], 1.0f));
        TooN::Vector<2, float> seen = TooN::Zeros;
        projectWorldPoint(scene.camera, scene.truePose, point->worldPos, seen, nullptr);
        if (scene.outlier[static_cast<std::size_t>(i)]) {
            const float angle = 6.2831853f * unit(random);
            seen += outlierDistance * TooN::makeVector(std::cos(angle), std::sin(angle));
        } else {
            seen += TooN::makeVector(gaussian(random), gaussian(random));
        }
        point->pixFound = seen;
        point->found = true;
        scene.points.push_back(point);
    }
    return scene;
}

// The pose moved by `translation` along a fixed direction and turned by `angle` radians.
inline TooN::SE3<float> perturbedPose(const TooN::SE3<float>& pose, float translation, float angle) {
    const TooN::Vector<3, float> direction = TooN::makeVector(0.6f, -0.48f, 0.64f);
    const TooN::Vector<3, float> axis = TooN::makeVector(-0.36f, 0.8f, 0.48f);
    return TooN::SE3<float>(TooN::SO3<float>(angle * axis), translation * direction) * pose;
}

// How far apart two camera-from-world poses are, as a length: the larger of the distance of
// their camera centres and their rotation angle times the scene depth.
inline float poseDistance(const TooN::SE3<float>& a, const TooN::SE3<float>& b) {
    const TooN::Vector<3, float> centreA = a.inverse().get_translation();
    const TooN::Vector<3, float> centreB = b.inverse().get_translation();
    const float angle = TooN::norm((a.get_rotation() * b.get_rotation().inverse()).ln());
    return std::max(TooN::norm(centreA - centreB), angle * kSceneDepth);
}

}  // namespace ostrel::testing
