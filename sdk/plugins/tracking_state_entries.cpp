#include "sdk/plugins/tracking_state_entries.h"

#include <cmath>

#include "sdk/plugins/rendering_matrices.h"
#include "vision/base/geometry_casts.h"
#include "vision/imagetracking/target_state.h"
#include "vision/mapping/plane.h"

namespace norvaso::universal_sdk {

namespace {

constexpr float kIdentityTolerance = 0.0001f;

bool isIdentityWithinTolerance(const sdk::Matrix4& m) {
    for (int i = 0; i < 16; ++i) {
        const float identity = (i % 5 == 0) ? 1.0f : 0.0f;
        // Written so that a NaN element fails the test.
        if (!(std::fabs(m[i] - identity) <= kIdentityTolerance)) return false;
    }
    return true;
}

sdk::Unit<int>::Millimeter circumference(double ratio, int targetWidth) {
    return sdk::Unit<int>::Millimeter(
        ostrel::saturatingTrunc(ratio * static_cast<double>(targetWidth)));
}

std::int32_t planeTypeOf(std::uint8_t enginePlaneClass) {
    switch (enginePlaneClass) {
        case ostrel::PlaneTypeHorizontalUpward:
            return 0;
        case ostrel::PlaneTypeHorizontalDownward:
            return 1;
        case ostrel::PlaneTypeVertical:
            return 2;
        case ostrel::PlaneTypeArbitrary:
            return 3;
        default:
            return 0;
    }
}

// [R t; 0 0 0 1] of a plane, R its column-major 3 x 3 rotation and t its position.
sdk::Matrix4 planePose(const ostrel::Plane& plane) {
    const auto& r = plane.rotation;
    const auto& t = plane.position;
    return sdk::Matrix4(r[0], r[1], r[2], 0.0f, r[3], r[4], r[5], 0.0f, r[6], r[7], r[8], 0.0f,
                        t[0], t[1], t[2], 1.0f);
}

}  // namespace

CommonProperties::CommonProperties(const ostrel::TargetState& state) {
    const sdk::Matrix4 pose(state.targetMatrix.data());
    const sdk::Matrix4 view(state.cameraMatrix.data());
    const FixedRotations& r = fixedRotations();
    if (isIdentityWithinTolerance(view)) {
        modelMatrix = r.x180 * pose * r.x90;
        viewMatrix = view;
        return;
    }
    sdk::Matrix4 inverseView = view;
    inverseView.invert();
    viewMatrix = r.xMinus90TimesZMinus90 * inverseView * r.x180;
    viewMatrix.invert();
    modelMatrix = r.yMinus90TimesXMinus90 * pose * r.x90;
}

TargetProperties::TargetProperties(std::int64_t id, const ostrel::TargetState& state)
    : datasetId(id),
      targetName(state.targetName),
      depthFactor(state.scale),
      extended(state.extended),
      extendedTrackingQuality(state.quality) {}

ImageTargetState::ImageTargetState(std::int64_t datasetId, const ostrel::TargetState& state,
                                   sdk::Rectangle<int> areaInCameraFrame)
    : CommonProperties(state),
      TargetProperties(datasetId, state),
      uniqueId(state.serialNumber),
      targetSize(state.targetWidth, state.targetHeight),
      physicalTargetHeight(state.physicalHeight),
      targetAreaInCameraFrame(areaInCameraFrame),
      imageTargetType(state.targetType == 0 || state.targetType == 1 ? state.targetType : 0),
      circumferenceBase(circumference(state.baseCircumference, state.targetWidth)),
      circumferenceTop(circumference(state.topCircumference, state.targetWidth)) {}

ObjectTargetState::ObjectTargetState(std::int64_t datasetId, const ostrel::TargetState& state)
    : CommonProperties(state),
      TargetProperties(datasetId, state),
      uniqueId(state.serialNumber),
      tracking(state.isTracked),
      objectBounds{state.boundingBox[0][0], state.boundingBox[0][1], state.boundingBox[0][2],
                   state.boundingBox[1][0], state.boundingBox[1][1], state.boundingBox[1][2]} {}

InstantTargetState::InstantTargetState(const ostrel::TargetState& state)
    : CommonProperties(state), tracking(state.isTracked) {}

PlaneState::PlaneState(const ostrel::Plane& plane, const InstantTargetState& target)
    : CommonProperties(
          target.modelMatrix * fixedRotations().xMinus90 * planePose(plane) * fixedRotations().x90,
          target.viewMatrix),
      uniqueId(plane.id),
      planeType(planeTypeOf(plane.type)),
      confidence(plane.confidence),
      extentX(plane.extentX),
      extentY{-plane.extentY[1], -plane.extentY[0]} {
    convexHull.reserve(plane.convexHull.size());
    for (const auto& point : plane.convexHull) convexHull.emplace_back(point[0], -point[1]);
}

}  // namespace norvaso::universal_sdk
