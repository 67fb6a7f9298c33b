#include "view/callbacks/video_input.h"

#include <chrono>

#include "platform/ios/base/console.h"

namespace norvaso::ios_sdk {

namespace {

double hostTimeNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double seconds(const capture::CMTime& time) {
    if (!capture::CMTimeIsValid(time) || time.timescale <= 0) return 0;
    return static_cast<double>(time.value) / time.timescale;
}

// A "file://" URL names its path; anything else is taken as a path.
std::string pathOfURL(const std::string& url) {
    static const std::string scheme = "file://";
    return url.compare(0, scheme.size(), scheme) == 0 ? url.substr(scheme.size()) : url;
}

}  // namespace

std::shared_ptr<NVVideoReader> NVVideoReader::create(std::string videoURL,
                                                     std::weak_ptr<NVVideoReaderDelegate> delegate, Clock clock) {
    return std::shared_ptr<NVVideoReader>(new NVVideoReader(std::move(videoURL), std::move(delegate),
                                                            clock ? std::move(clock) : Clock(hostTimeNow)));
}

NVVideoReader::NVVideoReader(std::string videoURL, std::weak_ptr<NVVideoReaderDelegate> delegate, Clock clock)
    : videoURL_(std::move(videoURL)),
      delegate_(std::move(delegate)),
      clock_(std::move(clock)),
      videoProcessingQueue_(
          dispatch::Queue::createSerial(kProcessingQueueName, dispatch::QualityOfService::UserInteractive)) {}

NVVideoReader::~NVVideoReader() = default;

NVVideoReader::Status NVVideoReader::status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

std::size_t NVVideoReader::deliveredFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered_;
}

void NVVideoReader::initialize() {
    std::weak_ptr<NVVideoReader> weak = weak_from_this();
    videoProcessingQueue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto opened = capture::RecordedVideoReader::open(pathOfURL(self->videoURL_));
        Status status = Status::Failed;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            if (opened.isSuccess()) {
                self->reader_ = std::move(opened.value);
                self->ended_ = false;
                // The first picture must decode, or the video has no usable track. The second
                // buffer is made here too, so no update pays for an allocation.
                if (self->decodeNext()) {
                    status = Status::ReadyToPlay;
                    if (!self->current_) self->current_ = self->makeBuffer();
                }
            }
            self->status_ = status;
        }
        self->evaluatePlayerStatusChange(status);
    });
}

void NVVideoReader::waitUntilLoaded() {
    videoProcessingQueue_->sync([] {});
}

void NVVideoReader::evaluatePlayerStatusChange(Status status) {
    switch (status) {
        case Status::ReadyToPlay:
            if (auto delegate = delegate_.lock()) delegate->videoReaderFinishedLoadingVideoFromURL(*this, videoURL_);
            break;
        case Status::Failed: ios::consoleLog("Player status is: 'Failed'"); break;
        case Status::Unknown: ios::consoleLog("Player status is: 'Unknown'"); break;
    }
}

bool NVVideoReader::decodeNext() {
    if (!reader_ || ended_) return false;
    if (!next_) {
        next_ = makeBuffer();
        if (!next_) return false;
    }
    capture::CMTime time{};
    if (reader_->readFrame(*next_, &time) != capture::RecordedVideoReader::Result::Frame) {
        ended_ = true;
        return false;
    }
    nextTime_ = seconds(time);
    return true;
}

std::shared_ptr<pixelbuffer::PixelBuffer> NVVideoReader::makeBuffer() const {
    return pixelbuffer::PixelBuffer::create(pixelbuffer::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange,
                                            static_cast<std::size_t>(reader_->width()),
                                            static_cast<std::size_t>(reader_->height()));
}

void NVVideoReader::play(int /*unused*/) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (status_ != Status::ReadyToPlay) return;
    // Seek to zero: the first picture is decoded again unless nothing was shown yet.
    if (currentIndex_ >= 0) {
        if (!reader_->rewind()) {
            auto opened = capture::RecordedVideoReader::open(pathOfURL(videoURL_));
            if (!opened.isSuccess()) return;
            reader_ = std::move(opened.value);
        }
        ended_ = false;
        // The shown picture's buffer stays for reuse; no index means nothing to deliver.
        currentIndex_ = -1;
        deliveredIndex_ = -1;
        if (!decodeNext()) return;
    }
    playing_ = true;
    startHostTime_ = clock_();
}

void NVVideoReader::update() {
    std::shared_ptr<NVVideoReaderDelegate> delegate = delegate_.lock();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!playing_) return;
    const double itemTime = clock_() - startHostTime_;
    // Advance to the latest picture due by now.
    while (nextTime_ >= 0 && nextTime_ <= itemTime) {
        std::swap(current_, next_);
        currentTime_ = nextTime_;
        ++currentIndex_;
        nextTime_ = -1;
        decodeNext();
    }
    if (currentIndex_ < 0 || currentIndex_ == deliveredIndex_) return;
    deliveredIndex_ = currentIndex_;
    if (current_->lockBaseAddress(pixelbuffer::kCVPixelBufferLock_ReadOnly) != 0) return;
    ++delivered_;
    if (delegate) delegate->videoReaderDidOutputNewSampleBuffer(*this, *current_);
    current_->unlockBaseAddress(pixelbuffer::kCVPixelBufferLock_ReadOnly);
}

std::shared_ptr<NVVideoInput> NVVideoInput::create(const std::string& videoURL, NVVideoReader::Clock clock) {
    std::shared_ptr<NVVideoInput> input(new NVVideoInput());
    input->videoReader_ = NVVideoReader::create(videoURL, input, std::move(clock));
    return input;
}

void NVVideoInput::videoReaderFinishedLoadingVideoFromURL(NVVideoReader& reader, const std::string& /*url*/) {
    reader.play(0);
}

void NVVideoInput::videoReaderDidOutputNewSampleBuffer(NVVideoReader& /*reader*/, pixelbuffer::PixelBuffer& buffer) {
    if (!buffer.baseAddressOfPlane(0)) return;
    FrameFacts facts;
    for (std::size_t plane = 0; plane < buffer.planeCount(); ++plane) {
        facts.dataSize += buffer.bytesPerRowOfPlane(plane) * buffer.heightOfPlane(plane);
    }
    // Rows may be padded on the right beyond the picture.
    const std::size_t rowPixels = buffer.bytesPerRowOfPlane(0) / buffer.bytesPerPixelOfPlane(0);
    facts.extraColumnsOnRight = rowPixels > buffer.width() ? rowPixels - buffer.width() : 0;
    if (frameHandler) frameHandler(buffer, facts);
}

}  // namespace norvaso::ios_sdk
