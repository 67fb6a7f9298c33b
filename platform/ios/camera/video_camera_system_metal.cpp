#include "platform/ios/camera/video_camera_system_metal.h"

namespace metal = norvaso::metal;

// ---- frame and storage ----

NVCameraFrameMetal::NVCameraFrameMetal(norvaso::quartzcore::CGSize size, std::shared_ptr<metal::MTLDevice> device)
    : device_(std::move(device)), frameSize_(size) {
    const auto width = static_cast<std::size_t>(size.width);
    const auto height = static_cast<std::size_t>(size.height);
    lumaTexture_ = createTextureWithSize(metal::MTLPixelFormatR8Unorm, width, height);
    // Half the size in double precision, truncated.
    chromaTexture_ = createTextureWithSize(metal::MTLPixelFormatRG8Unorm, static_cast<std::size_t>(size.width * 0.5),
                                           static_cast<std::size_t>(size.height * 0.5));
}

std::shared_ptr<metal::MTLTexture> NVCameraFrameMetal::createTextureWithSize(metal::MTLPixelFormat format,
                                                                            std::size_t width, std::size_t height) {
    if (!device_) return nullptr;
    return device_->newTextureWithDescriptor(
        metal::MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(format, width, height, false));
}

void NVCameraFrameStorageMetal::createCameraFrames(std::size_t count, norvaso::quartzcore::CGSize size,
                                                   const std::shared_ptr<metal::MTLDevice>& device) {
    std::vector<Frame> frames;
    frames.reserve(count);
    for (std::size_t i = 0; i < count; ++i) frames.push_back(std::make_shared<NVCameraFrameMetal>(size, device));
    resetRing(std::move(frames));
    initialized_.store(true);
}

void NVCameraFrameStorageMetal::removeAllCameraFrames() {
    resetRing({});
    initialized_.store(false);
}

std::shared_ptr<NVCameraFrameMetal> NVCameraFrameStorageMetal::getDrawableCameraFrame() const {
    return std::static_pointer_cast<NVCameraFrameMetal>(drawableFrame());
}

// ---- renderer ----

std::shared_ptr<NVCameraFrameRendererMetal> NVCameraFrameRendererMetal::create(std::shared_ptr<metal::MTLDevice> device) {
    std::shared_ptr<NVCameraFrameRendererMetal> renderer(new NVCameraFrameRendererMetal());
    renderer->device_ = device;
    renderer->cameraFrameStorage_ = std::make_shared<NVCameraFrameStorageMetal>();
    renderer->cameraFrameStorage_->setDelegate(renderer);
    return renderer;
}

bool NVCameraFrameRendererMetal::setupRenderingForSize(norvaso::quartzcore::CGSize size) {
    isCameraFrameRenderingSetup_.store(true);
    rendererSize_ = size;
    cameraFrameStorage_->createCameraFrames(5, size, device_.lock());
    return true;
}

void NVCameraFrameRendererMetal::renderCameraFrameForLumaTexture(const std::shared_ptr<metal::MTLTexture>& luma,
                                                                const std::shared_ptr<metal::MTLTexture>& chroma,
                                                                std::int64_t frameId,
                                                                const std::shared_ptr<metal::MTLCommandQueue>& commandQueue) {
    auto frame = cameraFrameStorage_->getDrawableCameraFrame();
    if (!luma || !chroma || !frame || !commandQueue) return;
    frame->setReady(true);
    auto commandBuffer = commandQueue->commandBuffer();
    auto blit = commandBuffer->blitCommandEncoder();
    const auto width = static_cast<std::size_t>(rendererSize_.width);
    const auto height = static_cast<std::size_t>(rendererSize_.height);
    blit->copyFromTexture(luma, 0, 0, {0, 0, 0}, {width, height, 1}, frame->lumaTexture(), 0, 0, {0, 0, 0});
    blit->copyFromTexture(chroma, 0, 0, {0, 0, 0},
                          {static_cast<std::size_t>(rendererSize_.width * 0.5),
                           static_cast<std::size_t>(rendererSize_.height * 0.5), 1},
                          frame->chromaTexture(), 0, 0, {0, 0, 0});
    blit->endEncoding();
    commandBuffer->commit();
    // One step per write. A read before the first write asks for the step the first write
    // takes anyway; stepping twice would register this frame with a slot never written, and the
    // background would draw black until a later write.
    const bool read = didGenerateOffscreenTexture_.exchange(false);
    const bool first = !hasCameraFrame_.exchange(true);
    if (read || first) cameraFrameStorage_->advanceTextureIndex();
    cameraFrameStorage_->registerPresentableTextureForFrameId(frameId);
}

// ---- system ----

std::shared_ptr<NVVideoCameraSystemMetal> NVVideoCameraSystemMetal::create(
    std::weak_ptr<NVVideoCameraSystemMetalDelegate> delegate) {
    std::shared_ptr<NVVideoCameraSystemMetal> system(new NVVideoCameraSystemMetal(std::move(delegate)));
    system->cameraFrameRenderer_ = NVCameraFrameRendererMetal::create(system->device());
    system->captureDataOutputHandler_ = std::make_shared<NVCaptureDataOutputHandlerMetal>(system);
    return system;
}

std::shared_ptr<metal::MTLDevice> NVVideoCameraSystemMetal::device() {
    std::lock_guard<std::mutex> lock(mutex_);
    auto kept = metalDevice_.lock();
    if (!kept) {
        if (auto d = delegate_.lock()) kept = d->metalDeviceForVideoCameraSystem(*this);
        metalDevice_ = kept;
    }
    return kept;
}

void NVVideoCameraSystemMetal::videoCameraDidPrepareCapturing(NVVideoCamera& camera) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        videoCamera_ = camera.weak_from_this();
    }
    captureDataOutputHandler_->setupDataOutputTextureCache();
    if (cameraFrameRenderer_->setupRenderingForSize(camera.videoSize())) {
        cameraFrameRenderer_->startCameraFrameRendering();
    }
}

void NVVideoCameraSystemMetal::videoCameraDidOutputNextCameraImageBuffer(norvaso::pixelbuffer::PixelBuffer& buffer,
                                                                        std::int64_t frameId, norvaso::capture::CMTime) {
    captureDataOutputHandler_->processImageBuffer(buffer, frameId);
}

void NVVideoCameraSystemMetal::videoCameraWillStopCapturing(NVVideoCamera&) {
    cameraFrameRenderer_->stopCameraFrameRendering();
    captureDataOutputHandler_->destroyDataOutputTextureCache();
    cameraFrameRenderer_->takeDownRendering();
}

std::shared_ptr<metal::MTLDevice> NVVideoCameraSystemMetal::metalDeviceForCaptureDataOutputHandler(
    NVCaptureDataOutputHandlerMetal&) {
    return device();
}

NVMetalCaptureDataHandler NVVideoCameraSystemMetal::metalCaptureDataOutputHandlerForCaptureDataOutputHandler(
    NVCaptureDataOutputHandlerMetal&) {
    std::weak_ptr<NVVideoCameraSystemMetal> weak = weak_from_this();
    return [weak](std::int64_t frameId, const std::shared_ptr<metal::MTLTexture>& luma,
                  const std::shared_ptr<metal::MTLTexture>& chroma) {
        auto self = weak.lock();
        if (!self || !self->cameraFrameRenderer_->isCameraFrameRenderingSetup()) return;
        std::shared_ptr<NVVideoCamera> camera;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            camera = self->videoCamera_.lock();
        }
        if (!camera || !camera->captureManager()->isCaptureSessionRunning()) return;
        auto delegate = self->delegate_.lock();
        auto queue = delegate ? delegate->commandQueueForVideoCameraSystem(*self) : nullptr;
        self->cameraFrameRenderer_->renderCameraFrameForLumaTexture(luma, chroma, frameId, queue);
    };
}
