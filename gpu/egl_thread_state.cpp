#include "gpu/egl_thread_state.h"

namespace norvaso::gpu::detail {
namespace {

struct ThreadRecord {
    bool learnt = false;
    EglThreadState state;
};

thread_local ThreadRecord tRecord;

}  // namespace

const EglThreadState& threadState() {
    if (!tRecord.learnt) {
        // Whatever was current before the layer's first bracket on this thread (a host's
        // context with its surfaces, or nothing) is not the layer's: no core.
        tRecord.state.display = eglGetCurrentDisplay();
        tRecord.state.context = eglGetCurrentContext();
        tRecord.state.draw = eglGetCurrentSurface(EGL_DRAW);
        tRecord.state.read = eglGetCurrentSurface(EGL_READ);
        tRecord.learnt = true;
    }
    return tRecord.state;
}

EGLint makeCurrent(const EglThreadState& next, EGLDisplay fallbackDisplay) {
    threadState();
    const EGLDisplay display = next.display != EGL_NO_DISPLAY ? next.display : fallbackDisplay;
    if (eglMakeCurrent(display, next.draw, next.read, next.context) != EGL_TRUE)
        return eglGetError();
    tRecord.state = next;
    if (next.context == EGL_NO_CONTEXT) tRecord.state.display = EGL_NO_DISPLAY;
    return EGL_SUCCESS;
}

}  // namespace norvaso::gpu::detail
