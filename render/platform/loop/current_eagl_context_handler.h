#pragma once

#include <memory>

#include "platform/shims/eagl/eagl_context.h"

namespace norvaso::apple {

// Makes a context current for a scope and puts back the one that was current before. Used on the
// stack, on whatever thread its caller runs.
class CurrentEAGLContextHandler {
  public:
    // Switches only when `context` is not current already; with `flushPrevious` the context that
    // was current gets a glFlush first.
    CurrentEAGLContextHandler(const std::shared_ptr<eagl::EAGLContext>& context, bool flushPrevious);
    // Switches back (after a glFlush) only when something else is current now.
    ~CurrentEAGLContextHandler();
    CurrentEAGLContextHandler(const CurrentEAGLContextHandler&) = delete;
    CurrentEAGLContextHandler& operator=(const CurrentEAGLContextHandler&) = delete;

  private:
    std::shared_ptr<eagl::EAGLContext> previous_;
};

}  // namespace norvaso::apple
