#pragma once

// A synthetic object for the residual terms and the pose optimiser: a box of 20 x 15 x 10 cm,
// half a metre in front of a 640 x 480 pinhole camera, seen as its twelve edges (drawn into a
// match image at the true pose) and as feature points on its faces (found at their true
// projections).

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "vision/compute/camera/camera_model.h"
#include "vision/map/sd_tracking_point.h"
#include "vision/objecttracking/edge_extractor.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/gradient_match_image.h"

namespace ostrel::testing {

inline CameraModel_<float> boxCamera() {
    CameraModel_<float> camera;
    camera.setupCameraWithParams(640, 480, {500.0f, 500.0f, 320.0f, 240.0f}, DistortionMode::None);
    camera.angle = 65.0f;
    return camera;
}

// The true camera-from-object pose: the box turned so that three faces show.
inline TooN::SE3<float> boxPose() {
    return TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(0.45f, -0.6f, 0.1f)), TooN::makeVector(0.01f, -0.02f, 0.55f));
}

// `pose` turned by `degrees` about a fixed skew axis and moved by `metres` along another.
inline TooN::SE3<float> perturbed(const TooN::SE3<float>& pose, float degrees, float metres) {
    const TooN::Vector<3, float> axis = TooN::unit(TooN::makeVector(1.0f, -2.0f, 0.5f));
    const TooN::Vector<3, float> shift = TooN::unit(TooN::makeVector(-1.0f, 0.5f, 1.0f));
    const TooN::SO3<float> turn(static_cast<float>(degrees * M_PI / 180.0) * axis);
    return TooN::SE3<float>(turn * pose.get_rotation(), pose.get_translation() + metres * shift);
}

struct BoxEdge {
    TooN::Vector<3, float> from, to;
};

inline std::vector<BoxEdge> boxEdges() {
    const TooN::Vector<3, float> h = TooN::makeVector(0.1f, 0.075f, 0.05f);
    std::vector<TooN::Vector<3, float>> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back(TooN::makeVector((i & 1) ? h[0] : -h[0], (i & 2) ? h[1] : -h[1], (i & 4) ? h[2] : -h[2]));
    std::vector<BoxEdge> edges;
    for (int a = 0; a < 8; ++a)
        for (int bit : {1, 2, 4})
            if (!(a & bit)) edges.push_back({corners[a], corners[a | bit]});
    return edges;
}

inline TooN::Vector<2, float> projected(const CameraModel_<float>& camera, const TooN::SE3<float>& pose,
                                        const TooN::Vector<3, float>& point) {
    const TooN::Vector<3, float> p = pose * point;
    TooN::Vector<2, float> pixel;
    camera.projectPt(TooN::makeVector(p[0] / p[2], p[1] / p[2]), pixel);
    return pixel;
}

// Edge points every `spacing` metres along the box's edges, clear of the corners (168 at 1 cm).
inline std::vector<std::shared_ptr<EdgeTrackingPoint>> boxEdgePoints(float spacing = 0.01f) {
    std::vector<std::shared_ptr<EdgeTrackingPoint>> points;
    for (const BoxEdge& edge : boxEdges()) {
        const TooN::Vector<3, float> d = edge.to - edge.from;
        const float length = std::sqrt(d * d);
        const int count = static_cast<int>(length / spacing);
        for (int i = 1; i < count; ++i) {
            auto point = std::make_shared<EdgeTrackingPoint>();
            point->worldPos = edge.from + (static_cast<float>(i) / static_cast<float>(count)) * d;
            point->worldLineDirection = 0.01f * TooN::unit(d);
            point->score = 1.0f;
            points.push_back(point);
        }
    }
    return points;
}

// The segments at `pose`, drawn one pixel wide with the unit normal of their projection, on a
// 640 x 480 level and its 160 x 120 max-pooled copy.
inline GradientMatchImage edgeImage(const CameraModel_<float>& camera, const TooN::SE3<float>& pose,
                                    const std::vector<BoxEdge>& segments) {
    GradientMatchImage image({{640, 480}, {160, 120}});
    GradientMatchImage::LevelData& fine = image.levels[0];
    for (const BoxEdge& edge : segments) {
        const TooN::Vector<2, float> a = projected(camera, pose, edge.from), b = projected(camera, pose, edge.to);
        const TooN::Vector<2, float> ab = b - a;
        if (!(ab * ab > 0.0f)) continue;
        const TooN::Vector<2, float> d = TooN::unit(ab);
        for (int i = 0; i <= 2000; ++i) {
            const TooN::Vector<3, float> point = edge.from + (static_cast<float>(i) / 2000.0f) * (edge.to - edge.from);
            const TooN::Vector<2, float> pixel = projected(camera, pose, point);
            const int x = static_cast<int>(std::lround(pixel[0])), y = static_cast<int>(std::lround(pixel[1]));
            if (x < 0 || y < 0 || x >= 640 || y >= 480) continue;
            *fine.magnitude.ptr(x, y) = 200.0f;
            *fine.normalX.ptr(x, y) = d[1];
            *fine.normalY.ptr(x, y) = -d[0];
        }
    }
    EdgeExtractor::makeMaxpoolLevel(image.levels[0], image.levels[1]);
    return image;
}

// The box's edges at `pose`.
inline GradientMatchImage boxEdgeImage(const CameraModel_<float>& camera, const TooN::SE3<float>& pose) {
    return edgeImage(camera, pose, boxEdges());
}

// `count` feature points on the box's faces, found at their projections at `pose` plus Gaussian
// noise of `noise` pixels, on levels 0 to 3 in turn.
inline std::vector<std::shared_ptr<SDTrackingPoint>> boxFeatures(const CameraModel_<float>& camera,
                                                                 const TooN::SE3<float>& pose, int count, float noise,
                                                                 unsigned seed = 7) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    const TooN::Vector<3, float> h = TooN::makeVector(0.1f, 0.075f, 0.05f);
    std::vector<std::shared_ptr<SDTrackingPoint>> features;
    for (int i = 0; i < count; ++i) {
        TooN::Vector<3, float> p = TooN::makeVector(unit(random) * h[0], unit(random) * h[1], unit(random) * h[2]);
        const int axis = i % 3;
        p[axis] = (i / 3) % 2 ? h[axis] : -h[axis];
        auto feature = std::make_shared<SDTrackingPoint>();
        feature->worldPos = p;
        feature->sceneLevel = i % 4;
        feature->found = true;
        feature->pixFound = projected(camera, pose, p) + noise * TooN::makeVector(gauss(random), gauss(random));
        features.push_back(feature);
    }
    return features;
}

}  // namespace ostrel::testing
