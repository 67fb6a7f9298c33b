#pragma once

namespace ostrel {

struct State;

// The receiver of the engine's per-step state (the vision plug-in). Called on the thread that
// runs the engine's step, once per step in which the camera was ready; the state lives only for
// the call.
class UpdateCallback {
public:
    virtual ~UpdateCallback() = default;
    virtual void FalvinIr_onUpdate(State& state) = 0;

protected:
    UpdateCallback() = default;
    UpdateCallback(const UpdateCallback&) = default;
    UpdateCallback& operator=(const UpdateCallback&) = default;
};

}  // namespace ostrel
