#pragma once

// Private to the GPU layer.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "gpu/context.h"
#include "gpu/egl_display.h"
#include "gpu/egl_thread_state.h"
#include "gpu/gl_object.h"

namespace norvaso::gpu::detail {

// The shared state behind a Context, its GlObjects and the brackets that have it current: kept
// alive by each of them, so an object handed back after its Context was moved or destroyed
// still finds the list it belongs to.
//
// Threads: handBack, isCurrentHere and the counters from any thread; deletePending only where
// the context is current; the EGL context itself is made current through ContextBracket.
class ContextCore : public std::enable_shared_from_this<ContextCore> {
  public:
    ContextCore(EGLDisplay display, EGLContext context, ContextInfo info);
    ~ContextCore();
    ContextCore(const ContextCore&) = delete;
    ContextCore& operator=(const ContextCore&) = delete;

    EGLDisplay display() const { return display_; }
    EGLContext context() const { return context_; }
    const ContextInfo& info() const { return info_; }
    // Filled once by Context::create, before the core is shared with another thread.
    ContextInfo& mutableInfo() { return info_; }
    bool released() const { return released_.load(std::memory_order_acquire); }

    // True when this (unreleased) context is current on the calling thread.
    bool isCurrentHere() const;

    // Deletes the object now when the context is current here, else queues it for later.
    void dispose(ObjectKind kind, unsigned name);
    // Deletes every queued object; the context must be current here. Returns how many.
    std::size_t deletePending();
    ObjectCounts counts() const;

    // Makes the context current on the calling thread long enough to delete what is queued,
    // then destroys it. See Context::release for where it may be called.
    void release();

    // The unreleased layer context current on the calling thread, if any.
    static ContextCore* current();

  private:
    struct Pending {
        ObjectKind kind;
        unsigned name;
    };

    const EGLDisplay display_;
    const EGLContext context_;
    ContextInfo info_;
    std::atomic<bool> released_{false};

    mutable std::mutex pendingMutex_;
    std::vector<Pending> pending_;
    // Read without the mutex on every bracket, so that an empty list costs one load.
    std::atomic<std::size_t> pendingCount_{0};

    std::atomic<std::uint64_t> deletedAtOnce_{0};
    std::atomic<std::uint64_t> handedBack_{0};
    std::atomic<std::uint64_t> deletedLater_{0};
};

// Deletes one GL object on the context current on the calling thread.
void deleteGlObject(ObjectKind kind, unsigned name);

}  // namespace norvaso::gpu::detail
