#pragma once

// The image target object behind sdk::ImageTarget. The image tracker builds one per image
// target entry of each frame's ImageState and hands them to its KnownTargetCoordinator, which
// keeps one long-lived object per target: a new target is the frame's own object, a tracked one
// is refreshed with updateTrackingData, and the handlers the scene layer sets on it stay until
// the target is lost. Render thread only; no locking.
//
// Sizes: a target size with a width or height of 0 or less counts as no size: scale (1, 1),
// and no rescaling between targets of different physical heights.

#include <cstdint>
#include <memory>
#include <string>

#include "sdk/plugins/image_target.h"
#include "sdk/plugins/target_bases.h"
#include "sdk/plugins/tracking_state_entries.h"

namespace norvaso::universal_sdk {

class ImageTargetInternal : public sdk::ImageTarget,
                            public RecognizedTarget,
                            public ExtendableTarget {
public:
    // From one entry of a frame's image state, seen by `tracker` with the frame's rendering
    // parameters. The distance to the camera stays -1 until calculateDistanceToTarget; the
    // previous extended-tracking quality is -2; the handlers are empty. `tracker` is not
    // owned and must outlive the object (the tracker owns its targets).
    ImageTargetInternal(const sdk::ImageTracker& tracker, const ImageTargetState& entry,
                        sdk::CameraRenderingParameters renderingParameters);
    // Copies everything, the handlers included.
    ImageTargetInternal(const ImageTargetInternal&) = default;
    ImageTargetInternal& operator=(const ImageTargetInternal&) = default;

    const std::string& getName() const override { return name; }
    const sdk::ImageTracker& getTracker() const override { return *tracker_; }
    std::int64_t getUniqueId() const override { return uniqueId_; }
    float getDepthFactor() const override { return depthFactor; }
    sdk::Size<int> getTargetSize() const override { return targetSize_; }
    sdk::Scale2D<float> getTargetScale() const override { return targetScale_; }
    sdk::Unit<int>::Millimeter getPhysicalTargetHeight() const override {
        return physicalTargetHeight_;
    }
    sdk::Unit<int>::Millimeter getDistanceToTarget() const override { return distanceToTarget_; }
    int getDistanceTo(const sdk::ImageTarget& other) const override;
    sdk::Vector3 getRotationTo(const sdk::ImageTarget& other, bool upright) const override;
    sdk::Vector3 getTranslationTo(const sdk::ImageTarget& other, bool upright) const override;
    sdk::Rectangle<int> getTargetAreaInCameraFrame() const override {
        return targetAreaInCameraFrame_;
    }
    // Each corner through PlatformRuntimeInterface::convertPoint(corner, cameraFrameSize,
    // screenSize, angle, false); the rectangle starts at the converted top-left corner and
    // spans to the converted bottom-right one, so a turn that swaps the corners gives a
    // negative width or height. Sums beyond the int range saturate.
    sdk::Rectangle<int> getTargetAreaInScreenSpace(sdk::Size<int> cameraFrameSize,
                                                   sdk::Size<int> screenSize,
                                                   const sdk::Matrix4& matrix,
                                                   float angle) const override;
    sdk::Matrix4 getMatrix() const override;
    const sdk::Matrix4& getModelMatrix() const override { return modelMatrix; }
    const sdk::Matrix4& getViewMatrix() const override { return viewMatrix; }
    sdk::CameraRenderingParameters getCameraRenderingParameters() const override {
        return cameraRenderingParameters_;
    }
    sdk::Matrix4 getAdjustedModelViewMatrix() const override;
    int getImageTargetType() const override { return imageTargetType_; }
    sdk::Unit<int>::Millimeter getCircumferenceBase() const override { return circumferenceBase_; }
    sdk::Unit<int>::Millimeter getCircumferenceTop() const override { return circumferenceTop_; }

    void setCameraRenderingParameters(sdk::CameraRenderingParameters parameters) {
        cameraRenderingParameters_ = parameters;
    }

    // Each replaces the stored handler; an empty function clears it.
    void setDistanceToTargetChangedHandler(DistanceChangedHandler handler) override;
    void setRotationToTargetChangedHandler(RotationChangedHandler handler) override;
    void setTranslationToTargetChangedHandler(TranslationChangedHandler handler) override;
    // Call the stored handler, if any, with the arguments (the image tracker's reports).
    void distanceToTargetChanged(int distance, sdk::ImageTarget& self, sdk::ImageTarget& other);
    void rotationToTargetChanged(std::array<float, 3> rotation, sdk::ImageTarget& self,
                                 sdk::ImageTarget& other);
    void translationToTargetChanged(std::array<float, 3> translation, sdk::ImageTarget& self,
                                    sdk::ImageTarget& other);

    // The same target: equal names, the same tracker, equal dataset ids and unique ids.
    bool operator==(const ImageTargetInternal& other) const;
    // False when `other` is not an image target.
    bool operator==(const RecognizedTarget& other) const override;
    // By name (byte-wise, a proper prefix first), then by unique id; the dataset and the tracker
    // do not enter, so instances of one target in two datasets are neither equal nor ordered.
    bool operator<(const ImageTargetInternal& other) const;

    // With t the translation of the adjusted model-view matrix: the distance to the camera
    // becomes |t| times the physical height, truncated, when that height is at least 1 mm;
    // otherwise it stays as it was.
    void calculateDistanceToTarget() override;
    std::unique_ptr<RecognizedTarget> clone() const override {
        return std::make_unique<ImageTargetInternal>(*this);
    }

    // Takes a newer observation of the same target: its matrices, rendering parameters,
    // distance to the camera and area in the camera frame; its quality becomes the current one
    // and the current one the previous. Everything else, the handlers included, stays.
    void updateTrackingData(const ImageTargetInternal& newer);

private:
    const sdk::ImageTracker* tracker_;
    std::int64_t datasetId_;
    std::int64_t uniqueId_;
    sdk::Size<int> targetSize_;
    sdk::Unit<int>::Millimeter physicalTargetHeight_;
    sdk::Scale2D<float> targetScale_;
    DistanceChangedHandler distanceToTargetChangedHandler_;
    RotationChangedHandler rotationToTargetChangedHandler_;
    TranslationChangedHandler translationToTargetChangedHandler_;
    sdk::Unit<int>::Millimeter distanceToTarget_{-1};
    sdk::Rectangle<int> targetAreaInCameraFrame_;
    int imageTargetType_;
    sdk::Unit<int>::Millimeter circumferenceBase_;
    sdk::Unit<int>::Millimeter circumferenceTop_;
    sdk::CameraRenderingParameters cameraRenderingParameters_;
};

// An image target's name and unique id: what tells its instances apart for the scene layer.
struct TargetKey {
    explicit TargetKey(const ImageTargetInternal& target)
        : targetName(target.getName()), uniqueId(target.getUniqueId()) {}

    friend auto operator<=>(const TargetKey&, const TargetKey&) = default;

    std::string targetName;
    std::int64_t uniqueId;
};

}  // namespace norvaso::universal_sdk
