#include "platform/shims/eagl/eagl_context.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>

#include "gpu/context_bracket.h"
#include "gpu/offscreen_target.h"
#include "platform/shims/dispatch/dispatch.h"
#include "sdk/foundation/logger.h"

namespace norvaso::eagl {

namespace {

std::atomic<int> highestApi{static_cast<int>(EAGLRenderingAPI::OpenGLES3)};

void logEagl(const char* message) {
    common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Rendering,
                             "%s", message);
}

// What the platform keeps per thread: the current context (held) and the GPU layer's bracket
// that has it current. The bracket goes first, then the context it was made for.
struct CurrentSlot {
    std::shared_ptr<EAGLContext> context;
    std::optional<gpu::ContextBracket> bracket;

    ~CurrentSlot() { clear(); }
    void clear() {
        bracket.reset();
        context.reset();
    }
};

CurrentSlot& currentSlot() {
    thread_local CurrentSlot slot;
    return slot;
}

// Queued blocks leave no context current behind them.
void clearCurrentAfterBlock() {
    currentSlot().clear();
}

void installQueueHook() {
    static std::once_flag once;
    std::call_once(once, [] { dispatch::setBlockEndHook(&clearCurrentAfterBlock); });
}

}  // namespace

void setHighestRenderingAPI(EAGLRenderingAPI api) {
    highestApi.store(static_cast<int>(api));
}

EAGLRenderingAPI highestRenderingAPI() {
    return static_cast<EAGLRenderingAPI>(highestApi.load());
}

EAGLContext::EAGLContext(EAGLRenderingAPI api, std::shared_ptr<EAGLSharegroup> sharegroup,
                         gpu::Context context)
    : api_(api), sharegroup_(std::move(sharegroup)), context_(std::move(context)) {}

EAGLContext::~EAGLContext() {
    std::lock_guard<std::mutex> lock(sharegroup_->mutex_);
    std::erase_if(sharegroup_->members_,
                  [](const std::weak_ptr<EAGLContext>& member) { return member.expired(); });
}

std::shared_ptr<EAGLContext> EAGLContext::create(EAGLRenderingAPI api) {
    return create(api, nullptr);
}

std::shared_ptr<EAGLContext> EAGLContext::create(EAGLRenderingAPI api,
                                                 std::shared_ptr<EAGLSharegroup> sharegroup) {
    installQueueHook();
    if (api != EAGLRenderingAPI::OpenGLES2 && api != EAGLRenderingAPI::OpenGLES3) return nullptr;
    if (static_cast<int>(api) > highestApi.load()) return nullptr;
    if (!sharegroup) sharegroup = std::make_shared<EAGLSharegroup>();

    // Declared before the lock: should it be the last hold of a member, that member's
    // destructor takes the lock.
    std::shared_ptr<EAGLContext> shareWith;
    std::lock_guard<std::mutex> lock(sharegroup->mutex_);
    for (const std::weak_ptr<EAGLContext>& member : sharegroup->members_) {
        if ((shareWith = member.lock())) break;
    }
    sdk::CallValue<gpu::Context> made = gpu::Context::create(
        api == EAGLRenderingAPI::OpenGLES2 ? gpu::GlesVersion::Gles2 : gpu::GlesVersion::Gles3,
        shareWith ? &shareWith->context_ : nullptr);
    if (!made.isSuccess()) return nullptr;
    std::shared_ptr<EAGLContext> context(
        new EAGLContext(api, sharegroup, std::move(made.value)));
    sharegroup->members_.push_back(context);
    return context;
}

bool EAGLContext::setCurrentContext(const std::shared_ptr<EAGLContext>& context) {
    CurrentSlot& slot = currentSlot();
    if (slot.context == context) return true;
    std::shared_ptr<EAGLContext> previous = slot.context;
    slot.clear();
    if (!context) return true;
    slot.bracket.emplace(context->context_);
    if (slot.bracket->entered()) {
        slot.context = context;
        return true;
    }
    slot.bracket.reset();
    // Refused (current on another thread): the thread keeps what it had.
    if (previous) {
        slot.bracket.emplace(previous->context_);
        if (slot.bracket->entered()) {
            slot.context = std::move(previous);
        } else {
            slot.bracket.reset();
        }
    }
    return false;
}

std::shared_ptr<EAGLContext> EAGLContext::currentContext() {
    return currentSlot().context;
}

bool EAGLContext::isCurrentHere() const {
    return currentSlot().context.get() == this;
}

bool EAGLContext::renderbufferStorageFromDrawable(
    GLenum target, const std::shared_ptr<quartzcore::CAEAGLLayer>& drawable) {
    if (!isCurrentHere() || target != GL_RENDERBUFFER) return false;
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    if (!drawable) {
        if (bound != 0) drawables_.erase(static_cast<GLuint>(bound));
        return true;
    }
    if (bound == 0) return false;
    const quartzcore::CGRect bounds = drawable->bounds();
    const double scale = drawable->contentsScale();
    const double width = std::round(bounds.size.width * scale);
    const double height = std::round(bounds.size.height * scale);
    if (!(width >= 1 && height >= 1)) return false;
    // One side budget for everything the GPU layer draws into, on screen or off: the driver's
    // own maximum (16,384 on a software driver) would cost a gigabyte and seconds a frame.
    const int driverLargest = context_.info().maxRenderbufferSize;
    const int budget = gpu::OffscreenTarget::sideBudget();
    const int largest = std::min(driverLargest, budget);
    if (width > largest || height > largest) {
        common_code::Logger::log(
            common_code::LoggerLevelError, common_code::category::Rendering,
            "Renderbuffer storage for a layer of %.0f x %.0f pixels refused: "
            "sides from 1 to %d (%s)",
            width, height, largest,
            budget < driverLargest ? "the GPU layer's side budget" : "the driver's maximum");
        return false;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height));
    if (glGetError() != GL_NO_ERROR) {
        logEagl("Renderbuffer storage for a layer was refused by the driver");
        return false;
    }
    drawables_[static_cast<GLuint>(bound)] = drawable;
    return true;
}

bool EAGLContext::presentRenderbuffer(GLenum target) {
    if (!isCurrentHere() || target != GL_RENDERBUFFER) return false;
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    auto found = drawables_.find(static_cast<GLuint>(bound));
    if (bound == 0 || found == drawables_.end()) return false;
    std::shared_ptr<quartzcore::CAEAGLLayer> layer = found->second.lock();
    if (!layer) {
        drawables_.erase(found);
        return false;
    }
    std::optional<gpu::RgbaImage> frame;
    if (layer->keepsPresentedFrames()) {
        GLint width = 0;
        GLint height = 0;
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
        GLint previousRead = 0;
        GLint previousAlignment = 4;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
        glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
        GLuint reader = 0;
        glGenFramebuffers(1, &reader);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, reader);
        glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  static_cast<GLuint>(bound));
        if (width > 0 && height > 0 &&
            glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            gpu::RgbaImage image;
            image.width = width;
            image.height = height;
            image.pixels.resize(image.rowBytes() * static_cast<std::size_t>(height));
            std::vector<std::uint8_t> glRows(image.pixels.size());
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, glRows.data());
            // GL counts rows from the bottom; the picture starts with its top row.
            for (int row = 0; row < height; ++row) {
                std::memcpy(image.pixels.data() + static_cast<std::size_t>(row) * image.rowBytes(),
                            glRows.data() +
                                static_cast<std::size_t>(height - 1 - row) * image.rowBytes(),
                            image.rowBytes());
            }
            glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
            frame = std::move(image);
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
        glDeleteFramebuffers(1, &reader);
    }
    layer->didPresent(std::move(frame));
    return true;
}

}  // namespace norvaso::eagl
