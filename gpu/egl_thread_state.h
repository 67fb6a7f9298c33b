#pragma once

// Private to the GPU layer.

#include "gpu/egl_display.h"

namespace norvaso::gpu::detail {

class ContextCore;

// What is current on one thread: the EGL handles, and the layer's record of the context when
// the layer made it current.
struct EglThreadState {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface draw = EGL_NO_SURFACE;
    EGLSurface read = EGL_NO_SURFACE;
    ContextCore* core = nullptr;
};

// The calling thread's current EGL state as the layer set it. Every query of EGL's current
// state costs a system call (the dispatch library checks for a fork on each entry), more than
// a make-current itself: so the layer keeps the state per thread, asks EGL once, at the thread's
// first use, and changes it only through makeCurrent(). A context made current on the thread
// by code outside the layer after that is not seen; nothing above the layer includes EGL, so
// nothing there can.
const EglThreadState& threadState();

// Makes `next` current on the calling thread (releasing the current context when `next` has
// none, on `fallbackDisplay` when `next` names no display) and records it. On failure the
// record, like EGL's own state, stays as it was; returns EGL's error, EGL_SUCCESS when it worked.
EGLint makeCurrent(const EglThreadState& next, EGLDisplay fallbackDisplay);

}  // namespace norvaso::gpu::detail
