#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/ios/camera/camera_frame_storage.h"
#include "platform/ios/camera/capture_data_output_handler.h"
#include "platform/ios/camera/video_camera.h"
#include "platform/ios/camera/video_camera_system_opengles.h"
#include "platform/shims/metal/metal.h"
#include "render/platform/metal/metal_camera_frames.h"
#include "render/platform/metal/metal_rendering_system.h"

// One camera picture in two Metal textures: R8Unorm luma of the frame size and RG8Unorm chroma
// of half the size (truncated), ready once the renderer has written it.
//
// Threads: written on the life-cycle queue, read from the render thread.
class NVCameraFrameMetal : public norvaso::universal_sdk::NVCameraFrameMetal {
  public:
    NVCameraFrameMetal(norvaso::quartzcore::CGSize size, std::shared_ptr<norvaso::metal::MTLDevice> device);
    std::shared_ptr<norvaso::metal::MTLTexture> lumaTexture() const override { return lumaTexture_; }
    std::shared_ptr<norvaso::metal::MTLTexture> chromaTexture() const override { return chromaTexture_; }
    bool ready() const override { return ready_.load(); }
    void setReady(bool value) { ready_.store(value); }
    norvaso::quartzcore::CGSize frameSize() const override { return frameSize_; }

  private:
    std::shared_ptr<norvaso::metal::MTLTexture> createTextureWithSize(norvaso::metal::MTLPixelFormat format,
                                                                      std::size_t width, std::size_t height);

    std::shared_ptr<norvaso::metal::MTLDevice> device_;
    const norvaso::quartzcore::CGSize frameSize_;
    std::shared_ptr<norvaso::metal::MTLTexture> lumaTexture_;
    std::shared_ptr<norvaso::metal::MTLTexture> chromaTexture_;
    std::atomic<bool> ready_{false};
};

// The Metal ring.
class NVCameraFrameStorageMetal : public NVCameraFrameStorage {
  public:
    bool hasCameraFrames() const override { return initialized_.load(); }
    void createCameraFrames(std::size_t count, norvaso::quartzcore::CGSize size,
                            const std::shared_ptr<norvaso::metal::MTLDevice>& device);
    void removeAllCameraFrames();
    // The frame in the drawable slot, or null.
    std::shared_ptr<NVCameraFrameMetal> getDrawableCameraFrame() const;

  private:
    std::atomic<bool> initialized_{false};
};

// Copies each frame's two textures into the storage's drawable frame with two blit copies,
// submitted without waiting, then registers the frame id.
class NVCameraFrameRendererMetal : public NVCameraFrameRenderer,
                                   public norvaso::apple::MetalVideoCameraFrameRenderer,
                                   public NVCameraFrameStorageDelegate,
                                   public std::enable_shared_from_this<NVCameraFrameRendererMetal> {
  public:
    static std::shared_ptr<NVCameraFrameRendererMetal> create(std::shared_ptr<norvaso::metal::MTLDevice> device);

    bool setupRenderingForSize(norvaso::quartzcore::CGSize size) override;
    void startCameraFrameRendering() override {}
    void stopCameraFrameRendering() override { hasCameraFrame_.store(false); }
    void takeDownRendering() override { cameraFrameStorage_->removeAllCameraFrames(); }
    bool hasCameraFrame() const override { return hasCameraFrame_.load(); }
    bool isCameraFrameRenderingSetup() const override { return isCameraFrameRenderingSetup_.load(); }
    std::shared_ptr<NVCameraFrameStorage> baseCameraFrameStorage() override { return cameraFrameStorage_; }
    std::shared_ptr<norvaso::universal_sdk::NVCameraFrameStorage> cameraFrameStorage() override {
        return cameraFrameStorage_;
    }
    const std::shared_ptr<NVCameraFrameStorageMetal>& metalCameraFrameStorage() const { return cameraFrameStorage_; }

    void renderCameraFrameForLumaTexture(const std::shared_ptr<norvaso::metal::MTLTexture>& luma,
                                         const std::shared_ptr<norvaso::metal::MTLTexture>& chroma,
                                         std::int64_t frameId,
                                         const std::shared_ptr<norvaso::metal::MTLCommandQueue>& commandQueue);
    void cameraFrameStorageDidDeliverPresentableCameraFrame(NVCameraFrameStorage&) override {
        didGenerateOffscreenTexture_.store(true);
    }
    norvaso::quartzcore::CGSize rendererSize() const { return rendererSize_; }

  private:
    NVCameraFrameRendererMetal() = default;
    std::atomic<bool> hasCameraFrame_{false};
    std::atomic<bool> didGenerateOffscreenTexture_{false};
    std::atomic<bool> isCameraFrameRenderingSetup_{false};
    std::weak_ptr<norvaso::metal::MTLDevice> device_;
    std::shared_ptr<NVCameraFrameStorageMetal> cameraFrameStorage_;
    norvaso::quartzcore::CGSize rendererSize_{};
};

class NVVideoCameraSystemMetal;

class NVVideoCameraSystemMetalDelegate {
  public:
    virtual ~NVVideoCameraSystemMetalDelegate() = default;
    virtual std::shared_ptr<norvaso::metal::MTLDevice> metalDeviceForVideoCameraSystem(NVVideoCameraSystemMetal& system) = 0;
    virtual std::shared_ptr<norvaso::metal::MTLCommandQueue> commandQueueForVideoCameraSystem(
        NVVideoCameraSystemMetal& system) = 0;
    virtual norvaso::quartzcore::CGSize metalViewSizeForVideoCameraSystem(NVVideoCameraSystemMetal& system) = 0;
};

// Ties the camera to Metal: the handler makes the frame's textures for the delegate's device
// and the renderer blits them into the storage the camera background reads.
//
// Threads: every notification on the life-cycle queue.
class NVVideoCameraSystemMetal : public NVVideoCameraSystem,
                                 public norvaso::apple::MetalVideoCameraSystem,
                                 public NVCaptureDataOutputHandlerMetalDelegate,
                                 public std::enable_shared_from_this<NVVideoCameraSystemMetal> {
  public:
    static std::shared_ptr<NVVideoCameraSystemMetal> create(std::weak_ptr<NVVideoCameraSystemMetalDelegate> delegate);

    std::shared_ptr<NVCameraFrameRenderer> baseCameraFrameRenderer() override { return cameraFrameRenderer_; }
    std::shared_ptr<NVCaptureDataOutputHandler> captureDataOutputHandler() override { return captureDataOutputHandler_; }
    void videoCameraWillStartCapturing(NVVideoCamera&) override {}
    void videoCameraDidStartCapturing(NVVideoCamera&) override {}
    void videoCameraDidPrepareCapturing(NVVideoCamera& camera) override;
    void videoCameraDidOutputNextCameraImageBuffer(norvaso::pixelbuffer::PixelBuffer& buffer, std::int64_t frameId,
                                                   norvaso::capture::CMTime time) override;
    void videoCameraWillStopCapturing(NVVideoCamera& camera) override;
    void videoCameraDidStopCapturing(NVVideoCamera&) override {}

    std::shared_ptr<norvaso::apple::MetalVideoCameraFrameRenderer> cameraFrameRenderer() override {
        return cameraFrameRenderer_;
    }
    std::shared_ptr<norvaso::metal::MTLDevice> metalDeviceForCaptureDataOutputHandler(
        NVCaptureDataOutputHandlerMetal&) override;
    NVMetalCaptureDataHandler metalCaptureDataOutputHandlerForCaptureDataOutputHandler(
        NVCaptureDataOutputHandlerMetal&) override;

    const std::shared_ptr<NVCameraFrameRendererMetal>& metalCameraFrameRenderer() const { return cameraFrameRenderer_; }
    const std::shared_ptr<NVCaptureDataOutputHandlerMetal>& metalCaptureDataOutputHandler() const {
        return captureDataOutputHandler_;
    }

  private:
    explicit NVVideoCameraSystemMetal(std::weak_ptr<NVVideoCameraSystemMetalDelegate> delegate)
        : delegate_(std::move(delegate)) {}
    std::shared_ptr<norvaso::metal::MTLDevice> device();

    std::weak_ptr<NVVideoCameraSystemMetalDelegate> delegate_;
    std::mutex mutex_;
    std::weak_ptr<norvaso::metal::MTLDevice> metalDevice_;
    std::shared_ptr<NVCameraFrameRendererMetal> cameraFrameRenderer_;
    std::shared_ptr<NVCaptureDataOutputHandlerMetal> captureDataOutputHandler_;
    std::weak_ptr<NVVideoCamera> videoCamera_;
};
