#include "app/quorvel_view_controller.h"

#include "app/norvaso_plugin.h"
#include "platform/ios/base/console.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/uikit/uikit.h"

using norvaso::foundation::NotificationCenter;
using norvaso::foundation::PlatformError;
using norvaso::uikit::UIApplication;

std::shared_ptr<NVQuorvelViewController> NVQuorvelViewController::initWithNibName(const std::string& /*nibName*/,
                                                                                  const std::string& /*bundle*/,
                                                                                  const void* /*motionManager*/) {
    std::shared_ptr<NVQuorvelViewController> controller(new NVQuorvelViewController());
    controller->startupConfiguration = std::make_shared<NVQuorvelStartupConfiguration>();
    controller->quorvelView_ =
        NVQuorvelFramework::shared().makeView(norvaso::uikit::UIScreen::mainScreen().bounds());
    controller->quorvelView_->setEvents(std::weak_ptr<NVQuorvelViewEvents>(controller));
    controller->startSDKAfterAppResume = true;
    std::weak_ptr<NVQuorvelViewController> weak = controller;
    auto& center = NotificationCenter::defaultCenter();
    controller->applicationObservers_.push_back(center.addObserver(
        norvaso::uikit::UIApplicationWillResignActiveNotification, nullptr, nullptr,
        [weak](const norvaso::foundation::Notification&) {
            if (auto self = weak.lock()) self->didReceiveDeviceWillResignActiveNotification();
        }));
    controller->applicationObservers_.push_back(center.addObserver(
        norvaso::uikit::UIApplicationDidBecomeActiveNotification, nullptr, nullptr,
        [weak](const norvaso::foundation::Notification&) {
            if (auto self = weak.lock()) self->didReceiveDeviceDidBecomeActiveNotification();
        }));
    return controller;
}

NVQuorvelViewController::~NVQuorvelViewController() {
    for (const auto& token : applicationObservers_) {
        NotificationCenter::defaultCenter().removeObserver(token);
    }
}

void NVQuorvelViewController::viewDidLoad() {
    quorvelView_->setShouldRotate(true, UIApplication::sharedApplication().statusBarOrientation());
    backGestureEdges_ = 2;
}

NVQuorvelViewPort::ConfigurationHandler NVQuorvelViewController::storedConfigurationHandler() {
    std::weak_ptr<NVQuorvelViewController> weak =
        std::static_pointer_cast<NVQuorvelViewController>(shared_from_this());
    return [weak](NVQuorvelStartupConfiguration& fresh) {
        if (auto self = weak.lock()) {
            NVQuorvelStartupConfiguration::transferQuorvelStartupConfiguration(self->startupConfiguration.get(), fresh);
        }
    };
}

void NVQuorvelViewController::viewWillAppear(bool /*animated*/) {
    if (presentingViewController() && !quorvelView_->isRunning()) {
        std::weak_ptr<NVQuorvelViewController> weak =
            std::static_pointer_cast<NVQuorvelViewController>(shared_from_this());
        quorvelView_->start(storedConfigurationHandler(),
                            [weak](bool, const std::optional<PlatformError>& error) {
                                if (!error || error->domain() != NVAuthorizationStatesErrorDomain ||
                                    error->code() != NVAuthorizationStatesErrorCode) {
                                    return;
                                }
                                const std::string message = NVNorvasoPlugin::composeFailingAPIAuthorizationMessageFromError(*error);
                                Json::Value info(Json::objectValue);
                                info[PlatformError::kLocalizedDescriptionKey] = message;
                                const PlatformError composed(error->domain(), error->code(), info);
                                if (auto self = weak.lock()) {
                                    Json::Value userInfo(Json::objectValue);
                                    userInfo[NVQuorvelDebugDelegateMessageKey] = NVErrorToJSON(composed);
                                    self->postOnMainQueue(NVQuorvelDebugDelegateNotification, userInfo);
                                }
                            });
    }
    quorvelView_->setShouldRotate(true, UIApplication::sharedApplication().statusBarOrientation());
}

void NVQuorvelViewController::viewDidDisappear(bool /*animated*/) {
    if (presentingViewController() && quorvelView_->isRunning()) {
        quorvelView_->stop();
    }
}

bool NVQuorvelViewController::shouldAutorotate() const {
    const auto presenter = presentingViewController();
    return presenter ? presenter->shouldAutorotate() : true;
}

unsigned long NVQuorvelViewController::supportedInterfaceOrientations() const {
    const auto presenter = presentingViewController();
    return presenter ? presenter->supportedInterfaceOrientations() : ViewController::supportedInterfaceOrientations();
}

bool NVQuorvelViewController::shouldAutorotateToInterfaceOrientation(long orientation) const {
    return orientation > 0 && orientation < 64 && (supportedInterfaceOrientations() & (1ul << orientation)) != 0;
}

void NVQuorvelViewController::willRotateToInterfaceOrientation(long orientation, double /*duration*/) {
    quorvelView_->setShouldRotate(true, orientation);
}

void NVQuorvelViewController::didSwipeBack() {
    if (auto delegate = quorvelDelegate.lock()) {
        delegate->quorvelViewControllerWillDisappear(*this);
    }
}

void NVQuorvelViewController::didReceiveDeviceWillResignActiveNotification() {
    if (quorvelView_->isRunning()) {
        quorvelView_->stop();
    }
}

void NVQuorvelViewController::didReceiveDeviceDidBecomeActiveNotification() {
    if (startSDKAfterAppResume && !quorvelView_->isRunning()) {
        quorvelView_->start(storedConfigurationHandler(), nullptr);
    }
}

void NVQuorvelViewController::post(const char* name, Json::Value userInfo) {
    NotificationCenter::defaultCenter().post(name, this, std::move(userInfo));
}

void NVQuorvelViewController::postOnMainQueue(const char* name, Json::Value userInfo) {
    std::weak_ptr<NVQuorvelViewController> weak =
        std::static_pointer_cast<NVQuorvelViewController>(shared_from_this());
    std::string copied(name);
    norvaso::dispatch::Queue::main().async([weak, copied, userInfo] {
        // The object is compared, never read: a controller gone meanwhile posts under its old
        // address, which no observer of a live controller accepts.
        if (auto self = weak.lock()) {
            self->post(copied.c_str(), userInfo);
        }
    });
}

void NVQuorvelViewController::didFinishLoadQuorvelWorldNavigation(const std::shared_ptr<NVNavigation>& navigation) {
    Json::Value info(Json::objectValue);
    if (navigation && navigation->finalURL()) {
        info[NVQuorvelNotificationURLKey] = *navigation->finalURL();
    }
    post(NVQuorvelDidLoadWorldNotification, info);
}

void NVQuorvelViewController::didFailToLoadQuorvelWorldNavigation(const std::shared_ptr<NVNavigation>&,
                                                                  const PlatformError& error) {
    Json::Value info(Json::objectValue);
    info[NVQuorvelNotificationErrorKey] = NVErrorToJSON(error);
    post(NVQuorvelDidFailToLoadWorldNotification, info);
}

void NVQuorvelViewController::invokedURL(const std::string& url) {
    Json::Value info(Json::objectValue);
    info[NVQuorvelNotificationURLKey] = url;
    post(NVQuorvelInvokedURLNotification, info);
}

void NVQuorvelViewController::receivedJSONObject(const Json::Value& object) {
    Json::Value info(Json::objectValue);
    info[NVQuorvelNotificationJSONObjectKey] = object;
    post(NVQuorvelReceivedJSONObjectNotification, info);
}

void NVQuorvelViewController::didCaptureScreenWithContext(const Json::Value& context) {
    Json::Value info(Json::objectValue);
    info[NVQuorvelNotificationContextKey] = context;
    post(NVQuorvelDidCaptureScreenNotification, info);
}

void NVQuorvelViewController::didFailCaptureScreenWithError(const PlatformError& error) {
    Json::Value info(Json::objectValue);
    info[NVQuorvelNotificationErrorKey] = NVErrorToJSON(error);
    post(NVQuorvelDidFailToCaptureScreenNotification, info);
}

void NVQuorvelViewController::needsDeviceSensorCalibration() { postOnMainQueue(NVQuorvelNeedsDeviceSensorCalibration); }

void NVQuorvelViewController::finishedDeviceSensorsCalibration() {
    postOnMainQueue(NVQuorvelFinishedDeviceSensorCalibration);
}

void NVQuorvelViewController::didEncounterInternalError(const PlatformError& error) {
    Json::Value info(Json::objectValue);
    info[NVQuorvelDebugDelegateMessageKey] = NVErrorToJSON(error);
    postOnMainQueue(NVQuorvelDebugDelegateNotification, info);
}
