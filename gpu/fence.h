#pragma once

#include <chrono>

#include "sdk/foundation/error.h"

namespace norvaso::gpu {

// A point in a context's command stream that tells when the GPU has passed it: a renderer
// submits its passes in one frame and waits for them, or only looks, in the next.
//
// Threads: submitted on a thread where its context is current; waited on and destroyed on any
// thread (EGL fence syncs do not need the context), by one owner at a time.
class Fence {
  public:
    enum class Status {
        Done,    // every command before the fence has completed
        NotYet,  // the timeout passed first
        Failed,  // an empty fence, or the driver failed to wait
    };

    Fence() = default;
    ~Fence();
    Fence(Fence&& other) noexcept;
    Fence& operator=(Fence&& other) noexcept;
    Fence(const Fence&) = delete;
    Fence& operator=(const Fence&) = delete;

    // Flushes the commands of the thread's current layer context (so they run without further
    // calls) and places a fence after them. Fails with NoCurrentContext or Fence.
    static sdk::CallValue<Fence> submit();

    bool valid() const { return sync_ != nullptr; }
    // Waits at most `timeout` (zero only looks) for the commands before the fence.
    Status wait(std::chrono::nanoseconds timeout) const;

  private:
    void destroy();

    void* sync_ = nullptr;  // EGLSync
};

}  // namespace norvaso::gpu
