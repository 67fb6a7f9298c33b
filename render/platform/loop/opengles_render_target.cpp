#include "render/platform/loop/opengles_render_target.h"

#include <cmath>
#include <vector>

#include "sdk/foundation/logger.h"

using gameplay::gl;
using norvaso::eagl::EAGLContext;
using norvaso::quartzcore::CAEAGLLayer;
using norvaso::quartzcore::CALayer;

NVOpenGLESRenderTarget::NVOpenGLESRenderTarget(norvaso::eagl::EAGLRenderingAPI renderingAPI)
    : renderingAPI_(renderingAPI) {}

NVOpenGLESRenderTarget::~NVOpenGLESRenderTarget() = default;

bool NVOpenGLESRenderTarget::isUsable() const {
    return isUsable_.load();
}

void NVOpenGLESRenderTarget::setIsUsable(bool usable) {
    isUsable_ = usable;
}

std::shared_ptr<CAEAGLLayer> NVOpenGLESRenderTarget::eaglLayer() const {
    std::lock_guard<std::mutex> lock(contextMutex_);
    return eaglLayer_;
}

void NVOpenGLESRenderTarget::setupBasis() {
    std::lock_guard<std::mutex> lock(contextMutex_);
    if (context_) return;
    context_ = EAGLContext::create(renderingAPI_);
    if (!context_) {
        norvaso::common_code::Logger::log(norvaso::common_code::LoggerLevelError,
                                          norvaso::common_code::category::Rendering,
                                          "No OpenGL ES context of API %d could be made",
                                          static_cast<int>(renderingAPI_));
    }
    sharedContexts_.clear();
}

void NVOpenGLESRenderTarget::setLayer(const std::shared_ptr<CALayer>& layer) {
    if (layer && renderingContext()) {
        const norvaso::quartzcore::CGRect bounds = layer->bounds();
        if (bounds.size.width > 0 && bounds.size.height > 0) {
            clear();
            isUsable_ = setup(layer);
            return;
        }
    }
    isUsable_ = false;
}

bool NVOpenGLESRenderTarget::setup(const std::shared_ptr<CALayer>& layer) {
    if (framebuffer_ != 0) return false;
    // Objects made while another context (or none) is current here would not be the target's.
    if (!makeRenderingContextCurrent()) {
        isUsable_ = false;
        return false;
    }
    gl().glGenFramebuffers(1, &framebuffer_);
    gl().glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl().glGenRenderbuffers(1, &colorRenderbuffer_);
    gl().glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);

    std::shared_ptr<CAEAGLLayer> drawable = std::dynamic_pointer_cast<CAEAGLLayer>(layer);
    std::shared_ptr<EAGLContext> context = renderingContext();
    if (drawable) {
        std::lock_guard<std::mutex> lock(contextMutex_);
        eaglLayer_ = drawable;
    }
    if (!drawable || !context ||
        !context->renderbufferStorageFromDrawable(GL_RENDERBUFFER, drawable)) {
        clear();
        isUsable_ = false;
        return false;
    }
    gl().glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                   colorRenderbuffer_);
    framebufferWidth_ = 0;
    framebufferHeight_ = 0;
    gl().glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &framebufferWidth_);
    gl().glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &framebufferHeight_);

    gl().glGenRenderbuffers(1, &depthRenderbuffer_);
    gl().glBindRenderbuffer(GL_RENDERBUFFER, depthRenderbuffer_);
    gl().glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, framebufferWidth_,
                               framebufferHeight_);
    gl().glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                   depthRenderbuffer_);
    discards_ = GL_DEPTH_ATTACHMENT;

    bool complete = gl().glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!complete) {
        // The driver retries its initialisation on every tick: objects kept here would pile up
        // at a framebuffer and two renderbuffers per tick.
        deleteFramebufferObjects();
    }
    isUsable_ = complete;
    gl().glViewport(0, 0, framebufferWidth_, framebufferHeight_);
    return complete;
}

void NVOpenGLESRenderTarget::begin() {}

void NVOpenGLESRenderTarget::end() {
    gl().glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // Without a framebuffer there is no depth attachment to discard (the call would be an error).
    if (framebuffer_ != 0) gl().glDiscardFramebufferEXT(GL_FRAMEBUFFER, 1, &discards_);
    gl().glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
    ImageHandler handler;
    {
        std::lock_guard<std::mutex> lock(captureMutex_);
        handler.swap(imageCaptureCompletionHandler_);
    }
    if (handler) {
        std::shared_ptr<norvaso::uikit::UIImage> image = captureImageFromRenderbuffer();
        handler(image);
        clear();
        setup(eaglLayer());
    }
}

void NVOpenGLESRenderTarget::present() {
    gl().glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
    if (std::shared_ptr<EAGLContext> context = renderingContext()) {
        context->presentRenderbuffer(GL_RENDERBUFFER);
    }
    EAGLContext::setCurrentContext(nullptr);
}

void NVOpenGLESRenderTarget::deleteFramebufferObjects() {
    if (depthRenderbuffer_ != 0) {
        gl().glDeleteRenderbuffers(1, &depthRenderbuffer_);
        depthRenderbuffer_ = 0;
    }
    if (colorRenderbuffer_ != 0) {
        gl().glDeleteRenderbuffers(1, &colorRenderbuffer_);
        colorRenderbuffer_ = 0;
    }
    if (framebuffer_ != 0) {
        gl().glDeleteFramebuffers(1, &framebuffer_);
        framebuffer_ = 0;
    }
}

void NVOpenGLESRenderTarget::clear() {
    isUsable_ = false;
    if (framebuffer_ == 0 && colorRenderbuffer_ == 0 && depthRenderbuffer_ == 0) {
        enableBasis();
        return;
    }
    if (makeRenderingContextCurrent()) {
        deleteFramebufferObjects();
    } else if (!renderingContext()) {
        // The objects went with the context they were made in.
        framebuffer_ = colorRenderbuffer_ = depthRenderbuffer_ = 0;
    } else {
        // The context is current on another thread: deleting here would delete nothing (or
        // another context's objects). The names stay, so that a later clear on a thread that can
        // have the context deletes them; until then no framebuffer is set up over them.
        norvaso::common_code::Logger::log(
            norvaso::common_code::LoggerLevelError, norvaso::common_code::category::Rendering, "%s",
            "The render target's framebuffer is kept until its context can be made current");
    }
}

void NVOpenGLESRenderTarget::enableBasis() {
    makeRenderingContextCurrent();
}

bool NVOpenGLESRenderTarget::makeRenderingContextCurrent() {
    std::shared_ptr<EAGLContext> context = renderingContext();
    if (!context) return false;
    if (!EAGLContext::setCurrentContext(context)) {
        norvaso::common_code::Logger::log(
            norvaso::common_code::LoggerLevelError, norvaso::common_code::category::Rendering,
            "%s", "The rendering context is current on another thread and cannot be made current");
        return false;
    }
    return true;
}

void NVOpenGLESRenderTarget::disableBasis() {
    EAGLContext::setCurrentContext(nullptr);
}

void NVOpenGLESRenderTarget::pauseRendering(bool suspendOnly) {
    if (suspendOnly) return;
    if (std::shared_ptr<EAGLContext> context = renderingContext()) {
        context->renderbufferStorageFromDrawable(GL_RENDERBUFFER, nullptr);
    }
    disableBasis();
    destroyContext();
}

void NVOpenGLESRenderTarget::captureImage(ImageHandler handler) {
    std::lock_guard<std::mutex> lock(captureMutex_);
    imageCaptureCompletionHandler_ = std::move(handler);
}

std::shared_ptr<EAGLContext> NVOpenGLESRenderTarget::createSharedContextWithId(const std::string& id) {
    std::lock_guard<std::mutex> lock(contextMutex_);
    if (id.empty() || !context_) return nullptr;
    std::shared_ptr<EAGLContext> shared = EAGLContext::create(context_->API(), context_->sharegroup());
    if (shared) sharedContexts_[id] = shared;
    return shared;
}

std::shared_ptr<EAGLContext> NVOpenGLESRenderTarget::sharedContextForId(const std::string& id) const {
    std::lock_guard<std::mutex> lock(contextMutex_);
    auto found = sharedContexts_.find(id);
    return found != sharedContexts_.end() ? found->second : nullptr;
}

void NVOpenGLESRenderTarget::removeSharedContext(const std::string& id) {
    std::shared_ptr<EAGLContext> removed;
    std::lock_guard<std::mutex> lock(contextMutex_);
    auto found = sharedContexts_.find(id);
    if (found == sharedContexts_.end()) return;
    removed = std::move(found->second);
    sharedContexts_.erase(found);
}

std::shared_ptr<EAGLContext> NVOpenGLESRenderTarget::sharedContext(const std::string& id) {
    if (std::shared_ptr<EAGLContext> existing = sharedContextForId(id)) return existing;
    return createSharedContextWithId(id);
}

std::shared_ptr<EAGLContext> NVOpenGLESRenderTarget::camContext() {
    return sharedContext(kNVEAGLContextId_Cam);
}

std::shared_ptr<EAGLContext> NVOpenGLESRenderTarget::toTextureContext() {
    return sharedContext(kNVEAGLContextId_ToTexture);
}

std::shared_ptr<EAGLContext> NVOpenGLESRenderTarget::renderingContext() const {
    std::lock_guard<std::mutex> lock(contextMutex_);
    return context_;
}

void NVOpenGLESRenderTarget::destroyContext() {
    std::map<std::string, std::shared_ptr<EAGLContext>> shared;
    std::shared_ptr<EAGLContext> context;
    {
        std::lock_guard<std::mutex> lock(contextMutex_);
        shared.swap(sharedContexts_);
        context = std::move(context_);
    }
    // Released outside the lock.
}

std::shared_ptr<norvaso::uikit::UIImage> NVOpenGLESRenderTarget::captureImageFromRenderbuffer() {
    gl().glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
    GLint width = 0;
    GLint height = 0;
    gl().glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    gl().glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    const double scale = norvaso::uikit::UIScreen::mainScreen().scale();
    if (width <= 0 || height <= 0) return std::make_shared<norvaso::uikit::UIImage>(norvaso::gpu::RgbaImage{}, scale);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> pixels(rowBytes * static_cast<std::size_t>(height));
    gl().glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl().glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // GL's first row is the bottom one; the image context draws an image's first row at the
    // bottom, so the picture comes out upright.
    const norvaso::uikit::CGSize points{std::trunc(width / scale), std::trunc(height / scale)};
    norvaso::uikit::ImageContext context(points, false, scale);
    context.setBlendModeCopy();
    context.drawImage(norvaso::uikit::CGImageData{width, height, rowBytes,
                                                  norvaso::uikit::kBitmapRGBAPremultipliedLastBigEndian,
                                                  pixels.data()},
                      norvaso::quartzcore::CGRectMake(0, 0, points.width, points.height));
    return context.image();
}
