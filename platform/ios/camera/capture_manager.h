#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ios/base/queue_manager.h"
#include "platform/ios/camera/capture_device.h"
#include "platform/shims/capture/capture_session.h"
#include "platform/shims/foundation/notification_center.h"
#include "platform/shims/foundation/platform_error.h"
#include "platform/shims/quartzcore/geometry.h"

class NVCaptureManager;

// What the capture manager tells the video camera. Size reports, frames and the will/did
// notifications arrive on the capture queue; runtime errors on the thread that asked for the
// start, or, for a failure of the running session, on the session's thread.
class NVCaptureManagerDelegate {
  public:
    virtual ~NVCaptureManagerDelegate() = default;
    virtual void captureManagerDidFinishPreperationToBufferSize(NVCaptureManager& manager,
                                                                norvaso::quartzcore::CGSize size) = 0;
    virtual void captureManagerDidOutputSampleBuffer(NVCaptureManager& manager,
                                                     const norvaso::capture::CMSampleBuffer& sampleBuffer,
                                                     norvaso::capture::CaptureConnection& connection,
                                                     std::int64_t frameId) = 0;
    virtual void captureManagerWillStart(NVCaptureManager& manager) = 0;
    virtual void captureManagerDidStart(NVCaptureManager& manager) = 0;
    virtual void captureManagerWillStop(NVCaptureManager& manager) = 0;
    virtual void captureManagerDidStop(NVCaptureManager& manager) = 0;
    virtual void captureManagerDidEncounterInternalRuntimeError(
        NVCaptureManager& manager, const norvaso::foundation::PlatformError& error) = 0;
};

// A scoped configuration transaction of a session: begins at construction, commits when it
// ends, also after an explicit commit (the session then gets the commit twice, which it
// tolerates).
class NVCameraConfigurationLocker {
  public:
    explicit NVCameraConfigurationLocker(std::weak_ptr<norvaso::capture::CaptureSession> session);
    ~NVCameraConfigurationLocker();
    NVCameraConfigurationLocker(const NVCameraConfigurationLocker&) = delete;
    NVCameraConfigurationLocker& operator=(const NVCameraConfigurationLocker&) = delete;
    void commitConfiguration();
    const std::weak_ptr<norvaso::capture::CaptureSession>& captureSession() const {
        return captureSession_;
    }

  private:
    std::weak_ptr<norvaso::capture::CaptureSession> captureSession_;
};

// Owns the capture session with its one video data output, numbers every delivered buffer
// (1 for the first, never reset), reports the buffer size once after each start and runs start
// and stop on the serial camera capture queue with will/did notifications.
//
// Threads: prepare, start, stop and teardown on the video camera's life-cycle queue; buffers,
// the start and the stop blocks on the capture queue. The flags the two share are atomic and
// the session is behind a mutex, so a stop request and a buffer in flight never race (a buffer
// already past the flag may still be delivered).
class NVCaptureManager : public norvaso::capture::CaptureVideoDataOutputSampleBufferDelegate,
                         public std::enable_shared_from_this<NVCaptureManager> {
  public:
    using CaptureSession = norvaso::capture::CaptureSession;

    // The output type is not used.
    static std::shared_ptr<NVCaptureManager> create(NVACSGCDQueueManager& queueManager,
                                                    unsigned captureDataOutputType,
                                                    std::weak_ptr<NVCaptureManagerDelegate> delegate);
    ~NVCaptureManager() override;

    // A new session with its output ('420v', late frames discarded, this manager as delegate on
    // the capture queue), replacing the current one.
    void prepareCaptureSession();
    // Attaches the device's camera and queues the session start; YES when it was queued.
    bool startCaptureSessionWithCaptureDevice(NVCaptureDevice& device,
                                              const std::function<void()>& intermediateStartupHandler);
    void stopCaptureSession();
    void teardownCaptureSession() {}
    bool isCaptureSessionRunning() const;

    void captureOutputDidOutputSampleBuffer(norvaso::capture::CaptureVideoDataOutput& output,
                                            const norvaso::capture::CMSampleBuffer& sampleBuffer,
                                            norvaso::capture::CaptureConnection& connection) override;
    void captureOutputDidDropSampleBuffer(norvaso::capture::CaptureVideoDataOutput&,
                                          const norvaso::capture::CMSampleBuffer&,
                                          norvaso::capture::CaptureConnection&) override {}

    bool isAllowedToProcessFrames() const { return isAllowedToProcessFrames_.load(); }
    std::int64_t frameId() const { return frameId_.load(); }
    std::shared_ptr<CaptureSession> captureSession() const;
    const NVACSGCDQueueManager::Queue& outputQueue() const { return outputQueue_; }
    std::weak_ptr<NVCaptureManagerDelegate> delegate() const { return delegate_; }

  private:
    NVCaptureManager(NVACSGCDQueueManager& queueManager, std::weak_ptr<NVCaptureManagerDelegate> delegate);
    bool prepareNewCaptureSessionWithCaptureDevice(NVCaptureDevice& device);
    void processInitialSampleBuffer(const norvaso::capture::CMSampleBuffer& sampleBuffer,
                                    norvaso::capture::CaptureConnection& connection);
    void processRunningSampleBuffer(const norvaso::capture::CMSampleBuffer& sampleBuffer,
                                    norvaso::capture::CaptureConnection& connection);
    void reportError(const norvaso::foundation::PlatformError& error);
    void didReceivedCaptureSessionRuntimeErrorNotification(
        const norvaso::foundation::Notification& notification);

    std::atomic<bool> isAllowedToProcessFrames_{false};
    std::weak_ptr<NVCaptureManagerDelegate> delegate_;
    std::atomic<std::int64_t> frameId_{0};
    mutable std::mutex sessionMutex_;
    std::shared_ptr<CaptureSession> captureSession_;
    NVACSGCDQueueManager::Queue outputQueue_;
    // The next buffer goes to the first-buffer handler (size report first).
    std::atomic<bool> nextBufferIsInitial_{true};
    std::vector<std::shared_ptr<norvaso::foundation::NotificationToken>> observers_;
};
