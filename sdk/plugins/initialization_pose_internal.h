#pragma once

// The pose the engine proposes for the tracking plane while an instant tracker initialises,
// made on the first Initializing frame from the frame's first instant target entry and kept
// (updated each frame) for the tracker's life. Render thread only, no locking.

#include <memory>

#include "sdk/plugins/instant_location.h"
#include "sdk/plugins/instant_target.h"

namespace norvaso::universal_sdk {

class InitializationPoseInternal : public InstantLocation<sdk::InitializationPose> {
public:
    using InstantLocation::InstantLocation;

    std::unique_ptr<RecognizedLocation> clone() const override {
        return std::make_unique<InitializationPoseInternal>(*this);
    }
    // Takes the entry's two matrices; the flag and the rendering parameters stay.
    void updateTrackingData(const InstantTargetState& state) {
        modelMatrix = state.modelMatrix;
        viewMatrix = state.viewMatrix;
    }
};

}  // namespace norvaso::universal_sdk
