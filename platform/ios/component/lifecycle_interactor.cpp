#include "platform/ios/component/lifecycle_interactor.h"

#include <iostream>

#include "platform/ios/component/ios_component.h"
#include "platform/shims/uikit/uikit.h"
#include "sdk/runtime/norvaso_universal_sdk.h"

namespace norvaso::sdk {

LifecycleInteractor::LifecycleInteractor(iOSComponent& component, NorvasoUniversalSDK& sdk,
                                         ConfigurationHandler configurationHandler, StartupHandler startupHandler)
    : component_(component),
      sdk_(sdk),
      configurationHandler_(std::move(configurationHandler)),
      startupHandler_(std::move(startupHandler)) {}

LifecycleInteractor::~LifecycleInteractor() {
    for (const auto& token : observers_) foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

float LifecycleInteractor::convertInterfaceOrientationToCameraOffsetAngle(long orientation) {
    switch (orientation) {
        case uikit::UIInterfaceOrientationPortraitUpsideDown:
            return 270.0f;
        case uikit::UIInterfaceOrientationLandscapeRight:
            return 0.0f;
        case uikit::UIInterfaceOrientationLandscapeLeft:
            return 180.0f;
        default:
            return 90.0f;
    }
}

void LifecycleInteractor::installDefaultHandlers() {
    if (!configurationHandler_) configurationHandler_ = [](StartupConfiguration&) {};
    if (!startupHandler_) {
        startupHandler_ = [](bool success, std::unique_ptr<Error> error) {
            if (success) return;
            std::cout << "Unable to start Norvaso SDK. Reason: "
                      << (error ? error->getFormattedDescription() : std::string()) << "\n";
        };
    }
}

void LifecycleInteractor::startUnlessRunning() {
    if (sdk_.isRunning()) return;
    sdk_.start(ConfigurationHandler(configurationHandler_), StartupHandler(startupHandler_));
}

void LifecycleInteractor::stopIfRunning() {
    if (!sdk_.isRunning()) return;
    if (preStopHandler_) preStopHandler_();
    sdk_.stop();
    if (postStopHandler_) postStopHandler_();
}

void LifecycleInteractor::setAngle(long orientation) {
    if (auto runtime = component_.getPlatformRuntimeModule())
        runtime->cameraToSurfaceAngleChanged(convertInterfaceOrientationToCameraOffsetAngle(orientation));
}

void LifecycleInteractor::setSurface(quartzcore::CGSize size) {
    const double scale = uikit::UIScreen::mainScreen().scale();
    if (auto runtime = component_.getPlatformRuntimeModule())
        runtime->surfaceChanged({static_cast<int>(size.width * scale), static_cast<int>(size.height * scale)});
}

void LifecycleInteractor::viewWillAppear(bool, quartzcore::CGSize viewSize) {
    foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
    uikit::UIApplication& application = uikit::UIApplication::sharedApplication();
    dispatch::Queue* main = &dispatch::Queue::main();
    observers_.push_back(center.addObserver(uikit::UIApplicationDidBecomeActiveNotification, &application, main,
                                            [this](const foundation::Notification&) {
                                                installDefaultHandlers();
                                                startUnlessRunning();
                                            }));
    observers_.push_back(center.addObserver(
        uikit::UIApplicationWillChangeStatusBarOrientationNotification, &application, main,
        [this](const foundation::Notification& notification) {
            const Json::Value& info = notification.userInfo;
            if (!info.isObject()) return;
            const Json::Value& value = info[uikit::UIApplicationStatusBarOrientationUserInfoKey];
            if (!value.isNumeric()) return;
            setAngle(value.asLargestInt());
        }));
    observers_.push_back(center.addObserver(uikit::UIApplicationWillResignActiveNotification, &application, main,
                                            [this](const foundation::Notification&) { stopIfRunning(); }));
    setAngle(application.statusBarOrientation());
    currentAspectRatio_ = static_cast<float>(viewSize.width / viewSize.height);
    setSurface(viewSize);
    installDefaultHandlers();
    startUnlessRunning();
}

void LifecycleInteractor::viewWillDisapear(bool) { stopIfRunning(); }

void LifecycleInteractor::viewWillTransitionToSize(quartzcore::CGSize size) { updateNorvasoSDKLayoutWithViewSize(size); }

void LifecycleInteractor::updateNorvasoSDKLayoutWithInterfaceOrientation(long orientation) { setAngle(orientation); }

void LifecycleInteractor::updateNorvasoSDKLayoutWithViewSize(quartzcore::CGSize size) {
    currentAspectRatio_ = static_cast<float>(size.width / size.height);
    setSurface(size);
}

}  // namespace norvaso::sdk
