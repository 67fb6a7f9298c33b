#pragma once

// The instant target an instant tracker reports while it tracks, made from the frame's first
// instant target entry (tracking_state_entries.h) and the frame's rendering parameters. The
// tracker owns it and keeps it after tracking stops; render thread only, no locking.

#include <memory>

#include "sdk/plugins/instant_location.h"
#include "sdk/plugins/instant_target.h"

namespace norvaso::universal_sdk {

class InstantTargetInternal : public InstantLocation<sdk::InstantTarget> {
public:
    using InstantLocation::InstantLocation;

    std::unique_ptr<RecognizedLocation> clone() const override {
        return std::make_unique<InstantTargetInternal>(*this);
    }
    // Takes the newer observation's matrices and rendering parameters; the flag stays.
    void updateTrackingData(const InstantTargetInternal& newer) {
        viewMatrix = newer.viewMatrix;
        modelMatrix = newer.modelMatrix;
        cameraRenderingParameters_ = newer.cameraRenderingParameters_;
    }
};

}  // namespace norvaso::universal_sdk
