#include "render/platform/loop/current_eagl_context_handler.h"

#include "engine3d/graphics/gl.h"

namespace norvaso::apple {

using eagl::EAGLContext;

CurrentEAGLContextHandler::CurrentEAGLContextHandler(const std::shared_ptr<EAGLContext>& context,
                                                     bool flushPrevious)
    : previous_(EAGLContext::currentContext()) {
    if (previous_ == context) return;
    if (previous_ && flushPrevious) gameplay::gl().glFlush();
    EAGLContext::setCurrentContext(context);
}

CurrentEAGLContextHandler::~CurrentEAGLContextHandler() {
    const std::shared_ptr<EAGLContext> current = EAGLContext::currentContext();
    if (current != previous_) {
        // A flush needs a context to go to.
        if (current) gameplay::gl().glFlush();
        EAGLContext::setCurrentContext(previous_);
    }
    previous_.reset();
}

}  // namespace norvaso::apple
