#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/ios/base/queue_manager.h"
#include "platform/ios/camera/capture_device.h"
#include "platform/ios/camera/capture_manager.h"
#include "platform/shims/pixelbuffer/pixel_buffer.h"

class NVVideoCamera;
class NVCameraFrameRenderer;
class NVCaptureDataOutputHandler;

inline constexpr const char* NVGCDQueueIdentifier_CameraLifecycleQueueIdentifier =
    "com.norvaso.camera_lifecycle_queue";

// What the video camera tells its user (the camera module's connector). Frames arrive on the
// life-cycle queue with the pixel buffer locked read-only for the duration of the call.
class NVVideoCameraDelegate {
  public:
    virtual ~NVVideoCameraDelegate() = default;
    virtual void videoCameraDidEncounterInternalRuntimeError(
        NVVideoCamera& camera, const norvaso::foundation::PlatformError& error) = 0;
    virtual void videoCameraDidFinishPrepareCapturingToSize(NVVideoCamera& camera,
                                                            norvaso::quartzcore::CGSize size) = 0;
    virtual void videoCameraDidOutputNextCameraImageBuffer(NVVideoCamera& camera,
                                                           norvaso::pixelbuffer::PixelBuffer& buffer,
                                                           std::int64_t frameId,
                                                           norvaso::capture::CMTime presentationTimestamp) = 0;
    // The interface orientation (the camera never asks it).
    virtual long currentInterfaceOrientationForVideoCamera(NVVideoCamera& camera) = 0;
};

// The video camera system of one rendering API: it uploads every buffer before the delegate
// sees it. Every notification comes on the life-cycle queue.
class NVVideoCameraSystem {
  public:
    virtual ~NVVideoCameraSystem() = default;
    virtual std::shared_ptr<NVCameraFrameRenderer> baseCameraFrameRenderer() = 0;
    virtual std::shared_ptr<NVCaptureDataOutputHandler> captureDataOutputHandler() = 0;
    virtual void videoCameraWillStartCapturing(NVVideoCamera& camera) = 0;
    virtual void videoCameraDidStartCapturing(NVVideoCamera& camera) = 0;
    virtual void videoCameraDidPrepareCapturing(NVVideoCamera& camera) = 0;
    virtual void videoCameraDidOutputNextCameraImageBuffer(norvaso::pixelbuffer::PixelBuffer& buffer,
                                                           std::int64_t frameId,
                                                           norvaso::capture::CMTime time) = 0;
    virtual void videoCameraWillStopCapturing(NVVideoCamera& camera) = 0;
    virtual void videoCameraDidStopCapturing(NVVideoCamera& camera) = 0;
};

// The camera life cycle: start, stop and restart on the serial life-cycle queue, and every
// captured buffer handed synchronously on that queue first to the video camera system (GPU
// upload) and then to the delegate (CPU frame), with the buffer locked read-only in between.
//
// Threads: start, stop and restart from any thread but the life-cycle queue (they wait for
// it). The flags shared with the capture queue are atomic and the completion handlers are
// behind a mutex; a handler is called without it.
class NVVideoCamera : public NVCaptureManagerDelegate,
                      public NVCaptureDeviceDelegate,
                      public std::enable_shared_from_this<NVVideoCamera> {
  public:
    using Handler = std::function<void()>;

    static std::shared_ptr<NVVideoCamera> create(std::weak_ptr<NVVideoCameraSystem> system,
                                                 std::shared_ptr<NVACSGCDQueueManager> queueManager,
                                                 std::weak_ptr<NVVideoCameraDelegate> delegate);
    ~NVVideoCamera() override;

    void prepareCapturing() {}
    void teardownCapturing() {}
    bool startCapturing(Handler startedHandler);
    void stopCapturing(Handler stoppedHandler);
    void restartCapturing();
    bool isCapturingRunning() const;
    // No start or stop completion runs after this, ever.
    void cancelAsycCompletionHandlerInvocation();

    NVCaptureDevice& captureDevice() { return *captureDevice_; }
    const std::shared_ptr<NVCaptureManager>& captureManager() const { return captureManager_; }
    const std::shared_ptr<NVCameraFrameRenderer>& cameraFrameRenderer() const { return cameraFrameRenderer_; }
    const std::shared_ptr<NVCaptureDataOutputHandler>& captureDataOutputHandler() const {
        return captureDataOutputHandler_;
    }
    norvaso::quartzcore::CGSize videoSize() const;
    bool isVideoCameraRunning() const { return isVideoCameraRunning_.load(); }
    bool isCaptureSessionStarting() const { return isCaptureSessionStarting_.load(); }
    bool isCaptureSessionStopping() const { return isCaptureSessionStopping_.load(); }
    bool allowedToInvokeAsyncCompletionHandler() const { return allowedToInvokeAsyncCompletionHandler_.load(); }
    const NVACSGCDQueueManager::Queue& lifecycleSynchronizationQueue() const { return lifecycleQueue_; }
    std::weak_ptr<NVVideoCameraDelegate> delegate() const { return delegate_; }

    // NVCaptureManagerDelegate
    void captureManagerDidFinishPreperationToBufferSize(NVCaptureManager& manager,
                                                        norvaso::quartzcore::CGSize size) override;
    void captureManagerDidOutputSampleBuffer(NVCaptureManager& manager,
                                             const norvaso::capture::CMSampleBuffer& sampleBuffer,
                                             norvaso::capture::CaptureConnection& connection,
                                             std::int64_t frameId) override;
    void captureManagerWillStart(NVCaptureManager& manager) override;
    void captureManagerDidStart(NVCaptureManager& manager) override;
    void captureManagerWillStop(NVCaptureManager& manager) override;
    void captureManagerDidStop(NVCaptureManager& manager) override;
    void captureManagerDidEncounterInternalRuntimeError(
        NVCaptureManager& manager, const norvaso::foundation::PlatformError& error) override;

    // NVCaptureDeviceDelegate
    void captureDeviceDidEncounterInternalRuntimeError(NVCaptureDevice&,
                                                       const norvaso::foundation::PlatformError&) override {}
    // When capturing runs: a stop and a start, both without handler.
    void captureDeviceDidChangeRuntimeRelevantValue(NVCaptureDevice& device);

  private:
    NVVideoCamera(std::weak_ptr<NVVideoCameraSystem> system,
                  std::shared_ptr<NVACSGCDQueueManager> queueManager,
                  std::weak_ptr<NVVideoCameraDelegate> delegate);
    // The session start of startCapturing and restartCapturing (on the life-cycle queue).
    void startSession();
    void deliver(const norvaso::capture::CMSampleBuffer& sampleBuffer, std::int64_t frameId);
    void invoke(bool started);

    std::atomic<bool> isVideoCameraRunning_{false};
    std::atomic<bool> isCaptureSessionStarting_{false};
    std::atomic<bool> isCaptureSessionStopping_{false};
    std::atomic<bool> allowedToInvokeAsyncCompletionHandler_{true};
    std::weak_ptr<NVVideoCameraDelegate> delegate_;
    std::weak_ptr<NVACSGCDQueueManager> gcdQueueManager_;
    std::shared_ptr<NVCaptureDevice> captureDevice_;
    std::shared_ptr<NVCaptureManager> captureManager_;
    std::weak_ptr<NVVideoCameraSystem> videoCameraSystem_;
    std::shared_ptr<NVCameraFrameRenderer> cameraFrameRenderer_;
    std::shared_ptr<NVCaptureDataOutputHandler> captureDataOutputHandler_;
    mutable std::mutex handlerMutex_;
    Handler videoCameraIsStartedHandler_;
    Handler videoCameraIsStoppedHandler_;
    NVACSGCDQueueManager::Queue lifecycleQueue_;
    norvaso::quartzcore::CGSize videoSize_{};
};
