#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/quorvel_view_port.h"
#include "platform/shims/foundation/notification_center.h"
#include "platform/shims/shell/shell.h"

// Notifications of the AR view controller; the object of each is the posting controller.
inline constexpr const char* NVQuorvelDidLoadWorldNotification = "NVQuorvelDidLoadWorldNotification";
inline constexpr const char* NVQuorvelDidFailToLoadWorldNotification = "NVQuorvelDidFailToLoadWorldNotification";
inline constexpr const char* NVQuorvelInvokedURLNotification = "NVQuorvelInvokedURLNotification";
inline constexpr const char* NVQuorvelReceivedJSONObjectNotification = "NVQuorvelReceivedJSONObjectNotification";
inline constexpr const char* NVQuorvelDidCaptureScreenNotification = "NVQuorvelDidCaptureScreenNotification";
inline constexpr const char* NVQuorvelDidFailToCaptureScreenNotification = "NVQuorvelDidFailToCaptureScreenNotification";
inline constexpr const char* NVQuorvelNeedsDeviceSensorCalibration = "NVQuorvelNeedsDeviceSensorCalibration";
inline constexpr const char* NVQuorvelFinishedDeviceSensorCalibration = "NVQuorvelFinishedDeviceSensorCalibration";
inline constexpr const char* NVQuorvelDebugDelegateNotification = "NVQuorvelDebugDelegateNotification";

// Their user-information keys.
inline constexpr const char* NVQuorvelNotificationURLKey = "URL";
inline constexpr const char* NVQuorvelNotificationContextKey = "Context";
inline constexpr const char* NVQuorvelNotificationJSONObjectKey = "JSONObject";
inline constexpr const char* NVQuorvelNotificationErrorKey = "Error";
inline constexpr const char* NVQuorvelDebugDelegateMessageKey = "NVQuorvelDebugDelegateMessageKey";

// The permission error of a start.
inline constexpr const char* NVAuthorizationStatesErrorDomain = "com.norvaso.quorvel.AuthorizationStates";
inline constexpr long NVAuthorizationStatesErrorCode = 960;

class NVQuorvelViewController;

class NVQuorvelViewControllerDelegate {
  public:
    virtual ~NVQuorvelViewControllerDelegate() = default;
    virtual void quorvelViewControllerWillDisappear(NVQuorvelViewController& controller) = 0;
};

// The full-screen controller of one AR view: starts the view when it comes on screen or the
// application becomes active again, stops it when it leaves or the application resigns active,
// and relays the view's reports as notifications with itself as object.
//
// Threads: the main thread; the view's reports may come from others (relayed on their thread,
// except the calibration reports and internal errors, which go through the main queue).
class NVQuorvelViewController : public norvaso::shell::ViewController,
                                public NVQuorvelViewEvents {
  public:
    // Nib name, bundle and motion manager are accepted and not used (there are no nibs here).
    static std::shared_ptr<NVQuorvelViewController> initWithNibName(const std::string& nibName = {},
                                                                    const std::string& bundle = {},
                                                                    const void* motionManager = nullptr);
    ~NVQuorvelViewController() override;

    NVQuorvelViewPort& quorvelView() { return *quorvelView_; }
    const std::shared_ptr<NVQuorvelViewPort>& quorvelViewHandle() const { return quorvelView_; }

    std::shared_ptr<NVQuorvelStartupConfiguration> startupConfiguration;
    std::weak_ptr<NVQuorvelViewControllerDelegate> quorvelDelegate;
    std::shared_ptr<NVNavigation> currentQuorvelWorldNavigation;
    bool startSDKAfterAppResume = true;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool prefersStatusBarHidden() const { return true; }
    bool shouldAutorotate() const override;
    unsigned long supportedInterfaceOrientations() const override;
    bool shouldAutorotateToInterfaceOrientation(long orientation) const;
    void willRotateToInterfaceOrientation(long orientation, double duration);
    bool gestureRecognizerShouldRecognizeSimultaneously() const { return true; }
    // The left-edge pan's action.
    void didSwipeBack();
    bool hasBackGesture() const { return backGestureEdges_ == 2; }

    void didReceiveDeviceWillResignActiveNotification();
    void didReceiveDeviceDidBecomeActiveNotification();

    // The view's reports.
    void didFinishLoadQuorvelWorldNavigation(const std::shared_ptr<NVNavigation>& navigation) override;
    void didFailToLoadQuorvelWorldNavigation(const std::shared_ptr<NVNavigation>& navigation,
                                             const PlatformError& error) override;
    void invokedURL(const std::string& url) override;
    void receivedJSONObject(const Json::Value& object) override;
    void didCaptureScreenWithContext(const Json::Value& context) override;
    void didFailCaptureScreenWithError(const PlatformError& error) override;
    void needsDeviceSensorCalibration() override;
    void finishedDeviceSensorsCalibration() override;
    void didEncounterInternalWarning(const PlatformError&) override {}
    void didEncounterInternalError(const PlatformError& error) override;
    // The view presents its own controllers over this one.
    NVQuorvelViewController* presentingViewControllerForViewControllerPresentation() { return this; }

  private:
    NVQuorvelViewController() = default;
    NVQuorvelViewPort::ConfigurationHandler storedConfigurationHandler();
    void post(const char* name, Json::Value userInfo = Json::Value());
    void postOnMainQueue(const char* name, Json::Value userInfo = Json::Value());

    std::shared_ptr<NVQuorvelViewPort> quorvelView_;
    std::vector<std::shared_ptr<norvaso::foundation::NotificationToken>> applicationObservers_;
    int backGestureEdges_ = 0;
};
