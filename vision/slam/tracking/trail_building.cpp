#include "vision/slam/tracking/trail_building.h"

#include <cmath>
#include <cstring>

namespace ostrel {

namespace {

Point2d_<int> truncated(const TooN::Vector<2, float>& p) {
    return {static_cast<int>(p[0]), static_cast<int>(p[1])};
}

Point2d_<float> unprojected(const KeyFrameData& frame, const Point2d_<int>& p) {
    TooN::Vector<2, float> normalised;
    frame.cameraModel.unprojectPt(TooN::makeVector(static_cast<float>(p.x), static_cast<float>(p.y)), normalised);
    return {normalised[0], normalised[1]};
}

}  // namespace

std::shared_ptr<KeyFrame> ownKeyFrame(const KeyFrame& frame) {
    auto own = std::make_shared<KeyFrame>();
    *own << frame;
    for (auto& feature : (*own)->featurePoints)
        if (feature) feature = std::make_shared<FeaturePoint>(*feature);
    return own;
}

std::vector<unsigned char> descriptorRow(const KeyFrameData& frame, int index) {
    const Layer<unsigned char>& d = frame.descriptors;
    if (d.data == nullptr || index < 0 || index >= d.height || d.width <= 0) return {};
    const std::ptrdiff_t stride = std::ptrdiff_t{d.stride} * d.channels;
    const unsigned char* row = d.data + stride * index;
    return std::vector<unsigned char>(row, row + d.width);
}

SlamTrail startTrail(const KeyFrameData& frame, int index) {
    const InterestPoint& point = frame.interestPoints[static_cast<std::size_t>(index)];
    SlamTrail trail;
    trail.firstPixel = truncated(point.coordsPixel);
    trail.firstNormalized = unprojected(frame, trail.firstPixel);
    trail.firstLevel = point.level;
    trail.firstIndex = index;
    trail.descriptor = descriptorRow(frame, index);
    trail.active = false;
    return trail;
}

void matchTrail(SlamTrail& trail, const KeyFrameData& frame, int index, int distance) {
    const InterestPoint& point = frame.interestPoints[static_cast<std::size_t>(index)];
    trail.active = true;
    trail.currentIndex = index;
    trail.matchLevel = trail.currentLevel = point.level;
    trail.currentPixel = truncated(point.coordsPixel);
    trail.currentNormalized = unprojected(frame, trail.currentPixel);
    trail.descriptor = descriptorRow(frame, index);
    trail.angle = point.angle;
    trail.response = point.response;
    trail.matchDistance = distance;
}

std::vector<std::shared_ptr<SlamTrail>> placeOnPlane(const KeyFrameData& frame, const TooN::SE3<float>& camFromWorld,
                                                     float planeZ, float maxDistance,
                                                     const std::function<bool(float, float)>& inside) {
    const TooN::SO3<float> worldFromCamera = camFromWorld.get_rotation().inverse();
    const TooN::Vector<3, float> centre = -(worldFromCamera * camFromWorld.get_translation());
    std::vector<std::shared_ptr<SlamTrail>> trails;
    for (std::size_t i = 0; i < frame.interestPoints.size(); ++i) {
        TooN::Vector<2, float> n;
        if (!frame.cameraModel.unprojectPt(frame.interestPoints[i].coordsPixel, n)) continue;
        const TooN::Vector<3, float> ray = worldFromCamera * TooN::makeVector(n[0], n[1], 1.0f);
        if (std::fabs(ray[2]) < 1e-6f) continue;  // parallel to the plane
        const float s = (planeZ - centre[2]) / ray[2];
        if (!(s > 0.0f) || !std::isfinite(s)) continue;  // behind the camera
        const TooN::Vector<3, float> hit = centre + s * ray;
        const TooN::Vector<3, float> offset = hit - centre;
        if (!(std::sqrt(offset * offset) <= maxDistance)) continue;
        if (inside && !inside(hit[0], hit[1])) continue;
        auto trail = std::make_shared<SlamTrail>(startTrail(frame, static_cast<int>(i)));
        trail->worldPoint = TooN::makeVector(hit[0], hit[1], planeZ);
        trails.push_back(std::move(trail));
    }
    return trails;
}

}  // namespace ostrel
