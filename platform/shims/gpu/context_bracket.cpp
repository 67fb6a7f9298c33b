#include "platform/shims/gpu/context_bracket.h"

#include "platform/shims/gpu/context.h"
#include "platform/shims/gpu/context_core.h"
#include "platform/shims/gpu/gpu_error.h"
#include "sdk/foundation/logger.h"

namespace norvaso::gpu {

using detail::ContextCore;

ContextBracket::ContextBracket(const Context& context)
    : core_(context.core_), thread_(std::this_thread::get_id()) {
    if (!core_ || core_->released()) {
        error_ = gpuError(GpuErrorCode::ContextBusy, "The OpenGL ES context is empty or released");
        return;
    }
    previousCore_ = ContextCore::current();
    const EGLContext previous = eglGetCurrentContext();
    if (previous != core_->context()) {
        previousDisplay_ = eglGetCurrentDisplay();
        previousContext_ = previous;
        previousDraw_ = eglGetCurrentSurface(EGL_DRAW);
        previousRead_ = eglGetCurrentSurface(EGL_READ);
        if (eglMakeCurrent(core_->display(), EGL_NO_SURFACE, EGL_NO_SURFACE, core_->context()) != EGL_TRUE) {
            const EGLint failure = eglGetError();
            error_ = gpuError(GpuErrorCode::ContextBusy,
                              failure == EGL_BAD_ACCESS
                                  ? "The OpenGL ES context is current on another thread"
                                  : "The OpenGL ES context cannot be made current: " +
                                        detail::eglErrorText(failure));
            return;
        }
        switched_ = true;
    }
    entered_ = true;
    ContextCore::setCurrent(core_.get());
    core_->deletePending();
}

ContextBracket::~ContextBracket() {
    if (!entered_) return;
    if (std::this_thread::get_id() != thread_) {
        common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Rendering,
                                 "An OpenGL ES context bracket ended on another thread than its own; "
                                 "nothing restored");
        return;
    }
    if (switched_) {
        const EGLDisplay display = core_->display();
        bool restored;
        if (previousContext_ == EGL_NO_CONTEXT) {
            restored = eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
        } else {
            restored = eglMakeCurrent(static_cast<EGLDisplay>(previousDisplay_),
                                      static_cast<EGLSurface>(previousDraw_),
                                      static_cast<EGLSurface>(previousRead_),
                                      static_cast<EGLContext>(previousContext_)) == EGL_TRUE;
        }
        if (!restored) {
            // The previous context went away meanwhile: leave none current rather than keep this
            // one, which another thread may be waiting for.
            common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Rendering,
                                     "The thread's previous OpenGL ES context cannot be made current "
                                     "again: %s",
                                     detail::eglErrorText(eglGetError()).c_str());
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            previousCore_ = nullptr;
        }
    }
    ContextCore::setCurrent(previousCore_);
}

}  // namespace norvaso::gpu
