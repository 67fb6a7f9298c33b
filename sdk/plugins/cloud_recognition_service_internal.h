#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/http_response.h"
#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/foundation/network_error.h"
#include "sdk/foundation/network_session.h"
#include "sdk/foundation/observer_manager.h"
#include "sdk/plugins/cloud_recognition_data.h"
#include "sdk/plugins/cloud_recognition_protocol.h"
#include "sdk/plugins/cloud_recognition_service.h"
#include "sdk/plugins/cloud_recognition_service_configuration.h"
#include "sdk/runtime/camera_service_observer.h"
#include "sdk/runtime/service_manager_observer.h"

namespace norvaso::common_code {
class NetworkManager;
}

namespace norvaso::universal_sdk {

class CloudRecognitionServiceInternal;
class SDKInterface;
class Service;

// The image trackers built on a cloud recognition service.
class CloudRecognitionServiceInternalObservable {
public:
    virtual ~CloudRecognitionServiceInternalObservable() = default;
    // The target collection was initialized on the server.
    virtual void cloudRecognitionServiceInitialized(const CloudRecognitionServiceInternal& service) = 0;
    // A positive or negative answer. `data` and the collection stream it refers to live only
    // during the call.
    virtual void cloudRecognitionServiceReceivedTrackingData(CloudRecognitionServiceInternal& service,
                                                             CloudRecognitionData& data) = 0;
    // The initialization failed, with its text.
    virtual void cloudRecognitionServiceFailed(CloudRecognitionServiceInternal& service,
                                               const std::string& message) = 0;
    // The service never calls it.
    virtual sdk::TargetConflictSolver getCloudRecognitionServiceConflictSolutionHandler() = 0;
    // The service goes: the observer drops every reference to it.
    virtual void cloudRecognitionServiceDestroyed() {}
};

// The client of the cloud recognition server for one target collection (the requests and how
// answers read: CloudRecognitionProtocol, CloudRecognitionAnswer). It observes the camera
// service directly, registering it when missing and keeping it while it lives, and sends a
// camera frame when a recognition is due: once after `recognize`, and once per interval of
// unpaused time between starting and stopping continuous recognition (the next frame at once).
//
// Single recognitions and the initialization go to the main network session, queued behind a
// request in flight. In continuous mode a frame goes to the main session when it is idle, else
// to an idle additional session (at most three, opened on demand); when all four are busy the
// frame is dropped and the interruption handler hears 1000 ms. A 200 answer on an additional
// session pauses all additional sessions: answers still running there are dropped.
//
// State: 0 created, 1 initialization sent (also after it failed), 2 initialized, 3 at least one
// positive answer handled; `load` returns it to 1 until its outcome. Each positive answer makes
// the next active target collection id (1, 2, ...) and moves the previous one to the unused ids.
//
// Outcomes: an initialization's to its completion, then to the observers (one added later hears
// the last success, or else the last failure); a recognition's to the current response handler,
// then, for positive and negative answers, to the observers. Server errors, answers the service
// cannot use, frames that cannot be encoded and network failures reach the response handler as
// error 1001 and no observer; so does an answer the service cannot read, naming its status and
// content type, and one that exceeds the exchange deadline or the largest answer: every request
// the service does not abandon (see the destructor and the pause of additional sessions) ends in
// exactly one outcome.
//
// Threads: the public operations and observer registration from the scene layer's threads;
// frames on the camera thread; the interval's trigger on the render thread (the scheduling
// service); outcomes, the response handler and the observers on the thread of the network
// session that carried the request. Flags and state are atomics; the handlers, the sessions and
// the ids are guarded by one mutex, never held while a handler or an observer is called.
// Observers are told under the observer list's recursive mutex (so one may add or remove
// observers from inside a notification), walking the list as it stood when the walk began.
//
// Owned through a shared pointer (the tracker manager makes it with make_shared): the network
// handlers reach the service through a weak reference and keep it alive while they run, so a
// handler may let go of the last reference; the service then goes on that session's thread,
// and the session is ended later by the network manager. The SDK interface outlives the service.
class CloudRecognitionServiceInternal final
    : public sdk::CloudRecognitionService,
      public ServiceManagerObserver,
      public CameraServiceObserver,
      public common_code::ObserverManager<CloudRecognitionServiceInternalObservable>,
      public std::enable_shared_from_this<CloudRecognitionServiceInternal> {
public:
    enum State : std::int32_t { Created = 0, InitializationSent = 1, Initialized = 2, Recognized = 3 };

    // Opens the main network session, joins the camera service (registering it when missing).
    CloudRecognitionServiceInternal(SDKInterface& sdk, const std::string& token, const std::string& groupId,
                                    const std::string& targetCollectionId, const std::string& serverBaseURL,
                                    sdk::TargetConflictSolver targetConflictSolver);
    // Leaves the camera service and asks to unregister it, stops the interval's trigger, closes
    // the network sessions (a request in flight is abandoned, untold), then tells the observers
    // the service goes. After its SDK object went, only the camera service (if someone still
    // holds it) is left and the observers told.
    ~CloudRecognitionServiceInternal() override;

    const std::string& getToken() const override { return token_; }
    const std::string& getGroupId() const override { return groupId_; }
    const std::string& getTargetCollectionId() const override { return targetCollectionId_; }
    // Token, ".", group id, ".", target collection id.
    const std::string& getIdentifier() const { return identifier_; }
    State getState() const { return static_cast<State>(state_.load()); }
    // State 2 or 3.
    bool isLoaded() const override;
    bool isInitialized() const override { return isLoaded(); }

    // Sends an initialization request; the state becomes 1 first. A load while one is under
    // way joins it instead of queuing another behind it on the main session: its completion
    // hears that request's outcome, within the one exchange deadline. A load after the outcome
    // sends another. A client token that cannot be sent fails at once, on this thread.
    void load(LoadCompletion completion) override;
    // The next camera frame is sent once, to the main session; its answer goes to `handler`,
    // which replaces the current one. Also before or without `load`. In continuous recognition
    // the following triggered frames go to the main session too.
    void recognize(ResponseHandler handler) override;
    // The next camera frame is sent at once, then the first after each further `interval` of
    // unpaused time. Both handlers replace the current ones. Starting again while running keeps
    // the running interval; a stop and a start before the next render frame keep the trigger.
    void startContinuousRecognitionWithInterval(std::chrono::milliseconds interval,
                                                InterruptionHandler interruptionHandler,
                                                ResponseHandler responseHandler) override;
    bool isContinuousRecognitionRunning() const override;
    // No further frame is sent, not even one `recognize` asked for; requests in flight are not
    // cancelled and their answers are handled.
    void stopContinuousRecognition() override;
    // The interval last given to start (1000 ms before).
    std::chrono::milliseconds getContinuousRecognitionInterval() const;

    // A copy of the solver given at construction (empty when none was).
    sdk::TargetConflictSolver getTargetConflictSolver() const { return targetConflictSolver_; }
    // 0 before the first positive answer, then the count of positive answers.
    std::int64_t getCurrentlyActiveTarvelleTargetCollectionId() const;
    // The ids superseded by later positive answers, oldest first (a copy).
    std::vector<std::int64_t> getUnusedTarvelleTargetCollectionIds() const;
    void resetUnusedTarvelleTargetCollectionIds();

    // A file of trusted certificate authorities for a server with a private certificate; empty
    // (the default) means the system's store. Before the first load or recognition.
    void setCertificateAuthorityFile(std::string path) { protocol_.setCertificateAuthorityFile(std::move(path)); }
    // Made false by the tracker manager that made the service when its SDK object goes: the
    // destructor then leaves alone what the SDK object owned (its service manager, scheduling
    // and network manager). A service made otherwise relies on the SDK interface outliving it.
    void setSdkPresence(std::shared_ptr<const std::atomic<bool>> present) { sdkPresent_ = std::move(present); }
    // The most one exchange with the server may take (CloudRecognitionProtocol::
    // kDefaultExchangeDeadline unless set); past it the request's handler hears an error.
    // Before the first load or recognition.
    void setExchangeDeadline(std::chrono::seconds deadline) { protocol_.setExchangeDeadline(deadline); }

    // Joins a camera service that initialized; other services are ignored.
    void serviceIsInitialized(const ServiceIdentifier& identifier, Service& service) override;
    // The camera service may go only when this service is being destroyed.
    bool proceedServiceTermination(const ServiceIdentifier& identifier) override;
    void serviceIsUninitialized(const ServiceIdentifier& identifier, Service& service) override;

    // Camera thread. Nothing but a flag test unless a recognition is due.
    void newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) override;

protected:
    // A new observer hears the initialization's outcome so far (a success over a failure).
    void didAddObserver(CloudRecognitionServiceInternalObservable& observer) override;

private:
    struct Trigger;

    std::weak_ptr<CloudRecognitionServiceInternal> weakSelf();
    common_code::NetworkSession::SuccessHandler recognitionSuccessHandler();
    common_code::NetworkSession::ErrorHandler recognitionErrorHandler();
    // The session for a due frame, or null when every session is busy. Camera thread only.
    std::shared_ptr<common_code::NetworkSession> chooseSession();

    // The completions of the loads that joined the request under way (taken: the next load
    // sends its own).
    std::vector<LoadCompletion> takeLoadCompletions();
    void initializationSucceeded(const std::vector<LoadCompletion>& completions);
    void initializationFailed(const std::vector<LoadCompletion>& completions, const sdk::Error& error);
    void networkSessionSuccessHandler(common_code::NetworkSession* session,
                                      const common_code::HTTPResponse& answer);
    void processServerResponse(const common_code::HTTPResponse& answer);
    void networkSessionErrorHandler(const common_code::NetworkError& networkError);
    // Calls the current response handler, if any, with no lock held.
    void respond(std::unique_ptr<sdk::CloudRecognitionServiceResponse> response,
                 std::unique_ptr<sdk::Error> error);
    void tellObservers(CloudRecognitionData& data);
    void stopTrigger();

    SDKInterface& sdk_;
    // Null: the SDK interface outlives the service.
    std::shared_ptr<const std::atomic<bool>> sdkPresent_;
    const std::string token_;
    const std::string groupId_;
    const std::string targetCollectionId_;
    const std::string identifier_;
    // Recognition requests are made on the camera thread only.
    CloudRecognitionProtocol protocol_;
    const sdk::TargetConflictSolver targetConflictSolver_;
    common_code::NetworkManager& networkManager_;
    const std::shared_ptr<common_code::NetworkSession> mainSession_;
    // Shared with the scheduled callback, which may run once more after this service is gone.
    const std::shared_ptr<Trigger> trigger_;

    std::atomic<std::int32_t> state_{Created};
    std::atomic<std::int32_t> recognitionMode_{0};  // 0 single, 1 continuous
    std::atomic<bool> initializationSucceeded_{false};
    std::atomic<bool> initializationFailed_{false};
    std::atomic<bool> beingDestroyed_{false};

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<common_code::NetworkSession>> additionalSessions_;
    std::chrono::milliseconds interval_{1000};
    std::int64_t activeTargetCollectionId_ = 0;
    std::vector<std::int64_t> unusedTargetCollectionIds_;
    std::string initializationErrorMessage_;
    // While an initialization request is under way: the completions of the loads that wait for
    // it (empty ones included).
    std::optional<std::vector<LoadCompletion>> loadsUnderWay_;
    ResponseHandler responseHandler_;
    InterruptionHandler interruptionHandler_;

    // The camera service this service observes; taken by the service-manager notifications and
    // the destructor, never on the camera thread.
    std::mutex cameraMutex_;
    std::weak_ptr<Service> observedCamera_;
};

}  // namespace norvaso::universal_sdk
