#pragma once

#include <memory>
#include <thread>

#include "sdk/foundation/error.h"

namespace norvaso::gpu {

class Context;
namespace detail {
class ContextCore;
}

// Makes a context current on the calling thread for the bracket's life, and when it ends makes
// current again whatever the thread had before: another context with its display and draw and
// read surfaces, or none. Brackets nest; each restores what it found. Entering a context that is
// current already changes nothing, and so costs nothing on leaving. Entering deletes the objects
// handed back to the context (see GlObject).
//
// A bracket costs what its two eglMakeCurrent calls cost: the layer keeps each thread's current
// state itself and asks EGL only at the thread's first bracket, so a context a host made current
// before then (with its surfaces) is restored too, but one made current on the thread outside
// the layer after its first bracket is not seen.
//
// For a make-current/revert pair that spans two calls, hold the bracket in a std::optional:
// emplace it to make the context current, reset it to revert.
//
// Threads: a bracket belongs to the thread that made it and must end there; one ended on
// another thread restores nothing and logs the misuse.
class ContextBracket {
  public:
    // Makes `context` current. On failure (an empty or released context, a context current on
    // another thread) the thread's current context stays as it was, entered() is false and
    // error() says why.
    explicit ContextBracket(const Context& context);
    ~ContextBracket();
    ContextBracket(const ContextBracket&) = delete;
    ContextBracket& operator=(const ContextBracket&) = delete;

    bool entered() const { return entered_; }
    explicit operator bool() const { return entered_; }
    const sdk::Error& error() const { return error_; }

  private:
    std::shared_ptr<detail::ContextCore> core_;
    std::thread::id thread_;
    bool entered_ = false;
    bool switched_ = false;  // false when the context was current already
    // The thread's EGL state before the bracket, as opaque EGL handles.
    void* previousDisplay_ = nullptr;
    void* previousContext_ = nullptr;
    void* previousDraw_ = nullptr;
    void* previousRead_ = nullptr;
    detail::ContextCore* previousCore_ = nullptr;
    sdk::Error error_;
};

}  // namespace norvaso::gpu
