#pragma once

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/quorvel_view_controller.h"
#include "platform/ios/base/authorization_request_manager.h"
#include "platform/shims/foundation/bundle.h"
#include "platform/shims/foundation/notification_center.h"
#include "platform/shims/shell/shell.h"

// Keys and values of the page's "open" dictionary.
inline constexpr const char* kNVNorvasoPlugin_ArgumentKeyQuorvelWorldURL = "QuorvelWorldURL";
inline constexpr const char* kNVNorvasoPlugin_ArgumentRequiredFeatures = "RequiredFeatures";
inline constexpr const char* kNVNorvasoPlugin_ArgumentFeatureConfiguration = "StartupConfiguration";
inline constexpr const char* kNVNorvasoPlugin_requiredFeature_ImageTracking = "image_tracking";
inline constexpr const char* kNVNorvasoPlugin_requiredFeature_InstantTracking = "instant_tracking";
inline constexpr const char* kNVNorvasoPlugin_requiredFeature_ObjectTracking = "object_tracking";
inline constexpr const char* kNVNorvasoPlugin_requiredFeature_Geo = "geo";
inline constexpr const char* kNVNorvasoPlugin_requiredFeature_PhotoLibraryScreenshotImport =
    "photo_library_screenshot_import";
inline constexpr const char* kNVNorvasoPlugin_ArgumentCaptureDeviceResolution = "camera_resolution";
inline constexpr const char* kNVNorvasoPlugin_ArgumentCameraPosition = "camera_position";
inline constexpr const char* kNVNorvasoPlugin_ArgumentCameraFocusMode = "cameraFocusMode";
inline constexpr const char* kNVNorvasoPlugin_ArgumentCaptureDeviceFocusDistance = "camera_manual_focus_distance";
inline constexpr const char* kNVNorvasoPlugin_ArgumentIOSConfiguration = "iOS";
inline constexpr const char* kNVNorvasoPlugin_ArgumentCaptureDeviceFocusRangeRestriction = "cameraFocusRangeRestriction";
inline constexpr const char* kNVNorvasoPlugin_ArgumentSystemDeviceSensorCalibrationDisplay =
    "shouldUseSystemDeviceSensorCalibrationDisplay";
inline constexpr const char* kNVNorvasoPlugin_captureDeviceResolution_SD_640x480 = "sd_640x480";
inline constexpr const char* kNVNorvasoPlugin_captureDeviceResolution_HD_1280x720 = "hd_1280x720";
inline constexpr const char* kNVNorvasoPlugin_captureDeviceResolution_FULL_HD_1920x1080 = "full_hd_1920x1080";
inline constexpr const char* kNVNorvasoPlugin_captureDeviceResolution_AUTO = "auto";
inline constexpr const char* kNVNorvasoPlugin_cameraPosition_Front = "front";
inline constexpr const char* kNVNorvasoPlugin_cameraPosition_Back = "back";
inline constexpr const char* kNVNorvasoPlugin_cameraPosition_Undefined = "undefined";
inline constexpr const char* kNVNorvasoPlugin_cameraFocusMode_Locked = "locked";
inline constexpr const char* kNVNorvasoPlugin_cameraFocusMode_AutoFocus = "autoFocus";
inline constexpr const char* kNVNorvasoPlugin_cameraFocusMode_ContinuousAutoFocus = "continuousAutoFocus";
inline constexpr const char* kNVNorvasoPlugin_cameraFocusRange_None = "none";
inline constexpr const char* kNVNorvasoPlugin_cameraFocusRange_Near = "near";
inline constexpr const char* kNVNorvasoPlugin_cameraFocusRange_Far = "far";
inline constexpr const char* kNVNorvasoPlugin_useSystemDeviceSensorCalibrationDispaly_NO = "NO";
inline constexpr const char* kNVNorvasoPlugin_useSystemDeviceSensorCalibrationDispaly_YES = "YES";
// Information-dictionary key of the application: a path prefix for bundled worlds.
inline constexpr const char* kNVNorvasoPlugin_localPathPrefix = "NVBrenvikPluginLocalPathPrefix";

// The shell plug-in through which the application's pages drive the AR view.
//
// Threads: the main thread (as the shell calls it); the view's reports may reach the
// notification handlers on other threads.
class NVNorvasoPlugin : public norvaso::shell::Plugin,
                        public NVQuorvelViewControllerDelegate,
                        public std::enable_shared_from_this<NVNorvasoPlugin> {
  public:
    static constexpr const char* kClassName = "NVNorvasoPlugin";
    static constexpr const char* kShowWithoutControllerText =
        "Norvaso Plugin not loaded. You first have to call load and then show.";
    static constexpr const char* kNoJavaScriptText = "No JavaScript given to evaluate";
    static constexpr const char* kUnableToDetermineURLFormat = "Unable to determine the url to load: %@";
    static constexpr const char* kScreenshotAddedText = "Screenshot was added to the device Photo Library";

    static std::shared_ptr<NVNorvasoPlugin> create();
    ~NVNorvasoPlugin() override;
    // Registers the class with the shell's plug-in registry.
    static void registerClass();

    // The application bundle (its folder holds Info.json, shell.json and www/); none: no
    // bundled worlds.
    static void setMainBundle(std::optional<norvaso::foundation::Bundle> bundle);
    static std::optional<norvaso::foundation::Bundle> mainBundle();

    // Class operations.
    static std::string composeFailingAPIAuthorizationMessageFromError(const norvaso::foundation::PlatformError& error);
    // The user text and the developer text of a permission refusal.
    static std::pair<std::string, std::string> refusalTexts(const norvaso::foundation::PlatformError& error);
    static std::uint64_t requiredFeaturesFromArray(const Json::Value& array);
    static void readStartupConfigurationFrom(const Json::Value& dictionary, NVQuorvelStartupConfiguration* configuration);
    static std::optional<std::string> quorvelWorldURLFromString(const Json::Value& value);
    static std::optional<std::string> readOptionalPathPrefixFromApplicationPlist();
    static std::optional<std::string> addPathPrefix(const std::optional<std::string>& prefix,
                                                    const std::optional<std::string>& url);
    // The whole resolution of "open": an absolute URL, else a bundle resource, then the prefix.
    static std::optional<std::string> resolveWorldURL(const Json::Value& value);

    // Instance operations.
    void addNotificationObserver();
    void removeNotificationObserver();
    void quorvelViewControllerWillDisappear(NVQuorvelViewController& controller) override;

    // Fields.
    std::shared_ptr<NVAuthorizationRequestManager> authorizationRequestManager;
    std::shared_ptr<NVQuorvelViewController> arViewController;
    std::string loadQuorvelWorldCallbackId;
    std::string accessRequestCallbackId;
    std::string urlInvokedCallbackId;
    std::string receivedJSONObjectCallbackId;
    std::string screenshotCallbackId;
    std::string errorHandlerCallbackId;
    std::string deviceSensorsNeedCalibrationCallbackId;
    std::string deviceSensorsFinishedCalibrationCallbackId;
    std::string onBackButtonCallbackId;
    bool isUsingInjectedLocation = false;
    bool isDeviceSupported = false;

    // Where requestAccess's manager asks (null: the process's store).
    std::shared_ptr<norvaso::authorization::PermissionStore> permissionStore;

  private:
    NVNorvasoPlugin();
    void registerActions();
    void send(const std::optional<norvaso::shell::PluginResult>& result, const std::string& callbackId);

    void isDeviceSupportedAction(const norvaso::shell::Command& command);
    void requestAccess(const norvaso::shell::Command& command);
    void open(const norvaso::shell::Command& command);
    void close(const norvaso::shell::Command& command);
    void show(const norvaso::shell::Command& command);
    void hide(const norvaso::shell::Command& command);
    void captureScreen(const norvaso::shell::Command& command);
    void setLocation(const norvaso::shell::Command& command);
    void callJavascript(const norvaso::shell::Command& command);
    void showAlert(const norvaso::shell::Command& command);

    // The notification handlers.
    void didLoadWorld(const norvaso::foundation::Notification& notification);
    void didFailToLoadWorld(const norvaso::foundation::Notification& notification);
    void invokedURL(const norvaso::foundation::Notification& notification);
    void receivedJSONObject(const norvaso::foundation::Notification& notification);
    void didCaptureScreen(const norvaso::foundation::Notification& notification);
    void didFailToCaptureScreen(const norvaso::foundation::Notification& notification);
    void needsCalibration(const norvaso::foundation::Notification& notification);
    void finishedCalibration(const norvaso::foundation::Notification& notification);
    void debugMessage(const norvaso::foundation::Notification& notification);

    std::vector<std::shared_ptr<norvaso::foundation::NotificationToken>> observers_;
    // The controller the observers accept; registering again for it would answer every event
    // twice.
    const void* observedController_ = nullptr;
};

// Alerts the plug-in had shown ("showAlert"): there is no window to show them in here, so they
// are logged and kept for the host.
struct NVAlertLog {
    static void record(const std::string& message);
    static std::vector<std::string> take();
};
