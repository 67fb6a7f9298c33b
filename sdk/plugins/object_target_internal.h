#pragma once

// The object target object behind sdk::ObjectTarget. The object tracker builds one per tracked
// entry of each frame's ObjectState and hands them to its KnownTargetCoordinator, which keeps
// one long-lived object per target: a new target is the frame's own object, a tracked one is
// refreshed with updateTrackingData. Render thread only; no locking.
//
// Unlike image targets, object targets carry no dataset id: the same name and unique id seen in
// two datasets of one tracker are one target.

#include <cstdint>
#include <memory>
#include <string>

#include "sdk/plugins/object_target.h"
#include "sdk/plugins/target_bases.h"
#include "sdk/plugins/tracking_state_entries.h"

namespace norvaso::universal_sdk {

class ObjectTargetInternal : public sdk::ObjectTarget,
                             public RecognizedTarget,
                             public ExtendableTarget {
public:
    // From one entry of a frame's object state, seen by `tracker` with the frame's rendering
    // parameters. `tracker` is not owned and must outlive the object (the tracker owns its
    // targets).
    ObjectTargetInternal(const sdk::ObjectTracker& tracker, const ObjectTargetState& entry,
                         sdk::CameraRenderingParameters renderingParameters);
    ObjectTargetInternal(const ObjectTargetInternal&) = default;
    ObjectTargetInternal& operator=(const ObjectTargetInternal&) = default;

    const std::string& getName() const override { return name; }
    std::int64_t getUniqueId() const override { return uniqueId_; }
    const sdk::ObjectTracker& getTracker() const override { return *tracker_; }
    float getDepthFactor() const override { return depthFactor; }
    sdk::Vector3 getTargetScale() const override { return targetScale_; }
    sdk::Matrix4 getMatrix() const override;
    const sdk::Matrix4& getModelMatrix() const override { return modelMatrix; }
    const sdk::Matrix4& getViewMatrix() const override { return viewMatrix; }
    sdk::CameraRenderingParameters getCameraRenderingParameters() const override {
        return cameraRenderingParameters_;
    }
    sdk::Matrix4 getAdjustedModelViewMatrix() const override;

    void setCameraRenderingParameters(sdk::CameraRenderingParameters parameters) {
        cameraRenderingParameters_ = parameters;
    }

    // (|max x - min x|, |max y - min y|, |max z - min z|) of the entry's bounds.
    static sdk::Vector3 calculateTargetScale(const ObjectTargetState& entry);

    // The same target: equal names, equal unique ids, the same tracker.
    bool operator==(const ObjectTargetInternal& other) const;
    // False when `other` is not an object target.
    bool operator==(const RecognizedTarget& other) const override;
    // By name (byte-wise, a proper prefix first), then by unique id.
    bool operator<(const ObjectTargetInternal& other) const;

    // Object targets have no distance to work out.
    void calculateDistanceToTarget() override {}
    std::unique_ptr<RecognizedTarget> clone() const override {
        return std::make_unique<ObjectTargetInternal>(*this);
    }

    // Takes a newer observation of the same target: its matrices and rendering parameters; its
    // quality becomes the current one and the current one the previous. Everything else stays.
    void updateTrackingData(const ObjectTargetInternal& newer);

private:
    sdk::Vector3 targetScale_;
    std::int64_t uniqueId_;
    const sdk::ObjectTracker* tracker_;
    sdk::CameraRenderingParameters cameraRenderingParameters_;
};

}  // namespace norvaso::universal_sdk
