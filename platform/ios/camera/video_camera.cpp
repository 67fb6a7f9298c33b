#include "platform/ios/camera/video_camera.h"

namespace capture = norvaso::capture;
namespace pixelbuffer = norvaso::pixelbuffer;

std::shared_ptr<NVVideoCamera> NVVideoCamera::create(std::weak_ptr<NVVideoCameraSystem> system,
                                                     std::shared_ptr<NVACSGCDQueueManager> queueManager,
                                                     std::weak_ptr<NVVideoCameraDelegate> delegate) {
    std::shared_ptr<NVVideoCamera> camera(
        new NVVideoCamera(std::move(system), queueManager, std::move(delegate)));
    camera->captureDevice_ = std::make_shared<NVCaptureDevice>(camera);
    camera->captureManager_ = NVCaptureManager::create(*queueManager, 0, camera);
    return camera;
}

NVVideoCamera::NVVideoCamera(std::weak_ptr<NVVideoCameraSystem> system,
                             std::shared_ptr<NVACSGCDQueueManager> queueManager,
                             std::weak_ptr<NVVideoCameraDelegate> delegate)
    : delegate_(std::move(delegate)), gcdQueueManager_(queueManager), videoCameraSystem_(std::move(system)) {
    if (auto s = videoCameraSystem_.lock()) {
        cameraFrameRenderer_ = s->baseCameraFrameRenderer();
        captureDataOutputHandler_ = s->captureDataOutputHandler();
    }
    lifecycleQueue_ = queueManager->createQueueWithIdentifier(NVGCDQueueIdentifier_CameraLifecycleQueueIdentifier);
}

NVVideoCamera::~NVVideoCamera() {
    // The manager goes first: its session stops delivering before the queues go.
    captureManager_.reset();
    if (auto manager = gcdQueueManager_.lock()) {
        manager->removeQueueWithIdentifier(NVGCDQueueIdentifier_CameraLifecycleQueueIdentifier);
    }
}

norvaso::quartzcore::CGSize NVVideoCamera::videoSize() const {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    return videoSize_;
}

bool NVVideoCamera::isCapturingRunning() const { return captureManager_->isCaptureSessionRunning(); }

void NVVideoCamera::cancelAsycCompletionHandlerInvocation() {
    allowedToInvokeAsyncCompletionHandler_.store(false);
}

void NVVideoCamera::startSession() {
    if (auto system = videoCameraSystem_.lock()) system->videoCameraWillStartCapturing(*this);
    captureManager_->prepareCaptureSession();
    NVCaptureDevice* device = captureDevice_.get();
    isVideoCameraRunning_.store(captureManager_->startCaptureSessionWithCaptureDevice(
        *device, [device] { device->applyRuntimeParameter(); }));
}

bool NVVideoCamera::startCapturing(Handler startedHandler) {
    isVideoCameraRunning_.store(false);
    {
        std::lock_guard<std::mutex> lock(handlerMutex_);
        videoCameraIsStartedHandler_ = std::move(startedHandler);
    }
    if (isCaptureSessionStarting_.load() || isCaptureSessionStopping_.load()) return false;
    lifecycleQueue_->sync([this] { startSession(); });
    return isVideoCameraRunning_.load();
}

void NVVideoCamera::stopCapturing(Handler stoppedHandler) {
    if (isCaptureSessionStarting_.load() && isCaptureSessionStopping_.load()) return;
    Handler* handler = &stoppedHandler;
    lifecycleQueue_->sync([this, handler] {
        isVideoCameraRunning_.store(false);
        {
            std::lock_guard<std::mutex> lock(handlerMutex_);
            videoCameraIsStoppedHandler_ = std::move(*handler);
        }
        if (auto system = videoCameraSystem_.lock()) system->videoCameraWillStopCapturing(*this);
        captureManager_->stopCaptureSession();
        captureManager_->teardownCaptureSession();
    });
}

void NVVideoCamera::restartCapturing() {
    if (!isVideoCameraRunning_.load()) return;
    if (isCaptureSessionStarting_.load() && isCaptureSessionStopping_.load()) return;
    lifecycleQueue_->sync([this] {
        std::weak_ptr<NVVideoCamera> weak = weak_from_this();
        {
            // The client's handlers are put back once the restart's own have run.
            std::lock_guard<std::mutex> lock(handlerMutex_);
            Handler started = videoCameraIsStartedHandler_;
            Handler stopped = videoCameraIsStoppedHandler_;
            videoCameraIsStartedHandler_ = [weak, started] {
                if (auto self = weak.lock()) {
                    std::lock_guard<std::mutex> inner(self->handlerMutex_);
                    self->videoCameraIsStartedHandler_ = started;
                }
            };
            videoCameraIsStoppedHandler_ = [weak, stopped] {
                if (auto self = weak.lock()) {
                    std::lock_guard<std::mutex> inner(self->handlerMutex_);
                    self->videoCameraIsStoppedHandler_ = stopped;
                }
            };
        }
        isVideoCameraRunning_.store(false);
        if (auto system = videoCameraSystem_.lock()) system->videoCameraWillStopCapturing(*this);
        captureManager_->stopCaptureSession();
        captureManager_->teardownCaptureSession();
        startSession();
    });
}

void NVVideoCamera::captureDeviceDidChangeRuntimeRelevantValue(NVCaptureDevice&) {
    if (!isCapturingRunning()) return;
    stopCapturing(nullptr);
    startCapturing(nullptr);
}

void NVVideoCamera::invoke(bool started) {
    if (!allowedToInvokeAsyncCompletionHandler_.load()) return;
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(handlerMutex_);
        handler = started ? videoCameraIsStartedHandler_ : videoCameraIsStoppedHandler_;
    }
    // Called without the lock: a restart's handler takes it to put the client's back.
    if (handler) handler();
}

void NVVideoCamera::captureManagerWillStart(NVCaptureManager&) { isCaptureSessionStarting_.store(true); }

void NVVideoCamera::captureManagerDidStart(NVCaptureManager&) {
    isCaptureSessionStarting_.store(false);
    if (auto system = videoCameraSystem_.lock()) system->videoCameraDidStartCapturing(*this);
    invoke(true);
}

void NVVideoCamera::captureManagerWillStop(NVCaptureManager&) { isCaptureSessionStopping_.store(true); }

void NVVideoCamera::captureManagerDidStop(NVCaptureManager&) {
    isCaptureSessionStopping_.store(false);
    if (auto system = videoCameraSystem_.lock()) system->videoCameraDidStopCapturing(*this);
    invoke(false);
}

void NVVideoCamera::captureManagerDidFinishPreperationToBufferSize(NVCaptureManager&,
                                                                   norvaso::quartzcore::CGSize size) {
    struct Report {
        NVVideoCamera* camera;
        norvaso::quartzcore::CGSize size;
    } report{this, size};
    Report* given = &report;
    lifecycleQueue_->sync([given] {
        NVVideoCamera& self = *given->camera;
        {
            std::lock_guard<std::mutex> lock(self.handlerMutex_);
            self.videoSize_ = given->size;
        }
        if (auto system = self.videoCameraSystem_.lock()) system->videoCameraDidPrepareCapturing(self);
        if (auto delegate = self.delegate_.lock()) {
            delegate->videoCameraDidFinishPrepareCapturingToSize(self, given->size);
        }
    });
}

void NVVideoCamera::captureManagerDidOutputSampleBuffer(NVCaptureManager&,
                                                        const capture::CMSampleBuffer& sampleBuffer,
                                                        capture::CaptureConnection&,
                                                        std::int64_t frameId) {
    // The block captures one pointer, so handing a frame over allocates nothing.
    struct Delivery {
        NVVideoCamera* camera;
        const capture::CMSampleBuffer* sample;
        std::int64_t frameId;
    } delivery{this, &sampleBuffer, frameId};
    Delivery* given = &delivery;
    lifecycleQueue_->sync([given] { given->camera->deliver(*given->sample, given->frameId); });
}

void NVVideoCamera::deliver(const capture::CMSampleBuffer& sampleBuffer, std::int64_t frameId) {
    pixelbuffer::PixelBuffer* buffer = sampleBuffer.imageBuffer.get();
    if (!buffer || !isVideoCameraRunning_.load()) return;
    if (buffer->lockBaseAddress(pixelbuffer::kCVPixelBufferLock_ReadOnly) != pixelbuffer::kCVReturnSuccess) {
        return;
    }
    const capture::CMTime time = sampleBuffer.presentationTimeStamp;
    if (auto system = videoCameraSystem_.lock()) {
        system->videoCameraDidOutputNextCameraImageBuffer(*buffer, frameId, time);
    }
    if (auto delegate = delegate_.lock()) {
        delegate->videoCameraDidOutputNextCameraImageBuffer(*this, *buffer, frameId, time);
    }
    buffer->unlockBaseAddress(pixelbuffer::kCVPixelBufferLock_ReadOnly);
}

void NVVideoCamera::captureManagerDidEncounterInternalRuntimeError(
    NVCaptureManager&, const norvaso::foundation::PlatformError& error) {
    if (auto delegate = delegate_.lock()) delegate->videoCameraDidEncounterInternalRuntimeError(*this, error);
}
