#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/shims/capture/recorded_video.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/pixelbuffer/pixel_buffer.h"

namespace norvaso::ios_sdk {

class NVVideoReader;

class NVVideoReaderDelegate {
  public:
    virtual ~NVVideoReaderDelegate() = default;
    // The buffer is locked for reading during the call only.
    virtual void videoReaderDidOutputNewSampleBuffer(NVVideoReader& reader, pixelbuffer::PixelBuffer& buffer) = 0;
    virtual void videoReaderFinishedLoadingVideoFromURL(NVVideoReader& /*reader*/, const std::string& /*url*/) {}
};

// Plays a video file and hands its frames out as '420f' pixel buffers when pulled: each update
// delivers the frame due at the current host time, once. Frames are decoded with the platform
// layer's recorded-video reader.
//
// Threads: initialize loads on the processing queue; the status change reaches the delegate
// there; play and update from any one thread at a time (a lock guards the player).
class NVVideoReader : public std::enable_shared_from_this<NVVideoReader> {
  public:
    static constexpr const char* kProcessingQueueName = "com.norvaso.input_plugin.video";
    // 0 unknown, 1 ready to play, 2 failed.
    enum class Status { Unknown = 0, ReadyToPlay = 1, Failed = 2 };
    // Host time in seconds.
    using Clock = std::function<double()>;

    static std::shared_ptr<NVVideoReader> create(std::string videoURL, std::weak_ptr<NVVideoReaderDelegate> delegate,
                                                 Clock clock = {});
    ~NVVideoReader();

    const std::string& videoURL() const { return videoURL_; }
    Status status() const;
    // Opens the video on the processing queue; its status follows, and the delegate is told
    // when it is ready.
    void initialize();
    // Waits until the processing queue ran what was queued before.
    void waitUntilLoaded();
    // From time zero, only when ready.
    void play(int unused);
    void pause() {}
    void resume() {}
    void stop() {}
    // Delivers the frame due now when it was not delivered yet.
    void update();
    // Frames delivered so far.
    std::size_t deliveredFrames() const;

  private:
    NVVideoReader(std::string videoURL, std::weak_ptr<NVVideoReaderDelegate> delegate, Clock clock);
    void evaluatePlayerStatusChange(Status status);
    // Decodes the next picture into `next_`; false at the end or on a failure.
    bool decodeNext();
    // A '420f' buffer of the video's size; none when it cannot be made.
    std::shared_ptr<pixelbuffer::PixelBuffer> makeBuffer() const;

    const std::string videoURL_;
    const std::weak_ptr<NVVideoReaderDelegate> delegate_;
    const Clock clock_;
    const std::shared_ptr<dispatch::Queue> videoProcessingQueue_;

    mutable std::mutex mutex_;
    Status status_ = Status::Unknown;
    std::unique_ptr<capture::RecordedVideoReader> reader_;
    bool playing_ = false;
    double startHostTime_ = 0;
    std::shared_ptr<pixelbuffer::PixelBuffer> current_, next_;
    double currentTime_ = -1, nextTime_ = -1;
    long currentIndex_ = -1, deliveredIndex_ = -1;
    bool ended_ = false;
    std::size_t delivered_ = 0;
};

// A replacement camera input over a video reader: starts playback when the video is ready and
// hands every pulled frame to `frameHandler` (when set) after reading its size and margins.
class NVVideoInput : public NVVideoReaderDelegate, public std::enable_shared_from_this<NVVideoInput> {
  public:
    struct FrameFacts {
        std::size_t dataSize = 0;
        std::size_t extraColumnsOnLeft = 0, extraColumnsOnRight = 0, extraRowsOnTop = 0, extraRowsOnBottom = 0;
    };
    static std::shared_ptr<NVVideoInput> create(const std::string& videoURL, NVVideoReader::Clock clock = {});

    const std::shared_ptr<NVVideoReader>& videoReader() const { return videoReader_; }
    std::function<void(pixelbuffer::PixelBuffer&, const FrameFacts&)> frameHandler;

    void videoReaderDidOutputNewSampleBuffer(NVVideoReader& reader, pixelbuffer::PixelBuffer& buffer) override;
    void videoReaderFinishedLoadingVideoFromURL(NVVideoReader& reader, const std::string& url) override;

  private:
    NVVideoInput() = default;
    std::shared_ptr<NVVideoReader> videoReader_;
};

}  // namespace norvaso::ios_sdk
