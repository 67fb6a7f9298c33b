#pragma once

#include <mutex>

#include "scene/core/callback_interface.h"

namespace norvaso::sdk_core {

// What a completion of the tracking layer keeps of its scene object: the object's id, the
// callback hub, and whether the object still lives. Completions run on loader and network
// threads and never wait for the engine lock; the object marks its record dead in its
// destructor, which waits for a completion that is sending at that moment. So nothing is sent
// for, and nothing is touched of, an object once its destruction has begun. The trigger flags
// of the derived records are atomics: key handlers write them, completions read them.
class CompletionRecord {
public:
    explicit CompletionRecord(const CallbackInterface& callbacks) : callbacks_(callbacks) {}

    void setId(long id) {
        std::lock_guard lock(mutex_);
        id_ = id;
    }
    // Runs `send(callbacks, id)` while the object lives; the destruction waits for it.
    template <class Send>
    void whileAlive(Send&& send) {
        std::lock_guard lock(mutex_);
        if (alive_) {
            send(callbacks_, id_);
        }
    }
    // From the object's destructor: afterwards no completion sends or touches anything.
    void kill() {
        std::lock_guard lock(mutex_);
        alive_ = false;
    }
    bool isAlive() {
        std::lock_guard lock(mutex_);
        return alive_;
    }

private:
    std::mutex mutex_;
    bool alive_ = true;
    long id_ = -1;
    CallbackInterface callbacks_;
};

}  // namespace norvaso::sdk_core
