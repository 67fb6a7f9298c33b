#include "sdk/plugins/plane_internal.h"

namespace norvaso::universal_sdk {

PlaneInternal::PlaneInternal(const PlaneState& state,
                             sdk::CameraRenderingParameters renderingParameters)
    : InstantLocation(state, renderingParameters),
      uniqueId_(static_cast<std::int64_t>(state.uniqueId)),
      planeType_(state.planeType),
      confidence_(state.confidence),
      extentX_(state.extentX),
      extentY_(state.extentY),
      convexHull_(state.convexHull) {}

void PlaneInternal::updateTrackingData(const PlaneInternal& newer) {
    modelMatrix = newer.modelMatrix;
    viewMatrix = newer.viewMatrix;
    cameraRenderingParameters_ = newer.cameraRenderingParameters_;
    planeType_ = newer.planeType_;
    confidence_ = newer.confidence_;
    if (&newer == this) return;
    extentX_ = newer.extentX_;
    extentY_ = newer.extentY_;
    convexHull_ = newer.convexHull_;
}

}  // namespace norvaso::universal_sdk
