#pragma once

#include <cstdint>

namespace ostrel {

struct State;

// The receiver of the engine's per-step state (the vision plug-in). Called on the thread that
// runs the engine's step, once per step in which the camera was ready; the state lives only for
// the call.
class UpdateCallback {
public:
    virtual ~UpdateCallback() = default;
    virtual void FalvinIr_onUpdate(State& state) = 0;
    // The engine destroyed the instant map under the id on its own account (a Reset, which
    // every low-power setting runs, or a new map replacing it), not at its owner's request.
    // Called on the thread that runs commands, under the command mutex, in command order: a
    // command queued earlier has run, a later one has not. Its owner must not deactivate or
    // destroy the id again.
    virtual void FalvinIr_onInstantMapDropped(std::int64_t /*datasetId*/) {}

protected:
    UpdateCallback() = default;
    UpdateCallback(const UpdateCallback&) = default;
    UpdateCallback& operator=(const UpdateCallback&) = default;
};

}  // namespace ostrel
