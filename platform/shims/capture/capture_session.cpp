#include "platform/shims/capture/capture_session.h"

#include <algorithm>
#include <chrono>

#include "platform/shims/foundation/notification_center.h"

namespace norvaso::capture {
namespace {

std::mutex settingsMutex;
RecordedVideoSettings& settingsSlot() {
    static RecordedVideoSettings settings;
    return settings;
}

// Every session made, for the host that steps the lock-step ones (deliverNextLockStepFrames).
std::mutex sessionsMutex;
std::vector<std::weak_ptr<CaptureSession>>& sessionsSlot() {
    static std::vector<std::weak_ptr<CaptureSession>> sessions;
    return sessions;
}

foundation::PlatformError sessionError(long code, const std::string& message) {
    Json::Value info(Json::objectValue);
    info[foundation::PlatformError::kLocalizedDescriptionKey] = message;
    return foundation::PlatformError(CaptureSession::kErrorDomain, code, info);
}

}  // namespace

void installRecordedVideo(RecordedVideoSettings settings) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    settingsSlot() = std::move(settings);
}

void resetRecordedVideo() { installRecordedVideo({}); }

RecordedVideoSettings installedRecordedVideo() {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return settingsSlot();
}

// ---- output and input ----

bool CaptureVideoDataOutput::setPixelFormatType(std::uint32_t pixelFormat) {
    if (pixelFormat != pixelbuffer::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange &&
        pixelFormat != pixelbuffer::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    pixelFormat_ = pixelFormat;
    return true;
}

void CaptureVideoDataOutput::setSampleBufferDelegate(
    std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate,
    std::shared_ptr<dispatch::Queue> queue) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
}

std::shared_ptr<CaptureVideoDataOutputSampleBufferDelegate>
CaptureVideoDataOutput::sampleBufferDelegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_.lock();
}

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::deviceInputWithDevice(
    const std::shared_ptr<CaptureDeviceStandIn>& device,
    std::optional<foundation::PlatformError>* error) {
    if (!device || device->inputRefusal() == CaptureDeviceDescription::InputRefusal::Creation) {
        if (error) {
            Json::Value info(Json::objectValue);
            info[foundation::PlatformError::kLocalizedDescriptionKey] =
                device ? "Cannot use " + device->localizedName() : std::string("No camera");
            *error = foundation::PlatformError(CaptureDeviceStandIn::kErrorDomain, -11814, info);
        }
        return nullptr;
    }
    return std::shared_ptr<CaptureDeviceInput>(new CaptureDeviceInput(device));
}

std::string CaptureDeviceInput::description() const {
    return "<CaptureDeviceInput: " + device_->description() + ">";
}

// ---- session configuration ----

std::shared_ptr<CaptureSession> CaptureSession::create() {
    std::shared_ptr<CaptureSession> session(new CaptureSession());
    std::lock_guard<std::mutex> lock(sessionsMutex);
    auto& sessions = sessionsSlot();
    sessions.erase(std::remove_if(sessions.begin(), sessions.end(),
                                  [](const std::weak_ptr<CaptureSession>& s) { return s.expired(); }),
                   sessions.end());
    sessions.push_back(session);
    return session;
}

std::size_t deliverNextLockStepFrames() {
    std::vector<std::shared_ptr<CaptureSession>> live;
    {
        std::lock_guard<std::mutex> lock(sessionsMutex);
        for (const auto& weak : sessionsSlot())
            if (auto session = weak.lock()) live.push_back(std::move(session));
    }
    // No lock is held while delivering: the delegates may make or stop sessions.
    std::size_t delivered = 0;
    for (const auto& session : live)
        if (session->deliverNextFrame()) ++delivered;
    return delivered;
}

CaptureSession::~CaptureSession() { stopRunning(); }

void CaptureSession::beginConfiguration() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++configurationDepth_;
}

void CaptureSession::commitConfiguration() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (configurationDepth_ > 0) --configurationDepth_;
}

bool CaptureSession::isConfiguring() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return configurationDepth_ > 0;
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const {
    if (!input || input->device()->inputRefusal() ==
                      CaptureDeviceDescription::InputRefusal::Session) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // One camera at a time.
    return inputs_.empty();
}

void CaptureSession::addInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    if (!canAddInput(input)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    inputs_.push_back(input);
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    std::lock_guard<std::mutex> lock(mutex_);
    inputs_.erase(std::remove(inputs_.begin(), inputs_.end(), input), inputs_.end());
}

std::vector<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inputs_;
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureVideoDataOutput>& output) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return output && outputs_.empty();
}

void CaptureSession::addOutput(const std::shared_ptr<CaptureVideoDataOutput>& output) {
    if (!canAddOutput(output)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    outputs_.push_back(output);
}

std::vector<std::shared_ptr<CaptureVideoDataOutput>> CaptureSession::outputs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outputs_;
}

std::shared_ptr<CaptureVideoDataOutput> CaptureSession::output() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outputs_.empty() ? nullptr : outputs_.front();
}

double CaptureSession::frameRate() const { return frameRate_.load(); }

// ---- running ----

void CaptureSession::failAtRunTime(const std::string& message) {
    const bool wasRunning = running_.exchange(false);
    const auto error = sessionError(-11819, message);
    Json::Value info(Json::objectValue);
    info[AVCaptureSessionErrorKey]["domain"] = error.domain();
    info[AVCaptureSessionErrorKey]["code"] = static_cast<Json::Int64>(error.code());
    info[AVCaptureSessionErrorKey]["message"] = message;
    foundation::NotificationCenter::defaultCenter().post(AVCaptureSessionRuntimeErrorNotification,
                                                         this, info);
    if (wasRunning) {
        foundation::NotificationCenter::defaultCenter().post(
            AVCaptureSessionDidStopRunningNotification, this);
    }
}

void CaptureSession::startRunning() {
    std::unique_lock<std::mutex> run(runMutex_);
    if (running_.load()) return;
    if (producer_.joinable()) producer_.join();
    auto out = output();
    std::shared_ptr<CaptureDeviceStandIn> camera;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!inputs_.empty()) camera = inputs_.front()->device();
    }
    settings_ = installedRecordedVideo();
    if (settings_.path.empty()) {
        run.unlock();
        failAtRunTime("No recorded video is installed for the camera");
        return;
    }
    auto opened = RecordedVideoReader::open(settings_.path);
    if (!opened.isSuccess()) {
        run.unlock();
        failAtRunTime(opened.status.error.getMessage());
        return;
    }
    reader_ = std::move(opened.value);
    frameRate_ = reader_->frameRate();
    std::size_t width = static_cast<std::size_t>(reader_->width());
    std::size_t height = static_cast<std::size_t>(reader_->height());
    if (camera) {
        if (auto format = camera->activeFormat()) {
            width = static_cast<std::size_t>(format->dimensions.width);
            height = static_cast<std::size_t>(format->dimensions.height);
        }
    }
    const std::uint32_t pixelFormat =
        out ? out->pixelFormatType() : pixelbuffer::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    if (!pool_ || pool_->width() != width || pool_->height() != height ||
        pool_->pixelFormat() != pixelFormat) {
        pool_ = std::make_unique<pixelbuffer::PixelBufferPool>(pixelFormat, width, height, kBufferCount);
    }
    delivered_.store(0);
    dropped_.store(0);
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopRequested_ = false;
    }
    running_.store(true);
    if (settings_.clock == DeliveryClock::RealTime) {
        producer_ = std::thread([this] { runRealTime(); });
    }
    run.unlock();
    foundation::NotificationCenter::defaultCenter().post(AVCaptureSessionDidStartRunningNotification,
                                                         this);
}

void CaptureSession::stopRunning() {
    std::unique_lock<std::mutex> run(runMutex_);
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopRequested_ = true;
    }
    stopSignal_.notify_all();
    const bool wasRunning = running_.exchange(false);
    if (producer_.joinable() && producer_.get_id() != std::this_thread::get_id()) producer_.join();
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        for (auto& sample : pending_) sample = CMSampleBuffer{};
        pendingCount_ = 0;
    }
    reader_.reset();
    run.unlock();
    if (wasRunning) {
        foundation::NotificationCenter::defaultCenter().post(
            AVCaptureSessionDidStopRunningNotification, this);
    }
}

CaptureSession::Produced CaptureSession::produce(CMSampleBuffer& sample) {
    if (!reader_ || !pool_) return Produced::Failed;
    auto buffer = pool_->createPixelBuffer();
    if (!buffer) {
        // Every buffer is still held downstream: the frame is lost, as a camera loses it.
        dropped_.fetch_add(1);
        return Produced::Lost;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        CMTime time;
        switch (reader_->readFrame(*buffer, &time)) {
            case RecordedVideoReader::Result::Frame:
                sample.imageBuffer = std::move(buffer);
                sample.presentationTimeStamp = time;
                return Produced::Frame;
            case RecordedVideoReader::Result::Failed:
                return Produced::Failed;
            case RecordedVideoReader::Result::EndOfFile:
                if (!settings_.loop || attempt > 0) return Produced::End;
                if (!reader_->rewind()) {
                    auto reopened = RecordedVideoReader::open(settings_.path);
                    if (!reopened.isSuccess()) return Produced::End;
                    reader_ = std::move(reopened.value);
                }
                break;
        }
    }
    return Produced::End;
}

bool CaptureSession::deliverNextFrame() {
    std::unique_lock<std::mutex> run(runMutex_);
    if (!running_.load() || settings_.clock != DeliveryClock::LockStep) return false;
    auto out = output();
    if (!out) return false;
    auto queue = out->sampleBufferCallbackQueue();
    if (!queue || !out->sampleBufferDelegate()) return false;
    CMSampleBuffer sample;
    switch (produce(sample)) {
        case Produced::Frame: break;
        case Produced::Lost:
        case Produced::End: return false;
        case Produced::Failed: {
            const std::string message = reader_ ? reader_->lastError().getMessage() : "";
            run.unlock();
            failAtRunTime(message);
            return false;
        }
    }
    // The queue's blocks may start or stop this session: no lock is held while waiting for it.
    run.unlock();
    CaptureVideoDataOutput* target = out.get();
    CMSampleBuffer* given = &sample;
    queue->sync([target, given] {
        if (auto delegate = target->sampleBufferDelegate()) {
            delegate->captureOutputDidOutputSampleBuffer(*target, *given, target->connection());
        }
    });
    delivered_.fetch_add(1);
    return true;
}

void CaptureSession::deliverPending() {
    CMSampleBuffer sample;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        if (pendingCount_ == 0) return;
        sample = std::move(pending_[pendingFirst_]);
        pendingFirst_ = (pendingFirst_ + 1) % kBufferCount;
        --pendingCount_;
    }
    if (!running_.load()) return;
    auto out = output();
    if (!out) return;
    if (auto delegate = out->sampleBufferDelegate()) {
        delegate->captureOutputDidOutputSampleBuffer(*out, sample, out->connection());
        delivered_.fetch_add(1);
    }
}

void CaptureSession::runRealTime() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / std::max(frameRate_.load(), 1.0)));
    auto due = Clock::now();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(stopMutex_);
            if (stopSignal_.wait_until(lock, due, [this] { return stopRequested_; })) return;
        }
        due += period;
        CMSampleBuffer sample;
        const Produced produced = produce(sample);
        if (produced == Produced::Failed) {
            failAtRunTime(reader_->lastError().getMessage());
            return;
        }
        if (produced == Produced::End) return;  // delivery stops at the end of the file
        if (produced == Produced::Lost) continue;
        auto out = output();
        if (!out || !out->sampleBufferCallbackQueue()) continue;
        {
            std::lock_guard<std::mutex> lock(pendingMutex_);
            // Late: the delegate still works on an earlier frame.
            if ((out->alwaysDiscardsLateVideoFrames() && pendingCount_ > 0) ||
                pendingCount_ == kBufferCount) {
                dropped_.fetch_add(1);
                continue;
            }
            pending_[(pendingFirst_ + pendingCount_) % kBufferCount] = std::move(sample);
            ++pendingCount_;
        }
        std::weak_ptr<CaptureSession> weak = weak_from_this();
        out->sampleBufferCallbackQueue()->async([weak] {
            if (auto session = weak.lock()) session->deliverPending();
        });
        // A producer that fell far behind catches up instead of bursting.
        const auto now = Clock::now();
        if (due + period < now) due = now;
    }
}

}  // namespace norvaso::capture
