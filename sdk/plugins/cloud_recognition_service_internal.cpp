#include "sdk/plugins/cloud_recognition_service_internal.h"

#include <stdexcept>
#include <utility>

#include "sdk/foundation/logger.h"
#include "sdk/foundation/network_manager.h"
#include "sdk/plugins/cloud_recognition_answer.h"
#include "sdk/runtime/camera_service.h"
#include "sdk/runtime/contained_call.h"
#include "sdk/runtime/scheduling_service.h"
#include "sdk/runtime/sdk_interface.h"
#include "sdk/runtime/service_manager.h"

namespace norvaso::universal_sdk {

namespace {

using common_code::HTTPResponse;
using common_code::NetworkError;
using common_code::NetworkSession;

constexpr std::size_t kMaximumAdditionalSessions = 3;
constexpr std::chrono::milliseconds kSuggestedInterval{1000};

std::shared_ptr<SchedulingService> schedulingServiceOf(ServiceManager& manager) {
    return std::dynamic_pointer_cast<SchedulingService>(manager.getServiceForName(ServiceIdentifier::Scheduling));
}

}  // namespace

// When a frame is due. The scheduled callback holds it, so a callback that runs after the
// service is gone touches nothing else; the mutex keeps a callback from re-arming a trigger
// that was stopped meanwhile.
struct CloudRecognitionServiceInternal::Trigger {
    std::atomic<bool> recognizeNextFrame{false};
    std::mutex mutex;
    bool continuousRunning = false;  // guarded by `mutex`; read without it only as a hint

    void fire() {
        std::lock_guard lock(mutex);
        if (continuousRunning) recognizeNextFrame = true;
    }
};

CloudRecognitionServiceInternal::CloudRecognitionServiceInternal(
    SDKInterface& sdk, const std::string& token, const std::string& groupId,
    const std::string& targetCollectionId, const std::string& serverBaseURL,
    sdk::TargetConflictSolver targetConflictSolver)
    : sdk_(sdk),
      token_(token),
      groupId_(groupId),
      targetCollectionId_(targetCollectionId),
      identifier_(token + "." + groupId + "." + targetCollectionId),
      protocol_(serverBaseURL, token, groupId, targetCollectionId, createSDKDescription(sdk)),
      targetConflictSolver_(std::move(targetConflictSolver)),
      networkManager_(sdk.getNetworkManager()),
      mainSession_(networkManager_.openNetworkSession()),
      trigger_(std::make_shared<Trigger>()) {
    ServiceManager& manager = sdk_.getServiceManager();
    // Reports the services registered already: a camera service is joined at once.
    manager.addObserver(*this);
    state_ = Created;
    if (!manager.isServiceRegistered(ServiceIdentifier::Camera)) manager.registerService(ServiceIdentifier::Camera);
}

CloudRecognitionServiceInternal::~CloudRecognitionServiceInternal() {
    beingDestroyed_ = true;
    // Whatever the camera service's state: a paused one that another observer keeps alive
    // would otherwise go on calling a service that is gone.
    std::shared_ptr<Service> camera;
    {
        std::lock_guard lock(cameraMutex_);
        camera = observedCamera_.lock();
        observedCamera_.reset();
    }
    if (auto* cameraService = dynamic_cast<CameraService*>(camera.get())) cameraService->removeObserver(*this);
    camera.reset();
    if (sdkPresent_ && !sdkPresent_->load()) {
        // What follows reaches the SDK object's managers, which are gone; its network manager
        // ended the sessions when it went.
        notifyObservers([](CloudRecognitionServiceInternalObservable& observer) {
            runContained("Cloud recognition observer", [&] { observer.cloudRecognitionServiceDestroyed(); });
        });
        return;
    }
    stopTrigger();

    ServiceManager& manager = sdk_.getServiceManager();
    if (manager.isServiceRegistered(ServiceIdentifier::Camera)) manager.unregisterService(ServiceIdentifier::Camera);
    manager.removeObserver(*this);

    std::vector<std::shared_ptr<NetworkSession>> sessions;
    {
        std::lock_guard lock(mutex_);
        sessions.swap(additionalSessions_);
    }
    // From a session's own handler the network manager ends that session later.
    for (const auto& session : sessions) networkManager_.closeNetworkSession(session);
    networkManager_.closeNetworkSession(mainSession_);

    notifyObservers([](CloudRecognitionServiceInternalObservable& observer) {
        runContained("Cloud recognition observer", [&] { observer.cloudRecognitionServiceDestroyed(); });
    });
}

bool CloudRecognitionServiceInternal::isLoaded() const {
    const std::int32_t state = state_.load();
    return state == Initialized || state == Recognized;
}

std::weak_ptr<CloudRecognitionServiceInternal> CloudRecognitionServiceInternal::weakSelf() {
    std::weak_ptr<CloudRecognitionServiceInternal> self = weak_from_this();
    if (self.expired())
        throw std::logic_error("A cloud recognition service must be owned by a std::shared_ptr");
    return self;
}

void CloudRecognitionServiceInternal::load(LoadCompletion completion) {
    {
        // The tracker built on this service loads it when it is set up, and the application may
        // too: queued behind the first on the main session, a second request would tell its
        // completion only after both had waited out their deadlines.
        std::lock_guard lock(mutex_);
        if (loadsUnderWay_) {
            loadsUnderWay_->push_back(std::move(completion));
            return;
        }
    }
    sdk::CallValue<std::shared_ptr<common_code::NetworkRequest>> request = protocol_.createInitializationRequest();
    // Before the request is queued, so an outcome that comes at once keeps its state.
    state_ = InitializationSent;
    if (!request.isSuccess()) {
        initializationFailed({completion}, request.status.error);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        loadsUnderWay_.emplace().push_back(std::move(completion));
    }
    const std::weak_ptr<CloudRecognitionServiceInternal> self = weakSelf();
    mainSession_->load(
        request.value,
        [self](NetworkSession*, const HTTPResponse& answer) {
            const auto service = self.lock();
            if (!service) return;
            const sdk::CallStatus status = service->protocol_.readInitializationAnswer(answer);
            if (status.success)
                service->initializationSucceeded(service->takeLoadCompletions());
            else
                service->initializationFailed(service->takeLoadCompletions(), status.error);
        },
        [self](const NetworkError& networkError) {
            if (const auto service = self.lock())
                service->initializationFailed(service->takeLoadCompletions(),
                                              service->protocol_.initializationNetworkFailure(networkError));
        });
}

std::vector<CloudRecognitionServiceInternal::LoadCompletion> CloudRecognitionServiceInternal::takeLoadCompletions() {
    std::lock_guard lock(mutex_);
    std::vector<LoadCompletion> completions = loadsUnderWay_ ? std::move(*loadsUnderWay_) : std::vector<LoadCompletion>();
    loadsUnderWay_.reset();
    return completions;
}

void CloudRecognitionServiceInternal::initializationSucceeded(const std::vector<LoadCompletion>& completions) {
    state_ = Initialized;
    for (const LoadCompletion& completion : completions) {
        if (completion) runContained("Cloud recognition load completion", [&] { completion(true, nullptr); });
    }
    // The flag is set under the list's mutex: an observer added meanwhile hears the outcome
    // once, from this walk or from didAddObserver.
    std::lock_guard observers(getObserverMutex());
    initializationSucceeded_ = true;
    notifyObservers([this](CloudRecognitionServiceInternalObservable& observer) {
        runContained("Cloud recognition observer", [&] { observer.cloudRecognitionServiceInitialized(*this); });
    });
}

void CloudRecognitionServiceInternal::initializationFailed(const std::vector<LoadCompletion>& completions,
                                                           const sdk::Error& error) {
    const std::string message = error.getMessage();
    {
        std::lock_guard lock(mutex_);
        initializationErrorMessage_ = message;
    }
    for (const LoadCompletion& completion : completions) {
        if (completion)
            runContained("Cloud recognition load completion",
                         [&] { completion(false, std::make_unique<sdk::Error>(error)); });
    }
    std::lock_guard observers(getObserverMutex());
    initializationFailed_ = true;
    notifyObservers([&](CloudRecognitionServiceInternalObservable& observer) {
        runContained("Cloud recognition observer", [&] { observer.cloudRecognitionServiceFailed(*this, message); });
    });
}

void CloudRecognitionServiceInternal::didAddObserver(CloudRecognitionServiceInternalObservable& observer) {
    if (initializationSucceeded_) {
        runContained("Cloud recognition observer", [&] { observer.cloudRecognitionServiceInitialized(*this); });
    } else if (initializationFailed_) {
        std::string message;
        {
            std::lock_guard lock(mutex_);
            message = initializationErrorMessage_;
        }
        runContained("Cloud recognition observer", [&] { observer.cloudRecognitionServiceFailed(*this, message); });
    }
}

void CloudRecognitionServiceInternal::recognize(ResponseHandler handler) {
    {
        std::lock_guard lock(mutex_);
        responseHandler_ = std::move(handler);
    }
    recognitionMode_ = 0;
    trigger_->recognizeNextFrame = true;
}

void CloudRecognitionServiceInternal::startContinuousRecognitionWithInterval(
    std::chrono::milliseconds interval, InterruptionHandler interruptionHandler, ResponseHandler responseHandler) {
    {
        std::lock_guard lock(trigger_->mutex);
        trigger_->continuousRunning = true;
    }
    {
        std::lock_guard lock(mutex_);
        interval_ = interval;
        interruptionHandler_ = std::move(interruptionHandler);
        responseHandler_ = std::move(responseHandler);
    }
    recognitionMode_ = 1;
    trigger_->recognizeNextFrame = true;
    if (const auto scheduling = schedulingServiceOf(sdk_.getServiceManager())) {
        scheduling->scheduleCallback(reinterpret_cast<unsigned long>(this),
                                     [trigger = trigger_] { trigger->fire(); }, interval);
    } else {
        common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::CloudRecognition,
                                 "No scheduling service: continuous recognition sends only the next frame");
    }
}

bool CloudRecognitionServiceInternal::isContinuousRecognitionRunning() const {
    std::lock_guard lock(trigger_->mutex);
    return trigger_->continuousRunning;
}

void CloudRecognitionServiceInternal::stopContinuousRecognition() { stopTrigger(); }

void CloudRecognitionServiceInternal::stopTrigger() {
    {
        std::lock_guard lock(trigger_->mutex);
        trigger_->continuousRunning = false;
        trigger_->recognizeNextFrame = false;
    }
    if (const auto scheduling = schedulingServiceOf(sdk_.getServiceManager()))
        scheduling->removeCallback(reinterpret_cast<unsigned long>(this));
}

std::chrono::milliseconds CloudRecognitionServiceInternal::getContinuousRecognitionInterval() const {
    std::lock_guard lock(mutex_);
    return interval_;
}

std::int64_t CloudRecognitionServiceInternal::getCurrentlyActiveTarvelleTargetCollectionId() const {
    std::lock_guard lock(mutex_);
    return activeTargetCollectionId_;
}

std::vector<std::int64_t> CloudRecognitionServiceInternal::getUnusedTarvelleTargetCollectionIds() const {
    std::lock_guard lock(mutex_);
    return unusedTargetCollectionIds_;
}

void CloudRecognitionServiceInternal::resetUnusedTarvelleTargetCollectionIds() {
    std::lock_guard lock(mutex_);
    unusedTargetCollectionIds_.clear();
}

void CloudRecognitionServiceInternal::serviceIsInitialized(const ServiceIdentifier& identifier, Service& service) {
    if (!(identifier == ServiceIdentifier::Camera)) return;
    auto* camera = dynamic_cast<CameraService*>(&service);
    if (camera == nullptr) return;
    std::lock_guard lock(cameraMutex_);
    if (beingDestroyed_) return;
    // Only a camera service whose life can be followed is joined.
    std::shared_ptr<Service> registered = sdk_.getServiceManager().getServiceForName(ServiceIdentifier::Camera);
    if (registered.get() != &service) return;
    camera->addObserver(*this);
    observedCamera_ = registered;
}

bool CloudRecognitionServiceInternal::proceedServiceTermination(const ServiceIdentifier& identifier) {
    return !(identifier == ServiceIdentifier::Camera) || beingDestroyed_;
}

void CloudRecognitionServiceInternal::serviceIsUninitialized(const ServiceIdentifier& identifier, Service& service) {
    if (!(identifier == ServiceIdentifier::Camera)) return;
    if (auto* camera = dynamic_cast<CameraService*>(&service)) camera->removeObserver(*this);
    std::lock_guard lock(cameraMutex_);
    if (observedCamera_.lock().get() == &service) observedCamera_.reset();
}

void CloudRecognitionServiceInternal::newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) {
    if (!trigger_->recognizeNextFrame.load(std::memory_order_relaxed)) return;
    if (!trigger_->recognizeNextFrame.exchange(false)) return;

    auto request = protocol_.createRecognitionRequest(frame);
    if (!request.isSuccess()) {
        respond(nullptr, std::make_unique<sdk::Error>(request.status.error));
        return;
    }
    const std::shared_ptr<NetworkSession> session = chooseSession();
    if (!session) {
        InterruptionHandler interruption;
        {
            std::lock_guard lock(mutex_);
            interruption = interruptionHandler_;
        }
        if (interruption)
            runContained("Cloud recognition interruption handler", [&] { interruption(kSuggestedInterval); });
        return;
    }
    session->load(request.value, recognitionSuccessHandler(), recognitionErrorHandler());
}

std::shared_ptr<NetworkSession> CloudRecognitionServiceInternal::chooseSession() {
    if (recognitionMode_ == 0 || !mainSession_->isWorking()) return mainSession_;
    {
        std::lock_guard lock(mutex_);
        for (const auto& session : additionalSessions_) {
            if (session->isWorking()) continue;
            session->resume();
            return session;
        }
        if (additionalSessions_.size() >= kMaximumAdditionalSessions) return nullptr;
    }
    // Opened without our lock: a session's worker holds its own lock for life and calls the
    // handlers, which take ours. Only the camera thread adds sessions, so the count still holds.
    std::shared_ptr<NetworkSession> opened = networkManager_.openNetworkSession();
    std::lock_guard lock(mutex_);
    additionalSessions_.push_back(opened);
    return opened;
}

NetworkSession::SuccessHandler CloudRecognitionServiceInternal::recognitionSuccessHandler() {
    return [self = weakSelf()](NetworkSession* session, const HTTPResponse& answer) {
        // Holding the service until the answer is handled: a handler may let go of it.
        if (const auto service = self.lock()) service->networkSessionSuccessHandler(session, answer);
    };
}

NetworkSession::ErrorHandler CloudRecognitionServiceInternal::recognitionErrorHandler() {
    return [self = weakSelf()](const NetworkError& networkError) {
        if (const auto service = self.lock()) service->networkSessionErrorHandler(networkError);
    };
}

void CloudRecognitionServiceInternal::networkSessionSuccessHandler(NetworkSession* session,
                                                                   const HTTPResponse& answer) {
    if (answer.getStatusCode() == 200 && session != mainSession_.get()) {
        std::lock_guard lock(mutex_);
        for (const auto& additional : additionalSessions_) additional->pause();
    }
    processServerResponse(answer);
}

void CloudRecognitionServiceInternal::processServerResponse(const HTTPResponse& answer) {
    CloudRecognitionAnswer read = CloudRecognitionAnswer::read(answer);
    switch (read.getKind()) {
        case CloudRecognitionAnswer::Kind::ServerError: {
            bool handled = false;
            {
                std::lock_guard lock(mutex_);
                handled = static_cast<bool>(responseHandler_);
            }
            // The error logs itself when made: made only for a handler to tell.
            if (handled) respond(nullptr, read.createError());
            return;
        }
        case CloudRecognitionAnswer::Kind::Recognized: {
            CloudRecognitionData data = read.createData(recognitionMode_ == 1);
            {
                std::lock_guard lock(mutex_);
                if (activeTargetCollectionId_ >= 1) unusedTargetCollectionIds_.push_back(activeTargetCollectionId_);
                ++activeTargetCollectionId_;
            }
            state_ = Recognized;
            respond(read.createResponse(), nullptr);
            tellObservers(data);
            return;
        }
        case CloudRecognitionAnswer::Kind::NotRecognized: {
            respond(read.createResponse(), nullptr);
            CloudRecognitionData data = read.createData(recognitionMode_ == 1);
            tellObservers(data);
            return;
        }
    }
}

void CloudRecognitionServiceInternal::networkSessionErrorHandler(const NetworkError& networkError) {
    bool handled = false;
    {
        std::lock_guard lock(mutex_);
        handled = static_cast<bool>(responseHandler_);
    }
    if (handled)
        respond(nullptr, std::make_unique<sdk::Error>(CloudRecognitionProtocol::recognitionNetworkFailure(networkError)));
}

void CloudRecognitionServiceInternal::respond(std::unique_ptr<sdk::CloudRecognitionServiceResponse> response,
                                              std::unique_ptr<sdk::Error> error) {
    ResponseHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = responseHandler_;
    }
    if (handler)
        runContained("Cloud recognition response handler",
                     [&] { handler(std::move(response), std::move(error)); });
}

void CloudRecognitionServiceInternal::tellObservers(CloudRecognitionData& data) {
    notifyObservers([&](CloudRecognitionServiceInternalObservable& observer) {
        runContained("Cloud recognition observer",
                     [&] { observer.cloudRecognitionServiceReceivedTrackingData(*this, data); });
    });
}

}  // namespace norvaso::universal_sdk
