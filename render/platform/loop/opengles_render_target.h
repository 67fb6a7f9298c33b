#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine3d/graphics/gl.h"
#include "platform/shims/eagl/eagl_context.h"
#include "render/platform/loop/render_target.h"

// Shared-context ids: the camera's upload context, and one for drawing into textures.
inline constexpr char kNVEAGLContextId_Cam[] = "kNVEAGLContextId_Cam";
inline constexpr char kNVEAGLContextId_ToTexture[] = "kNVEAGLContextId_ToTexture";

// The render target over an EAGL context and a CAEAGLLayer: a single-sampled framebuffer with a
// colour renderbuffer that takes its storage from the layer and a 16-bit depth renderbuffer.
// Every GL call goes through the engine's table.
//
// Threads: the frame bracket, setLayer and setup run on the render queue, enableBasis, clear and
// pauseRendering also on the pausing thread once the queue is drained; the context accessors
// and captureImage may be called from any thread.
class NVOpenGLESRenderTarget : public NVRenderTarget {
  public:
    explicit NVOpenGLESRenderTarget(norvaso::eagl::EAGLRenderingAPI renderingAPI);
    ~NVOpenGLESRenderTarget() override;

    void setupBasis() override;
    void setLayer(const std::shared_ptr<norvaso::quartzcore::CALayer>& layer) override;
    bool setup(const std::shared_ptr<norvaso::quartzcore::CALayer>& layer) override;
    void begin() override;
    void end() override;
    void present() override;
    void clear() override;
    void enableBasis() override;
    void disableBasis() override;
    void pauseRendering(bool suspendOnly) override;
    void captureImage(ImageHandler handler) override;
    bool isUsable() const override;
    void setIsUsable(bool usable) override;

    // A context in the rendering context's share group stored under `id` (replacing one there);
    // null without an id or a rendering context.
    std::shared_ptr<norvaso::eagl::EAGLContext> createSharedContextWithId(const std::string& id);
    std::shared_ptr<norvaso::eagl::EAGLContext> sharedContextForId(const std::string& id) const;
    void removeSharedContext(const std::string& id);
    // The shared contexts of the camera and of drawing into textures, made on first request.
    std::shared_ptr<norvaso::eagl::EAGLContext> camContext();
    std::shared_ptr<norvaso::eagl::EAGLContext> toTextureContext();
    std::shared_ptr<norvaso::eagl::EAGLContext> renderingContext() const;
    // Drops the shared contexts and the rendering context.
    void destroyContext();
    // The colour renderbuffer as a picture of (width / scale, height / scale) points, upright.
    std::shared_ptr<norvaso::uikit::UIImage> captureImageFromRenderbuffer();

    GLuint framebuffer() const { return framebuffer_; }
    GLuint colorRenderbuffer() const { return colorRenderbuffer_; }
    GLuint depthRenderbuffer() const { return depthRenderbuffer_; }
    GLint framebufferWidth() const { return framebufferWidth_; }
    GLint framebufferHeight() const { return framebufferHeight_; }
    GLenum discards() const { return discards_; }
    norvaso::eagl::EAGLRenderingAPI renderingAPI() const { return renderingAPI_; }
    std::shared_ptr<norvaso::quartzcore::CAEAGLLayer> eaglLayer() const;

  private:
    std::shared_ptr<norvaso::eagl::EAGLContext> sharedContext(const std::string& id);
    void deleteFramebufferObjects();
    // enableBasis, answering whether the rendering context is now current on this thread.
    bool makeRenderingContextCurrent();

    GLenum discards_ = 0;
    GLuint framebuffer_ = 0;
    GLuint colorRenderbuffer_ = 0;
    GLuint depthRenderbuffer_ = 0;
    std::atomic<bool> isUsable_{false};
    GLint framebufferWidth_ = 0;
    GLint framebufferHeight_ = 0;
    const norvaso::eagl::EAGLRenderingAPI renderingAPI_;

    // Guards the contexts and the layer, which other threads read.
    mutable std::mutex contextMutex_;
    std::map<std::string, std::shared_ptr<norvaso::eagl::EAGLContext>> sharedContexts_;
    std::shared_ptr<norvaso::eagl::EAGLContext> context_;
    std::shared_ptr<norvaso::quartzcore::CAEAGLLayer> eaglLayer_;

    // Set by the caller's thread, taken by the render queue: exchanged under its own lock, so a
    // capture is served once, by the next frame that ends.
    mutable std::mutex captureMutex_;
    ImageHandler imageCaptureCompletionHandler_;
};
