#include "sdk/plugins/image_target_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <typeinfo>
#include <utility>

#include "sdk/plugins/image_target_geometry.h"
#include "sdk/plugins/rendering_matrices.h"
#include "sdk/runtime/platform/platform_runtime_interface.h"
#include "vision/base/geometry_casts.h"

namespace norvaso::universal_sdk {

namespace {

// The longer side gets scale 1: 200 x 100 gives (1, 0.5), 100 x 200 gives (0.5, 1).
sdk::Scale2D<float> scaleOf(sdk::Size<int> size) {
    if (size.width <= 0 || size.height <= 0) return {1.0f, 1.0f};
    const float ratio = static_cast<float>(size.width) / static_cast<float>(size.height);
    return {std::min(ratio, 1.0f), ratio < 1.0f ? 1.0f : 1.0f / ratio};
}

int saturated(long long value) {
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

ImageTargetInternal::ImageTargetInternal(const sdk::ImageTracker& tracker,
                                         const ImageTargetState& entry,
                                         sdk::CameraRenderingParameters renderingParameters)
    : RecognizedTarget(entry, entry),
      ExtendableTarget(entry),
      tracker_(&tracker),
      datasetId_(entry.datasetId),
      uniqueId_(entry.uniqueId),
      targetSize_(entry.targetSize),
      physicalTargetHeight_(entry.physicalTargetHeight),
      targetScale_(scaleOf(entry.targetSize)),
      targetAreaInCameraFrame_(entry.targetAreaInCameraFrame),
      imageTargetType_(entry.imageTargetType),
      circumferenceBase_(entry.circumferenceBase),
      circumferenceTop_(entry.circumferenceTop),
      cameraRenderingParameters_(renderingParameters) {}

sdk::Matrix4 ImageTargetInternal::getAdjustedModelViewMatrix() const {
    return adjustedModelViewMatrix(modelMatrix, viewMatrix, cameraRenderingParameters_);
}

sdk::Matrix4 ImageTargetInternal::getMatrix() const {
    return uprightMatrix(getAdjustedModelViewMatrix());
}

void ImageTargetInternal::calculateDistanceToTarget() {
    const int height = physicalTargetHeight_.getValue();
    if (height < 1) return;
    const sdk::Matrix4 m = getAdjustedModelViewMatrix();
    const float length = std::sqrt(m[12] * m[12] + m[13] * m[13] + m[14] * m[14]);
    distanceToTarget_ = sdk::Unit<int>::Millimeter(
        ostrel::saturatingTrunc(static_cast<double>(length * static_cast<float>(height))));
}

int ImageTargetInternal::getDistanceTo(const sdk::ImageTarget& other) const {
    // A height below 1 mm means none was given, and a distance made of it would look real.
    if (&other == this || physicalTargetHeight_.getValue() < 1 ||
        other.getPhysicalTargetHeight().getValue() < 1) {
        return -1;
    }
    const sdk::Matrix4 a = getAdjustedModelViewMatrix();
    const sdk::Matrix4 b = other.getAdjustedModelViewMatrix();
    const float dx = a[12] - b[12], dy = a[13] - b[13], dz = a[14] - b[14];
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    return ostrel::saturatingTrunc(
        static_cast<double>(length * static_cast<float>(physicalTargetHeight_.getValue())));
}

sdk::Vector3 ImageTargetInternal::getRotationTo(const sdk::ImageTarget& other, bool upright) const {
    if (&other == this) return {};
    sdk::Matrix4 a = getAdjustedModelViewMatrix();
    sdk::Matrix4 b = other.getAdjustedModelViewMatrix();
    if (upright) {
        a = uprightMatrix(a);
        b = uprightMatrix(b);
    }
    return eulerAnglesDegrees(a) - eulerAnglesDegrees(b);
}

sdk::Vector3 ImageTargetInternal::getTranslationTo(const sdk::ImageTarget& other,
                                                   bool upright) const {
    if (&other == this) return {};
    const sdk::Matrix4 m = getTransformationBetweenTargets(*this, other, upright);
    return {m[12], m[13], m[14]};
}

sdk::Rectangle<int> ImageTargetInternal::getTargetAreaInScreenSpace(sdk::Size<int> cameraFrameSize,
                                                                    sdk::Size<int> screenSize,
                                                                    const sdk::Matrix4& /*matrix*/,
                                                                    float angle) const {
    const sdk::Rectangle<int>& area = targetAreaInCameraFrame_;
    const sdk::Point<int> topLeft(area.x, area.y);
    const sdk::Point<int> bottomRight(saturated(static_cast<long long>(area.x) + area.width),
                                      saturated(static_cast<long long>(area.y) + area.height));
    const sdk::Point<int> a =
        PlatformRuntimeInterface::convertPoint(topLeft, cameraFrameSize, screenSize, angle, false);
    const sdk::Point<int> b = PlatformRuntimeInterface::convertPoint(bottomRight, cameraFrameSize,
                                                                     screenSize, angle, false);
    return {a.x, a.y, saturated(static_cast<long long>(b.x) - a.x),
            saturated(static_cast<long long>(b.y) - a.y)};
}

void ImageTargetInternal::setDistanceToTargetChangedHandler(DistanceChangedHandler handler) {
    distanceToTargetChangedHandler_ = std::move(handler);
}

void ImageTargetInternal::setRotationToTargetChangedHandler(RotationChangedHandler handler) {
    rotationToTargetChangedHandler_ = std::move(handler);
}

void ImageTargetInternal::setTranslationToTargetChangedHandler(TranslationChangedHandler handler) {
    translationToTargetChangedHandler_ = std::move(handler);
}

void ImageTargetInternal::distanceToTargetChanged(int distance, sdk::ImageTarget& self,
                                                  sdk::ImageTarget& other) {
    if (distanceToTargetChangedHandler_) distanceToTargetChangedHandler_(distance, self, other);
}

void ImageTargetInternal::rotationToTargetChanged(std::array<float, 3> rotation,
                                                  sdk::ImageTarget& self, sdk::ImageTarget& other) {
    if (rotationToTargetChangedHandler_) rotationToTargetChangedHandler_(rotation, self, other);
}

void ImageTargetInternal::translationToTargetChanged(std::array<float, 3> translation,
                                                     sdk::ImageTarget& self,
                                                     sdk::ImageTarget& other) {
    if (translationToTargetChangedHandler_) {
        translationToTargetChangedHandler_(translation, self, other);
    }
}

bool ImageTargetInternal::operator==(const ImageTargetInternal& other) const {
    return name == other.name && tracker_ == other.tracker_ && datasetId_ == other.datasetId_ &&
           uniqueId_ == other.uniqueId_;
}

bool ImageTargetInternal::operator==(const RecognizedTarget& other) const {
    const auto* image = dynamic_cast<const ImageTargetInternal*>(&other);
    return image != nullptr && *this == *image;
}

bool ImageTargetInternal::operator<(const ImageTargetInternal& other) const {
    const int order = name.compare(other.name);
    return order != 0 ? order < 0 : uniqueId_ < other.uniqueId_;
}

void ImageTargetInternal::updateTrackingData(const ImageTargetInternal& newer) {
    modelMatrix = newer.modelMatrix;
    viewMatrix = newer.viewMatrix;
    cameraRenderingParameters_ = newer.cameraRenderingParameters_;
    previousExtendedTrackingQuality = extendedTrackingQuality;
    extendedTrackingQuality = newer.extendedTrackingQuality;
    distanceToTarget_ = newer.distanceToTarget_;
    targetAreaInCameraFrame_ = newer.targetAreaInCameraFrame_;
}

}  // namespace norvaso::universal_sdk
