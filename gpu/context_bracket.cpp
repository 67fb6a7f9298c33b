#include "gpu/context_bracket.h"

#include "gpu/context.h"
#include "gpu/context_core.h"
#include "gpu/gpu_error.h"
#include "sdk/foundation/logger.h"

namespace norvaso::gpu {

using detail::ContextCore;
using detail::EglThreadState;

ContextBracket::ContextBracket(const Context& context)
    : core_(context.core_), thread_(std::this_thread::get_id()) {
    if (!core_ || core_->released()) {
        error_ = gpuError(GpuErrorCode::ContextBusy, "The OpenGL ES context is empty or released");
        return;
    }
    const EglThreadState& state = detail::threadState();
    if (state.core != core_.get()) {
        previousDisplay_ = state.display;
        previousContext_ = state.context;
        previousDraw_ = state.draw;
        previousRead_ = state.read;
        previousCore_ = state.core;
        const EGLint failure = detail::makeCurrent(
            {core_->display(), core_->context(), EGL_NO_SURFACE, EGL_NO_SURFACE, core_.get()},
            core_->display());
        if (failure != EGL_SUCCESS) {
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
    core_->deletePending();
}

ContextBracket::~ContextBracket() {
    if (!switched_) return;
    if (std::this_thread::get_id() != thread_) {
        common_code::Logger::log(
            common_code::LoggerLevelError, common_code::category::Rendering,
            "An OpenGL ES context bracket ended on another thread than its own; "
            "nothing restored");
        return;
    }
    const EglThreadState previous{previousDisplay_, previousContext_, previousDraw_, previousRead_,
                                  previousCore_};
    const EGLint failure = detail::makeCurrent(previous, core_->display());
    if (failure != EGL_SUCCESS) {
        // The previous context went away meanwhile: leave none current rather than keep this
        // one, which another thread may be waiting for.
        common_code::Logger::log(
            common_code::LoggerLevelError, common_code::category::Rendering,
            "The thread's previous OpenGL ES context cannot be made current again: %s",
            detail::eglErrorText(failure).c_str());
        detail::makeCurrent(EglThreadState{}, core_->display());
    }
}

}  // namespace norvaso::gpu
