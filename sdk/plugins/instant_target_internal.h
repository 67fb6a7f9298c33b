#pragma once

// The instant target an instant tracker reports while it tracks, made from the frame's first
// instant target entry (tracking_state_entries.h) and the frame's rendering parameters; its
// pose becomes the renderer's matrices by the rule of rendering_matrices.h. The tracker owns it
// and keeps it after tracking stops; render thread only, no locking.

#include <memory>

#include "sdk/plugins/instant_target.h"
#include "sdk/plugins/rendering_matrices.h"
#include "sdk/plugins/target_bases.h"
#include "sdk/plugins/tracking_state_entries.h"

namespace norvaso::universal_sdk {

class InstantTargetInternal : public sdk::InstantTarget, public RecognizedLocation {
public:
    InstantTargetInternal(const InstantTargetState& state,
                          sdk::CameraRenderingParameters renderingParameters)
        : RecognizedLocation(state), cameraRenderingParameters_(renderingParameters) {}
    InstantTargetInternal(const InstantTargetInternal&) = default;
    InstantTargetInternal& operator=(const InstantTargetInternal&) = default;

    // The adjusted model-view matrix turned upright (adjusted * rotateX(-90)).
    sdk::Matrix4 getMatrix() const override { return uprightMatrix(getAdjustedModelViewMatrix()); }
    const sdk::Matrix4& getModelMatrix() const override { return modelMatrix; }
    const sdk::Matrix4& getViewMatrix() const override { return viewMatrix; }
    sdk::CameraRenderingParameters getCameraRenderingParameters() const override {
        return cameraRenderingParameters_;
    }
    sdk::Matrix4 getAdjustedModelViewMatrix() const override {
        return adjustedModelViewMatrix(modelMatrix, viewMatrix, cameraRenderingParameters_);
    }
    std::unique_ptr<RecognizedLocation> clone() const override {
        return std::make_unique<InstantTargetInternal>(*this);
    }

    void setCameraRenderingParameters(sdk::CameraRenderingParameters parameters) {
        cameraRenderingParameters_ = parameters;
    }
    // Takes the newer observation's matrices and rendering parameters; the flag stays.
    void updateTrackingData(const InstantTargetInternal& newer) {
        viewMatrix = newer.viewMatrix;
        modelMatrix = newer.modelMatrix;
        cameraRenderingParameters_ = newer.cameraRenderingParameters_;
    }

private:
    sdk::CameraRenderingParameters cameraRenderingParameters_;
};

}  // namespace norvaso::universal_sdk
