#include "gpu/context.h"

#include <GLES3/gl3.h>

#include <cstdio>
#include <cstring>
#include <span>
#include <utility>

#include "gpu/context_bracket.h"
#include "gpu/context_core.h"
#include "gpu/gpu_error.h"
#include "sdk/foundation/logger.h"

namespace norvaso::gpu {
namespace detail {
namespace {

std::string glString(GLenum name) {
    const GLubyte* text = glGetString(name);
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
}

bool listsWord(const std::string& list, const char* word) {
    const std::size_t length = std::strlen(word);
    for (std::size_t at = list.find(word); at != std::string::npos; at = list.find(word, at + 1)) {
        const bool startsWord = at == 0 || list[at - 1] == ' ';
        const bool endsWord = at + length == list.size() || list[at + length] == ' ';
        if (startsWord && endsWord) return true;
    }
    return false;
}

// Reads what the driver made; the context is current on the calling thread.
void readInfo(ContextInfo& info) {
    info.version = glString(GL_VERSION);
    info.renderer = glString(GL_RENDERER);
    info.shadingLanguageVersion = glString(GL_SHADING_LANGUAGE_VERSION);
    // "OpenGL ES M.m<anything>" by the OpenGL ES specification.
    const char* prefix = "OpenGL ES ";
    if (info.version.rfind(prefix, 0) == 0 &&
        std::sscanf(info.version.c_str() + std::strlen(prefix), "%d.%d", &info.majorVersion,
                    &info.minorVersion) != 2) {
        info.majorVersion = info.minorVersion = 0;
    }
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &info.maxTextureSize);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &info.maxRenderbufferSize);
    info.reverseRowReadBack = listsWord(glString(GL_EXTENSIONS), "GL_ANGLE_pack_reverse_row_order");
}

}  // namespace

ContextCore::ContextCore(EGLDisplay display, EGLContext context, ContextInfo info)
    : display_(display), context_(context), info_(std::move(info)) {}

ContextCore::~ContextCore() {
    release();
}

bool ContextCore::isCurrentHere() const {
    return !released() && threadState().core == this;
}

void ContextCore::dispose(ObjectKind kind, unsigned name) {
    if (name == 0 || released()) return;
    if (threadState().core == this) {
        deleteGlObject(kind, name);
        deletedAtOnce_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        pending_.push_back({kind, name});
        pendingCount_.store(pending_.size(), std::memory_order_release);
    }
    handedBack_.fetch_add(1, std::memory_order_relaxed);
}

std::size_t ContextCore::deletePending() {
    if (pendingCount_.load(std::memory_order_acquire) == 0) return 0;
    std::vector<Pending> batch;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        batch.swap(pending_);
        pendingCount_.store(0, std::memory_order_release);
    }
    for (const Pending& object : batch) deleteGlObject(object.kind, object.name);
    deletedLater_.fetch_add(batch.size(), std::memory_order_relaxed);
    return batch.size();
}

ObjectCounts ContextCore::counts() const {
    ObjectCounts counts;
    counts.deletedAtOnce = deletedAtOnce_.load(std::memory_order_relaxed);
    counts.handedBack = handedBack_.load(std::memory_order_relaxed);
    counts.deletedLater = deletedLater_.load(std::memory_order_relaxed);
    return counts;
}

void ContextCore::release() {
    if (released_.exchange(true, std::memory_order_acq_rel)) return;
    if (pendingCount_.load(std::memory_order_acquire) > 0) {
        if (threadState().core == this) {
            deletePending();
        } else {
            const EglThreadState previous = threadState();
            const EGLint failure =
                makeCurrent({display_, context_, EGL_NO_SURFACE, EGL_NO_SURFACE, this}, display_);
            if (failure == EGL_SUCCESS) {
                deletePending();
                if (makeCurrent(previous, display_) != EGL_SUCCESS) {
                    makeCurrent(EglThreadState{}, display_);
                }
            } else {
                // Current on another thread: misuse. The objects go with the context, which
                // EGL destroys when that thread lets it go.
                common_code::Logger::log(
                    common_code::LoggerLevelError, common_code::category::Rendering,
                    "OpenGL ES context released while current on another thread: %s",
                    eglErrorText(failure).c_str());
            }
        }
    }
    // A context current on this thread lives on until the bracket that holds it ends.
    eglDestroyContext(display_, context_);
}

ContextCore* ContextCore::current() {
    ContextCore* core = threadState().core;
    return core != nullptr && !core->released() ? core : nullptr;
}

void deleteGlObject(ObjectKind kind, unsigned name) {
    const GLuint handle = name;
    switch (kind) {
        case ObjectKind::Texture:
            glDeleteTextures(1, &handle);
            break;
        case ObjectKind::Buffer:
            glDeleteBuffers(1, &handle);
            break;
        case ObjectKind::Framebuffer:
            glDeleteFramebuffers(1, &handle);
            break;
        case ObjectKind::Renderbuffer:
            glDeleteRenderbuffers(1, &handle);
            break;
        case ObjectKind::VertexArray:
            glDeleteVertexArrays(1, &handle);
            break;
        case ObjectKind::Shader:
            glDeleteShader(handle);
            break;
        case ObjectKind::Program:
            glDeleteProgram(handle);
            break;
    }
}

}  // namespace detail

Context::Context() = default;

Context::Context(std::shared_ptr<detail::ContextCore> core) : core_(std::move(core)) {}

Context::~Context() {
    release();
}

Context::Context(Context&& other) noexcept = default;

Context& Context::operator=(Context&& other) noexcept {
    if (this != &other) {
        release();
        core_ = std::move(other.core_);
    }
    return *this;
}

sdk::CallValue<Context> Context::create(GlesVersion version, const Context* shareWith) {
    using Result = sdk::CallValue<Context>;
    const detail::EglDisplay& egl = detail::EglDisplay::instance();
    if (!egl.usable()) return Result::Failure(gpuError(GpuErrorCode::NoDisplay, egl.failure()));
    const int clientVersion = version == GlesVersion::Gles3 ? 3 : 2;
    EGLConfig config = egl.config(clientVersion);
    if (config == nullptr) {
        return Result::Failure(gpuError(GpuErrorCode::NoConfig, egl.configFailure(clientVersion)));
    }
    EGLContext share = EGL_NO_CONTEXT;
    if (shareWith != nullptr) {
        if (!shareWith->valid()) {
            return Result::Failure(gpuError(GpuErrorCode::ContextCreation,
                                            "OpenGL ES context to share objects with is released"));
        }
        share = shareWith->core_->context();
    }

    // The thread's bound API decides what eglCreateContext makes.
    eglBindAPI(EGL_OPENGL_ES_API);
    struct Request {
        EGLint major;
        EGLint minor;
    };
    static constexpr Request kGles3[] = {{3, 2}, {3, 1}, {3, 0}};
    static constexpr Request kGles2[] = {{2, 0}};
    EGLContext context = EGL_NO_CONTEXT;
    EGLint failure = EGL_SUCCESS;
    for (const Request& request : version == GlesVersion::Gles3
                                      ? std::span<const Request>(kGles3)
                                      : std::span<const Request>(kGles2)) {
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, request.major,
                                     EGL_CONTEXT_MINOR_VERSION, request.minor, EGL_NONE};
        context = eglCreateContext(egl.display(), config, share, attributes);
        if (context != EGL_NO_CONTEXT) break;
        failure = eglGetError();
    }
    if (context == EGL_NO_CONTEXT) {
        return Result::Failure(gpuError(GpuErrorCode::ContextCreation,
                                        "EGL: no OpenGL ES " + std::to_string(clientVersion) +
                                            " context: " + detail::eglErrorText(failure)));
    }

    ContextInfo info;
    info.requested = version;
    EGLint madeFor = 0;
    eglQueryContext(egl.display(), context, EGL_CONTEXT_CLIENT_VERSION, &madeFor);
    info.clientVersion = madeFor;
    auto core = std::make_shared<detail::ContextCore>(egl.display(), context, info);
    Context made(core);
    {
        ContextBracket bracket(made);
        if (!bracket) {
            return Result::Failure(gpuError(
                GpuErrorCode::ContextCreation,
                "A new OpenGL ES context cannot be made current: " + bracket.error().getMessage()));
        }
        detail::readInfo(core->mutableInfo());
    }
    return Result::SuccessCallValue(std::move(made));
}

void Context::release() {
    if (core_) core_->release();
}

bool Context::valid() const {
    return core_ && !core_->released();
}

const ContextInfo& Context::info() const {
    static const ContextInfo kNone;
    return core_ ? core_->info() : kNone;
}

ObjectCounts Context::objectCounts() const {
    return core_ ? core_->counts() : ObjectCounts{};
}

bool Context::isCurrent() const {
    return core_ && core_->isCurrentHere();
}

std::size_t Context::deleteHandedBackObjects() {
    return isCurrent() ? core_->deletePending() : 0;
}

bool layerContextIsCurrent() {
    return detail::ContextCore::current() != nullptr;
}

}  // namespace norvaso::gpu
