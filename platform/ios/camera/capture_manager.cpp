#include "platform/ios/camera/capture_manager.h"

#include <cstdio>

namespace capture = norvaso::capture;
namespace foundation = norvaso::foundation;

// ---- NVCameraConfigurationLocker ----

NVCameraConfigurationLocker::NVCameraConfigurationLocker(std::weak_ptr<capture::CaptureSession> session)
    : captureSession_(std::move(session)) {
    if (auto s = captureSession_.lock()) s->beginConfiguration();
}

NVCameraConfigurationLocker::~NVCameraConfigurationLocker() {
    if (auto s = captureSession_.lock()) s->commitConfiguration();
}

void NVCameraConfigurationLocker::commitConfiguration() {
    if (auto s = captureSession_.lock()) s->commitConfiguration();
}

// ---- NVCaptureManager ----

std::shared_ptr<NVCaptureManager> NVCaptureManager::create(
    NVACSGCDQueueManager& queueManager, unsigned, std::weak_ptr<NVCaptureManagerDelegate> delegate) {
    std::shared_ptr<NVCaptureManager> manager(new NVCaptureManager(queueManager, std::move(delegate)));
    auto& center = foundation::NotificationCenter::defaultCenter();
    std::weak_ptr<NVCaptureManager> weak = manager;
    // Start, stop and interruptions of a session change nothing here; a runtime error of the
    // manager's own session is a camera failure its delegate hears of.
    for (const char* name : {capture::AVCaptureSessionDidStartRunningNotification,
                             capture::AVCaptureSessionDidStopRunningNotification,
                             capture::AVCaptureSessionWasInterruptedNotification,
                             capture::AVCaptureSessionInterruptionEndedNotification}) {
        manager->observers_.push_back(center.addObserver(name, nullptr, nullptr, [](const auto&) {}));
    }
    manager->observers_.push_back(center.addObserver(
        capture::AVCaptureSessionRuntimeErrorNotification, nullptr, nullptr,
        [weak](const foundation::Notification& notification) {
            if (auto self = weak.lock()) self->didReceivedCaptureSessionRuntimeErrorNotification(notification);
        }));
    return manager;
}

NVCaptureManager::NVCaptureManager(NVACSGCDQueueManager& queueManager,
                                   std::weak_ptr<NVCaptureManagerDelegate> delegate)
    : delegate_(std::move(delegate)),
      outputQueue_(queueManager.createQueueWithIdentifier(NVASCGCDQueueIdentifier_CameraQueueIdentifier)) {}

NVCaptureManager::~NVCaptureManager() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const auto& token : observers_) center.removeObserver(token);
    std::shared_ptr<CaptureSession> session;
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        session = std::move(captureSession_);
    }
    // A session still delivering ends here: its frames have nobody to go to.
    if (session) session->stopRunning();
}

std::shared_ptr<capture::CaptureSession> NVCaptureManager::captureSession() const {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    return captureSession_;
}

bool NVCaptureManager::isCaptureSessionRunning() const {
    auto session = captureSession();
    return session && session->isRunning();
}

void NVCaptureManager::prepareCaptureSession() {
    auto session = CaptureSession::create();
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        captureSession_ = session;
    }
    NVCameraConfigurationLocker locker(session);
    auto output = std::make_shared<capture::CaptureVideoDataOutput>();
    output->setAlwaysDiscardsLateVideoFrames(true);
    output->setPixelFormatType(norvaso::pixelbuffer::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    output->setSampleBufferDelegate(weak_from_this(), outputQueue_);
    if (session->canAddOutput(output)) session->addOutput(output);
    locker.commitConfiguration();
}

void NVCaptureManager::reportError(const foundation::PlatformError& error) {
    if (auto delegate = delegate_.lock()) {
        delegate->captureManagerDidEncounterInternalRuntimeError(*this, error);
    }
}

bool NVCaptureManager::prepareNewCaptureSessionWithCaptureDevice(NVCaptureDevice& device) {
    auto camera = device.internalCaptureDevice();
    if (!camera) return false;
    auto session = captureSession();
    if (!session) return false;
    NVCameraConfigurationLocker locker(session);
    for (const auto& input : session->inputs()) session->removeInput(input);
    std::optional<foundation::PlatformError> inputError;
    auto input = capture::CaptureDeviceInput::deviceInputWithDevice(camera, &inputError);
    if (!input) {
        char message[512];
        std::snprintf(message, sizeof message,
                      "Error creating device input for camera position '%ld'. ('%s')",
                      device.captureDevicePosition(),
                      inputError ? inputError->localizedDescription().c_str() : "(null)");
        reportError(NVCaptureDeviceError(106, message));
        return false;
    }
    if (session->canAddInput(input)) {
        session->addInput(input);
        locker.commitConfiguration();
        return true;
    }
    reportError(NVCaptureDeviceError(
        107, "Error adding an input to the capture session. input: '" + input->description() +
                 "' - device: '" + camera->description() + "'"));
    return false;
}

bool NVCaptureManager::startCaptureSessionWithCaptureDevice(
    NVCaptureDevice& device, const std::function<void()>& intermediateStartupHandler) {
    if (!prepareNewCaptureSessionWithCaptureDevice(device)) return false;
    if (intermediateStartupHandler) intermediateStartupHandler();
    isAllowedToProcessFrames_.store(true);
    std::weak_ptr<NVCaptureManager> weak = weak_from_this();
    outputQueue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto session = self->captureSession();
        if (!session || session->isRunning()) return;
        auto delegate = self->delegate_.lock();
        if (delegate) delegate->captureManagerWillStart(*self);
        session->startRunning();
        if (delegate) delegate->captureManagerDidStart(*self);
    });
    return true;
}

void NVCaptureManager::stopCaptureSession() {
    isAllowedToProcessFrames_.store(false);
    std::weak_ptr<NVCaptureManager> weak = weak_from_this();
    outputQueue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // The session of this moment: a session prepared since then is not running yet.
        auto session = self->captureSession();
        auto delegate = self->delegate_.lock();
        if (session && session->isRunning()) {
            if (delegate) delegate->captureManagerWillStop(*self);
            session->stopRunning();
        }
        if (delegate) delegate->captureManagerDidStop(*self);
    });
    nextBufferIsInitial_.store(true);
}

void NVCaptureManager::captureOutputDidOutputSampleBuffer(capture::CaptureVideoDataOutput&,
                                                          const capture::CMSampleBuffer& sampleBuffer,
                                                          capture::CaptureConnection& connection) {
    if (!isAllowedToProcessFrames_.load()) return;
    frameId_.fetch_add(1);
    if (nextBufferIsInitial_.load()) {
        processInitialSampleBuffer(sampleBuffer, connection);
    } else {
        processRunningSampleBuffer(sampleBuffer, connection);
    }
}

void NVCaptureManager::processInitialSampleBuffer(const capture::CMSampleBuffer& sampleBuffer,
                                                  capture::CaptureConnection& connection) {
    norvaso::quartzcore::CGSize size{};
    if (sampleBuffer.imageBuffer) {
        size.width = static_cast<double>(sampleBuffer.imageBuffer->width());
        size.height = static_cast<double>(sampleBuffer.imageBuffer->height());
    }
    if (auto delegate = delegate_.lock()) delegate->captureManagerDidFinishPreperationToBufferSize(*this, size);
    processRunningSampleBuffer(sampleBuffer, connection);
    nextBufferIsInitial_.store(false);
}

void NVCaptureManager::processRunningSampleBuffer(const capture::CMSampleBuffer& sampleBuffer,
                                                  capture::CaptureConnection& connection) {
    if (auto delegate = delegate_.lock()) {
        delegate->captureManagerDidOutputSampleBuffer(*this, sampleBuffer, connection, frameId_.load());
    }
}

void NVCaptureManager::didReceivedCaptureSessionRuntimeErrorNotification(
    const foundation::Notification& notification) {
    auto session = captureSession();
    if (!session || notification.object != session.get()) return;
    const Json::Value& error = notification.userInfo[capture::AVCaptureSessionErrorKey];
    Json::Value info(Json::objectValue);
    info[foundation::PlatformError::kLocalizedDescriptionKey] = error["message"].asString();
    reportError(foundation::PlatformError(error["domain"].asString(),
                                          static_cast<long>(error["code"].asInt64()), info));
}
