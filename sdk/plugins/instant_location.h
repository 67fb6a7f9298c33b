#pragma once

// What the instant tracker's three reported kinds share (instant targets, initialization poses,
// planes): the located part with its state flag, the rendering parameters of the frame they were
// made or last updated in, and the renderer's matrices by the rule of rendering_matrices.h.
// `Interface` is the public interface the kind implements (sdk::InstantTarget, ...). Render thread
// only, no locking.

#include "sdk/plugins/rendering_matrices.h"
#include "sdk/plugins/target_bases.h"
#include "sdk/plugins/tracking_state_entries.h"

namespace norvaso::universal_sdk {

template <typename Interface>
class InstantLocation : public Interface, public RecognizedLocation {
public:
    template <typename Entry>
    InstantLocation(const Entry& entry, sdk::CameraRenderingParameters renderingParameters)
        : RecognizedLocation(entry), cameraRenderingParameters_(renderingParameters) {}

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
    void setCameraRenderingParameters(sdk::CameraRenderingParameters parameters) {
        cameraRenderingParameters_ = parameters;
    }

protected:
    sdk::CameraRenderingParameters cameraRenderingParameters_;
};

}  // namespace norvaso::universal_sdk
