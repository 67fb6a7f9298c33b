#include "gpu/fence.h"

#include <GLES3/gl3.h>

#include <utility>

#include "gpu/context_core.h"
#include "gpu/gpu_error.h"
#include "sdk/foundation/logger.h"

namespace norvaso::gpu {

Fence::~Fence() {
    destroy();
}

Fence::Fence(Fence&& other) noexcept : sync_(std::exchange(other.sync_, nullptr)) {}

Fence& Fence::operator=(Fence&& other) noexcept {
    if (this != &other) {
        destroy();
        sync_ = std::exchange(other.sync_, nullptr);
    }
    return *this;
}

sdk::CallValue<Fence> Fence::submit() {
    using Result = sdk::CallValue<Fence>;
    detail::ContextCore* core = detail::ContextCore::current();
    if (core == nullptr) {
        return Result::Failure(gpuError(GpuErrorCode::NoCurrentContext,
                                        "Fence submitted without a current OpenGL ES context"));
    }
    glFlush();
    EGLSync sync = eglCreateSync(core->display(), EGL_SYNC_FENCE, nullptr);
    if (sync == EGL_NO_SYNC) {
        return Result::Failure(
            gpuError(GpuErrorCode::Fence, "EGL: no fence: " + detail::eglErrorText(eglGetError())));
    }
    Fence fence;
    fence.sync_ = sync;
    return Result::SuccessCallValue(std::move(fence));
}

Fence::Status Fence::wait(std::chrono::nanoseconds timeout) const {
    if (sync_ == nullptr) return Status::Failed;
    const EGLTime nanoseconds = timeout.count() <= 0 ? 0 : static_cast<EGLTime>(timeout.count());
    // The commands were flushed at submit, so no flush bit: the wait needs no current context.
    const EGLint result = eglClientWaitSync(detail::EglDisplay::instance().display(),
                                            static_cast<EGLSync>(sync_), 0, nanoseconds);
    if (result == EGL_CONDITION_SATISFIED) return Status::Done;
    if (result == EGL_TIMEOUT_EXPIRED) return Status::NotYet;
    common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Rendering,
                             "EGL: waiting for a fence failed: %s",
                             detail::eglErrorText(eglGetError()).c_str());
    return Status::Failed;
}

void Fence::destroy() {
    if (sync_ == nullptr) return;
    eglDestroySync(detail::EglDisplay::instance().display(), static_cast<EGLSync>(sync_));
    sync_ = nullptr;
}

}  // namespace norvaso::gpu
