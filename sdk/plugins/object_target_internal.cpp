#include "sdk/plugins/object_target_internal.h"

#include <cmath>

#include "sdk/plugins/rendering_matrices.h"

namespace norvaso::universal_sdk {

ObjectTargetInternal::ObjectTargetInternal(const sdk::ObjectTracker& tracker,
                                           const ObjectTargetState& entry,
                                           sdk::CameraRenderingParameters renderingParameters)
    : RecognizedTarget(entry, entry),
      ExtendableTarget(entry),
      targetScale_(calculateTargetScale(entry)),
      uniqueId_(entry.uniqueId),
      tracker_(&tracker),
      cameraRenderingParameters_(renderingParameters) {}

sdk::Vector3 ObjectTargetInternal::calculateTargetScale(const ObjectTargetState& entry) {
    const auto& b = entry.objectBounds;
    return {std::abs(b[3] - b[0]), std::abs(b[4] - b[1]), std::abs(b[5] - b[2])};
}

sdk::Matrix4 ObjectTargetInternal::getAdjustedModelViewMatrix() const {
    return adjustedModelViewMatrix(modelMatrix, viewMatrix, cameraRenderingParameters_);
}

sdk::Matrix4 ObjectTargetInternal::getMatrix() const {
    return uprightMatrix(getAdjustedModelViewMatrix());
}

bool ObjectTargetInternal::operator==(const ObjectTargetInternal& other) const {
    return name == other.name && uniqueId_ == other.uniqueId_ && tracker_ == other.tracker_;
}

bool ObjectTargetInternal::operator==(const RecognizedTarget& other) const {
    const auto* object = dynamic_cast<const ObjectTargetInternal*>(&other);
    return object != nullptr && *this == *object;
}

bool ObjectTargetInternal::operator<(const ObjectTargetInternal& other) const {
    const int order = name.compare(other.name);
    return order != 0 ? order < 0 : uniqueId_ < other.uniqueId_;
}

void ObjectTargetInternal::updateTrackingData(const ObjectTargetInternal& newer) {
    modelMatrix = newer.modelMatrix;
    viewMatrix = newer.viewMatrix;
    cameraRenderingParameters_ = newer.cameraRenderingParameters_;
    previousExtendedTrackingQuality = extendedTrackingQuality;
    extendedTrackingQuality = newer.extendedTrackingQuality;
}

}  // namespace norvaso::universal_sdk
