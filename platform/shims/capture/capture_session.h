#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shims/capture/capture_device.h"
#include "platform/shims/capture/media_time.h"
#include "platform/shims/capture/recorded_video.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/foundation/platform_error.h"
#include "platform/shims/pixelbuffer/pixel_buffer.h"

namespace norvaso::capture {

// Notifications a session posts (the session is the sender).
inline constexpr const char* AVCaptureSessionDidStartRunningNotification =
    "AVCaptureSessionDidStartRunningNotification";
inline constexpr const char* AVCaptureSessionDidStopRunningNotification =
    "AVCaptureSessionDidStopRunningNotification";
inline constexpr const char* AVCaptureSessionWasInterruptedNotification =
    "AVCaptureSessionWasInterruptedNotification";
inline constexpr const char* AVCaptureSessionInterruptionEndedNotification =
    "AVCaptureSessionInterruptionEndedNotification";
inline constexpr const char* AVCaptureSessionRuntimeErrorNotification =
    "AVCaptureSessionRuntimeErrorNotification";
// The runtime error in the notification's user information: {"domain", "code", "message"}.
inline constexpr const char* AVCaptureSessionErrorKey = "AVCaptureSessionErrorKey";

// A sample of the video output: a pixel buffer and its presentation time.
struct CMSampleBuffer {
    std::shared_ptr<pixelbuffer::PixelBuffer> imageBuffer;
    CMTime presentationTimeStamp;
};

// The link between the camera input and the output that a sample travels.
class CaptureConnection {};

class CaptureVideoDataOutput;

class CaptureVideoDataOutputSampleBufferDelegate {
  public:
    virtual ~CaptureVideoDataOutputSampleBufferDelegate() = default;
    virtual void captureOutputDidOutputSampleBuffer(CaptureVideoDataOutput& output,
                                                    const CMSampleBuffer& sampleBuffer,
                                                    CaptureConnection& connection) = 0;
    virtual void captureOutputDidDropSampleBuffer(CaptureVideoDataOutput& output,
                                                  const CMSampleBuffer& sampleBuffer,
                                                  CaptureConnection& connection) = 0;
};

// The output of pixel buffers: their format, whether late frames are dropped, and the
// delegate with the queue it is called on.
//
// Threads: configured before the session runs; read by the session while it runs.
class CaptureVideoDataOutput {
  public:
    void setAlwaysDiscardsLateVideoFrames(bool value) { discardsLate_ = value; }
    bool alwaysDiscardsLateVideoFrames() const { return discardsLate_; }
    // The pixel format of the buffers: '420v' (default) or '420f'; other values are refused.
    bool setPixelFormatType(std::uint32_t pixelFormat);
    std::uint32_t pixelFormatType() const { return pixelFormat_; }
    void setSampleBufferDelegate(std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate,
                                 std::shared_ptr<dispatch::Queue> queue);
    std::shared_ptr<CaptureVideoDataOutputSampleBufferDelegate> sampleBufferDelegate() const;
    const std::shared_ptr<dispatch::Queue>& sampleBufferCallbackQueue() const { return queue_; }
    CaptureConnection& connection() { return connection_; }

  private:
    std::atomic<bool> discardsLate_{false};
    std::uint32_t pixelFormat_ = pixelbuffer::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    mutable std::mutex mutex_;
    std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate_;
    std::shared_ptr<dispatch::Queue> queue_;
    CaptureConnection connection_;
};

// A camera as a session input.
class CaptureDeviceInput {
  public:
    // Null with the error set when the camera is null or its catalogue entry refuses inputs.
    static std::shared_ptr<CaptureDeviceInput> deviceInputWithDevice(
        const std::shared_ptr<CaptureDeviceStandIn>& device,
        std::optional<foundation::PlatformError>* error);
    const std::shared_ptr<CaptureDeviceStandIn>& device() const { return device_; }
    // "<CaptureDeviceInput: <camera's description>>"
    std::string description() const;

  private:
    explicit CaptureDeviceInput(std::shared_ptr<CaptureDeviceStandIn> device)
        : device_(std::move(device)) {}
    std::shared_ptr<CaptureDeviceStandIn> device_;
};

// How a session hands out the frames of the recorded video.
enum class DeliveryClock {
    // At the file's frame rate on a thread of the session's own.
    RealTime,
    // One frame for every deliverNextFrame call of the host.
    LockStep,
};

// The recorded video the sessions play in place of the camera.
struct RecordedVideoSettings {
    std::string path;
    DeliveryClock clock = DeliveryClock::RealTime;
    // Start again at the end of the file instead of stopping delivery.
    bool loop = false;
};

// Every session started after this call plays `settings`.
void installRecordedVideo(RecordedVideoSettings settings);
// No recorded video: a session start fails with a runtime error.
void resetRecordedVideo();
RecordedVideoSettings installedRecordedVideo();
// The host's step: every running lock-step session delivers its next frame (deliverNextFrame),
// each returning once its delegate has. Answers how many delivered one.
std::size_t deliverNextLockStepFrames();

// A capture session over a recorded video. Inputs (one camera) and one video data output are
// configured inside begin and commit; a commit without a begin is ignored, as the platform
// tolerates it. Starting opens the recorded video; frames come in the output's pixel format at
// the camera's active format size (scaled when the file is of another size), numbered by
// presentation time, and are handed to the output's delegate on the output's queue.
//
// Failures (no recorded video, a file that cannot be opened or decoded, a stream that ends in
// the middle of a frame) post AVCaptureSessionRuntimeErrorNotification with the error and
// stop the session; no partial frame is delivered.
//
// Threads: every operation from any thread except that stopRunning must not be called from the
// output's delegate while it delivers in lock-step. startRunning blocks until the session runs
// or failed.
class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
  public:
    static constexpr const char* kErrorDomain = "com.norvaso.platform.capture_session";
    // Pixel buffers in flight at once, at most.
    static constexpr std::size_t kBufferCount = 6;

    static std::shared_ptr<CaptureSession> create();
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    void beginConfiguration();
    void commitConfiguration();
    bool isConfiguring() const;

    bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const;
    void addInput(const std::shared_ptr<CaptureDeviceInput>& input);
    void removeInput(const std::shared_ptr<CaptureDeviceInput>& input);
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const;
    bool canAddOutput(const std::shared_ptr<CaptureVideoDataOutput>& output) const;
    void addOutput(const std::shared_ptr<CaptureVideoDataOutput>& output);
    std::vector<std::shared_ptr<CaptureVideoDataOutput>> outputs() const;

    void startRunning();
    void stopRunning();
    bool isRunning() const { return running_.load(); }

    // Lock-step: decodes the next frame and delivers it, returning once the delegate has
    // returned. False when the session does not run in lock-step, has no output or delegate,
    // reached the end of the file (without looping) or failed.
    bool deliverNextFrame();
    // Frames handed to the delegate and frames dropped as late since the last start.
    std::uint64_t deliveredFrames() const { return delivered_.load(); }
    std::uint64_t droppedFrames() const { return dropped_.load(); }
    // The recorded video's frame rate while running.
    double frameRate() const;

  private:
    CaptureSession() = default;
    enum class Produced { Frame, Lost, End, Failed };
    // Decodes the next frame into a pooled buffer.
    Produced produce(CMSampleBuffer& sample);
    void runRealTime();
    void deliverPending();
    void failAtRunTime(const std::string& message);
    std::shared_ptr<CaptureVideoDataOutput> output() const;

    mutable std::mutex mutex_;
    int configurationDepth_ = 0;
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs_;
    std::vector<std::shared_ptr<CaptureVideoDataOutput>> outputs_;

    std::atomic<bool> running_{false};
    std::mutex runMutex_;  // start, stop and lock-step delivery one at a time
    RecordedVideoSettings settings_;
    std::unique_ptr<RecordedVideoReader> reader_;
    std::unique_ptr<pixelbuffer::PixelBufferPool> pool_;
    std::atomic<double> frameRate_{0};
    std::thread producer_;
    std::condition_variable stopSignal_;
    std::mutex stopMutex_;
    bool stopRequested_ = false;

    // Samples produced in real time and not delivered yet, oldest first.
    std::mutex pendingMutex_;
    CMSampleBuffer pending_[kBufferCount];
    std::size_t pendingFirst_ = 0;
    std::size_t pendingCount_ = 0;
    std::atomic<std::uint64_t> delivered_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace norvaso::capture
