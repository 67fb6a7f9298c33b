#pragma once

#include "scene/core/quorvel_engine.h"

namespace norvaso::sdk_core {

// Gives up every level of the engine lock the calling thread holds for its scope and takes
// them all back at its end. The tracking layer's per-frame pass holds its tracker lock while
// it reports to the tracker objects, which then wait for the engine lock; a request that binds,
// releases or cancels something of the tracking layer waits for that pass, so it must not hold
// the engine lock meanwhile. Requests stay serialised by the dispatcher, so only the frame loop
// and the tracking reports can run in the gap; callers look their objects up again afterwards
// where that matters.
class EngineLockGap {
public:
    explicit EngineLockGap(QuorvelEngine& engine) : engine_(engine) {
        while (engine_.unlockEngine()) {
            ++levels_;
        }
    }
    ~EngineLockGap() {
        for (int i = 0; i < levels_; ++i) {
            engine_.lockEngine();
        }
    }
    EngineLockGap(const EngineLockGap&) = delete;
    EngineLockGap& operator=(const EngineLockGap&) = delete;

private:
    QuorvelEngine& engine_;
    int levels_ = 0;
};

}  // namespace norvaso::sdk_core
