#pragma once

// The pose the engine proposes for the tracking plane while an instant tracker initialises,
// made on the first Initializing frame from the frame's first instant target entry and kept
// (updated each frame) for the tracker's life. Its pose becomes the renderer's matrices by the
// rule of rendering_matrices.h. Render thread only, no locking.

#include <memory>

#include "sdk/plugins/instant_target.h"
#include "sdk/plugins/rendering_matrices.h"
#include "sdk/plugins/target_bases.h"
#include "sdk/plugins/tracking_state_entries.h"

namespace norvaso::universal_sdk {

class InitializationPoseInternal : public sdk::InitializationPose, public RecognizedLocation {
public:
    InitializationPoseInternal(const InstantTargetState& state,
                               sdk::CameraRenderingParameters renderingParameters)
        : RecognizedLocation(state), cameraRenderingParameters_(renderingParameters) {}
    InitializationPoseInternal(const InitializationPoseInternal&) = default;
    InitializationPoseInternal& operator=(const InitializationPoseInternal&) = default;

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
        return std::make_unique<InitializationPoseInternal>(*this);
    }

    void setCameraRenderingParameters(sdk::CameraRenderingParameters parameters) {
        cameraRenderingParameters_ = parameters;
    }
    // Takes the entry's two matrices; the flag and the rendering parameters stay.
    void updateTrackingData(const InstantTargetState& state) {
        modelMatrix = state.modelMatrix;
        viewMatrix = state.viewMatrix;
    }

private:
    sdk::CameraRenderingParameters cameraRenderingParameters_;
};

}  // namespace norvaso::universal_sdk
