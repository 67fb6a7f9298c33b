#pragma once

#include <GLES3/gl3.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/ios/camera/camera_frame_storage_opengles.h"
#include "platform/ios/camera/capture_data_output_handler.h"
#include "platform/ios/camera/video_camera.h"
#include "render/platform/loop/opengles_extension_manager.h"
#include "render/platform/rendering/opengles_video_camera_system.h"

// Both camera-frame renderers: they copy each captured frame's two textures into the next free
// frame of their storage.
class NVCameraFrameRenderer {
  public:
    virtual ~NVCameraFrameRenderer() = default;
    virtual bool setupRenderingForSize(norvaso::quartzcore::CGSize size) = 0;
    virtual void startCameraFrameRendering() = 0;
    virtual void stopCameraFrameRendering() = 0;
    virtual void takeDownRendering() = 0;
    virtual bool hasCameraFrame() const = 0;
    virtual bool isCameraFrameRenderingSetup() const = 0;
    virtual std::shared_ptr<NVCameraFrameStorage> baseCameraFrameStorage() = 0;
};

class NVCameraFrameRendererOpenGLES;

class NVCameraFrameRendererOpenGLESDelegate {
  public:
    virtual ~NVCameraFrameRendererOpenGLESDelegate() = default;
    virtual std::shared_ptr<norvaso::eagl::EAGLContext> eaglContextForCameraFrameRenderer(
        NVCameraFrameRendererOpenGLES& renderer) = 0;
    // Null: no extension manager, so no one-component textures.
    virtual std::shared_ptr<NVOpenGLESExtensionManager> openGLESExtensionManagerForCameraFrameRenderer(
        NVCameraFrameRendererOpenGLES& renderer) = 0;
};

// Copies a frame's luma and chroma textures into the storage's drawable frame by drawing a
// full-target quad twice through one framebuffer (chroma is scaled up two times with linear
// filtering), then registers the frame id.
//
// Threads: with the video camera system's context current, under the system's lock.
class NVCameraFrameRendererOpenGLES : public NVCameraFrameRenderer,
                                      public norvaso::ios::OpenGLESVideoCameraFrameRenderer,
                                      public NVCameraFrameStorageDelegate,
                                      public std::enable_shared_from_this<NVCameraFrameRendererOpenGLES> {
  public:
    static constexpr const char* kVertexShader =
        "attribute vec4 Position; attribute vec2 TexCoordIn; varying vec2 TexCoordOut; void main(void) { "
        "gl_Position = Position; TexCoordOut = TexCoordIn; }";
    static constexpr const char* kFragmentShader =
        "varying lowp vec2 TexCoordOut; uniform sampler2D Texture; void main() { gl_FragColor = "
        "texture2D(Texture, TexCoordOut); }";

    // Asks the delegate for its extension manager (read in the context current now).
    static std::shared_ptr<NVCameraFrameRendererOpenGLES> create(
        std::weak_ptr<NVCameraFrameRendererOpenGLESDelegate> delegate);

    bool setupRenderingForSize(norvaso::quartzcore::CGSize size) override;
    void startCameraFrameRendering() override;
    void stopCameraFrameRendering() override { hasCameraFrame_.store(false); }
    void takeDownRendering() override;
    bool hasCameraFrame() const override { return hasCameraFrame_.load(); }
    bool isCameraFrameRenderingSetup() const override { return isCameraFrameRenderingSetup_.load(); }
    std::shared_ptr<NVCameraFrameStorage> baseCameraFrameStorage() override { return cameraFrameStorage_; }
    std::shared_ptr<norvaso::universal_sdk::NVCameraFrameStorage> cameraFrameStorage() override {
        return cameraFrameStorage_;
    }
    const std::shared_ptr<NVCameraFrameStorageOpenGLES>& openGLESCameraFrameStorage() const {
        return cameraFrameStorage_;
    }

    // `lumaSize`, when given, is the luma texture's size. Luma of the renderer's size into a
    // one-component frame is copied texel for texel (glCopyTexSubImage2D from a read
    // framebuffer, OpenGL ES 3): the picture a linear-filtered draw at texel centres gives,
    // without the rasteriser. Otherwise luma is drawn, with nearest sampling when the sizes
    // agree (the same values again). Chroma is always drawn: it is scaled up two times with
    // linear filtering. On Mesa's software rasteriser that draw is most of the frame's cost, and
    // the cost is the bilinear sampling of every target texel itself: disabling dithering, one
    // covering triangle instead of the quad, keeping the attachment between frames, glFinish
    // instead of glFlush and any number of rasteriser threads all gave the same bytes in the same
    // time, so the draw stays the plain linear-filtered quad.
    void renderCameraFrameForLumaTexture(GLuint luma, GLuint chroma, std::int64_t frameId,
                                         norvaso::quartzcore::CGSize lumaSize = {});
    void releaseOpenGLESResources();
    void setupOpenGLESResources();
    void cameraFrameStorageDidDeliverPresentableCameraFrame(NVCameraFrameStorage&) override {
        didGenerateOffscreenTexture_.store(true);
    }

    bool compileShaderAndLinkProgram();
    virtual GLuint compileShader(const char* source, GLenum type);
    void deleteProgramAndShader();
    void createVertexArrayObject();
    void bindVertexArrayObject();
    void unBindVertexArrayObject();
    void deleteVertexArrayObject();
    void createVertexBufferObjects();
    void bindVertexArrayPointer();
    void bindIndexBufferObject();
    void deleteVertexBufferObjects();

    GLuint rendererProgramHandle() const { return rendererProgramHandle_; }
    GLuint positionSlot() const { return positionSlot_; }
    GLuint texCoordSlot() const { return texCoordSlot_; }
    GLuint textureUniform() const { return textureUniform_; }
    norvaso::quartzcore::CGSize rendererSize() const { return rendererSize_; }
    bool didGenerateOffscreenTexture() const { return didGenerateOffscreenTexture_.load(); }
    // Luma of the renderer's size is copied rather than drawn (see
    // renderCameraFrameForLumaTexture).
    bool copiesLuma() const {
        return lumaReadFramebuffer_ != 0 && cameraFrameStorage_->shouldUseOneComponenetTextures();
    }

  protected:
    explicit NVCameraFrameRendererOpenGLES(std::weak_ptr<NVCameraFrameRendererOpenGLESDelegate> delegate)
        : delegate_(std::move(delegate)) {}
    // The storage, with the one-component option the delegate's extension manager gives.
    void createStorage();

  private:
    void drawSource(GLuint texture, GLint filter);
    // Copies a luma texture of the renderer's size into the drawable frame's; false when the
    // copy cannot be made here (the caller draws instead).
    bool copyLuma(GLuint luma);
    void deleteLumaReadFramebuffer();

    GLuint rendererProgramHandle_ = 0;
    GLuint rendererVertexShaderHandle_ = 0;
    GLuint rendererFragmentShaderHandle_ = 0;
    GLuint toTextureArrayBuffer_ = 0;
    GLuint toTextureVertexBuffer_ = 0;
    GLuint toTextureIndexBuffer_ = 0;
    GLuint positionSlot_ = 0;
    GLuint texCoordSlot_ = 0;
    GLuint textureUniform_ = 0;
    std::atomic<bool> hasCameraFrame_{false};
    std::atomic<bool> isCameraFrameRenderingSetup_{false};
    std::atomic<bool> didGenerateOffscreenTexture_{false};
    std::weak_ptr<NVCameraFrameRendererOpenGLESDelegate> delegate_;
    std::weak_ptr<norvaso::eagl::EAGLContext> eaglCameraContext_;
    std::shared_ptr<NVCameraFrameStorageOpenGLES> cameraFrameStorage_;
    norvaso::quartzcore::CGSize rendererSize_{};
    // The framebuffer luma is read from for the copy; 0 where copies are not made (a context
    // before OpenGL ES 3, or after a copy GL refused).
    GLuint lumaReadFramebuffer_ = 0;
};

class NVVideoCameraSystemOpenGLES;

class NVVideoCameraSystemOpenGLESDelegate {
  public:
    virtual ~NVVideoCameraSystemOpenGLESDelegate() = default;
    virtual std::shared_ptr<norvaso::eagl::EAGLContext> eaglContextForVideoCameraSystem(
        NVVideoCameraSystemOpenGLES& system) = 0;
    virtual std::shared_ptr<NVOpenGLESExtensionManager> openGLESExtensionManagerForVideoCameraSystem(
        NVVideoCameraSystemOpenGLES& system) = 0;
    virtual norvaso::quartzcore::CGSize openGLESViewSizeForVideoCameraSystem(NVVideoCameraSystemOpenGLES& system) = 0;
};

// Ties the camera to OpenGL ES: the data output handler makes the frame's textures in the
// system's context and the renderer copies them into the storage that the camera background
// reads. Each notification runs with the system's context current and puts the previous one
// back afterwards.
//
// Threads: notifications on the life-cycle queue; releaseOpenGLESResources and
// setupOpenGLESResources from the rendering thread. One lock keeps them apart.
class NVVideoCameraSystemOpenGLES : public NVVideoCameraSystem,
                                    public norvaso::ios::OpenGLESVideoCameraSystem,
                                    public NVCaptureDataOutputHandlerOpenGLESDelegate,
                                    public NVCameraFrameRendererOpenGLESDelegate,
                                    public std::enable_shared_from_this<NVVideoCameraSystemOpenGLES> {
  public:
    static std::shared_ptr<NVVideoCameraSystemOpenGLES> create(
        std::weak_ptr<NVVideoCameraSystemOpenGLESDelegate> delegate);

    // NVVideoCameraSystem
    std::shared_ptr<NVCameraFrameRenderer> baseCameraFrameRenderer() override { return cameraFrameRenderer_; }
    std::shared_ptr<NVCaptureDataOutputHandler> captureDataOutputHandler() override {
        return captureDataOutputHandler_;
    }
    void videoCameraWillStartCapturing(NVVideoCamera& camera) override;
    void videoCameraDidStartCapturing(NVVideoCamera&) override {}
    void videoCameraDidPrepareCapturing(NVVideoCamera& camera) override;
    void videoCameraDidOutputNextCameraImageBuffer(norvaso::pixelbuffer::PixelBuffer& buffer,
                                                   std::int64_t frameId, norvaso::capture::CMTime time) override;
    void videoCameraWillStopCapturing(NVVideoCamera& camera) override;
    void videoCameraDidStopCapturing(NVVideoCamera&) override {}

    // The renderer's view of it
    std::shared_ptr<norvaso::ios::OpenGLESVideoCameraFrameRenderer> cameraFrameRenderer() override {
        return cameraFrameRenderer_;
    }
    void setupOpenGLESResources() override;
    void releaseOpenGLESResources() override;

    // Delegates of the handler and the renderer
    std::shared_ptr<norvaso::eagl::EAGLContext> eaglContextForCaptureDataOutputHandler(
        NVCaptureDataOutputHandlerOpenGLES&) override;
    NVOpenGLESCaptureDataHandler openGLESCaptureDataOutputHandlerForCaptureDataOutputHandler(
        NVCaptureDataOutputHandlerOpenGLES&) override;
    std::shared_ptr<norvaso::eagl::EAGLContext> eaglContextForCameraFrameRenderer(
        NVCameraFrameRendererOpenGLES&) override;
    std::shared_ptr<NVOpenGLESExtensionManager> openGLESExtensionManagerForCameraFrameRenderer(
        NVCameraFrameRendererOpenGLES&) override;

    const std::shared_ptr<NVCameraFrameRendererOpenGLES>& openGLESCameraFrameRenderer() const {
        return cameraFrameRenderer_;
    }
    const std::shared_ptr<NVCaptureDataOutputHandlerOpenGLES>& openGLESCaptureDataOutputHandler() const {
        return captureDataOutputHandler_;
    }
    bool isOpenGLESVideoCameraSystemInitialized() const { return initialized_.load(); }
    std::shared_ptr<norvaso::eagl::EAGLContext> videoCameraSystemContext() const;

  private:
    explicit NVVideoCameraSystemOpenGLES(std::weak_ptr<NVVideoCameraSystemOpenGLESDelegate> delegate)
        : delegate_(std::move(delegate)) {}

    std::atomic<bool> initialized_{false};
    std::weak_ptr<NVVideoCameraSystemOpenGLESDelegate> delegate_;
    std::shared_ptr<NVCameraFrameRendererOpenGLES> cameraFrameRenderer_;
    std::shared_ptr<NVCaptureDataOutputHandlerOpenGLES> captureDataOutputHandler_;
    mutable std::mutex mutex_;
    std::shared_ptr<NVVideoCamera> videoCamera_;
    std::shared_ptr<norvaso::eagl::EAGLContext> videoCameraSystemContext_;
};
