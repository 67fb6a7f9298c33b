#include "app/norvaso_plugin.h"

#include <json/writer.h>

#include <cmath>
#include <mutex>

#include "platform/ios/base/console.h"

using norvaso::foundation::Notification;
using norvaso::foundation::NotificationCenter;
using norvaso::foundation::PlatformError;
using norvaso::shell::Command;
using norvaso::shell::PluginResult;

namespace {

// A value formatted as the platform's "%@" would show it.
std::string describe(const Json::Value& value) {
    if (value.isString()) {
        return value.asString();
    }
    if (value.isNull()) {
        return "(null)";
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

std::string fill(const std::string& format, const std::string& value) {
    std::string out = format;
    const auto at = out.find("%@");
    if (at != std::string::npos) {
        out.replace(at, 2, value);
    }
    return out;
}

// The boolean value of a page's argument: true, non-zero numbers, and texts that begin with
// "Y", "y", "T", "t" or a digit 1-9 (after leading zeros and spaces).
bool boolValue(const Json::Value& value) {
    if (value.isBool()) {
        return value.asBool();
    }
    if (value.isNumeric()) {
        return value.asDouble() != 0.0;
    }
    if (value.isString()) {
        const std::string text = value.asString();
        std::size_t i = text.find_first_not_of(" \t\n");
        if (i == std::string::npos) {
            return false;
        }
        if (text[i] == '+' || text[i] == '-') {
            ++i;
        }
        while (i < text.size() && text[i] == '0') {
            ++i;
        }
        return i < text.size() && (text[i] == 'Y' || text[i] == 'y' || text[i] == 'T' || text[i] == 't' ||
                                   (text[i] >= '1' && text[i] <= '9'));
    }
    return false;
}

std::optional<float> locationReading(const Json::Value& value) {
    if (value.isNumeric() || value.isBool()) {
        return value.asFloat();
    }
    if (value.isString()) {
        const std::string text = value.asString();
        char* end = nullptr;
        const float read = std::strtof(text.c_str(), &end);
        return end == text.c_str() ? 0.0f : read;
    }
    return std::nullopt;
}

std::mutex& alertMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<std::string>& alertList() {
    static std::vector<std::string> alerts;
    return alerts;
}

}  // namespace

void NVAlertLog::record(const std::string& message) {
    std::lock_guard<std::mutex> lock(alertMutex());
    alertList().push_back(message);
}

std::vector<std::string> NVAlertLog::take() {
    std::lock_guard<std::mutex> lock(alertMutex());
    return std::exchange(alertList(), {});
}

std::shared_ptr<NVNorvasoPlugin> NVNorvasoPlugin::create() {
    std::shared_ptr<NVNorvasoPlugin> plugin(new NVNorvasoPlugin());
    plugin->registerActions();
    return plugin;
}

NVNorvasoPlugin::NVNorvasoPlugin() = default;

NVNorvasoPlugin::~NVNorvasoPlugin() { removeNotificationObserver(); }

void NVNorvasoPlugin::registerClass() {
    norvaso::shell::PluginRegistry::shared().registerClass(kClassName, [] { return create(); });
}

void NVNorvasoPlugin::send(const std::optional<PluginResult>& result, const std::string& callbackId) {
    if (auto* shell = commandDelegate()) {
        shell->sendPluginResult(result, callbackId);
    }
}

void NVNorvasoPlugin::registerActions() {
    auto noResultKept = [](std::string NVNorvasoPlugin::*field) {
        return [field](NVNorvasoPlugin& self, const Command& command) {
            self.*field = command.callbackId;
            self.send(PluginResult::make(PluginResult::kNoResult).kept(), command.callbackId);
        };
    };
    auto bind = [this](auto action) {
        return [this, action](const Command& command) { action(*this, command); };
    };
    registerAction("isDeviceSupported", [this](const Command& c) { isDeviceSupportedAction(c); });
    registerAction("requestAccess", [this](const Command& c) { requestAccess(c); });
    registerAction("openAppSettings", [this](const Command& c) {
        if (NVQuorvelFramework::shared().openApplicationSettings) {
            NVQuorvelFramework::shared().openApplicationSettings();
        }
        send(PluginResult::make(PluginResult::kOK), c.callbackId);
    });
    registerAction("getSDKBuildInformation", [this](const Command& c) {
        send(PluginResult::withText(PluginResult::kOK, NVQuorvelFramework::shared().buildInformationJSON()), c.callbackId);
    });
    registerAction("getSDKVersion", [this](const Command& c) {
        send(PluginResult::withText(PluginResult::kOK, NVQuorvelFramework::shared().sdkVersion()), c.callbackId);
    });
    registerAction("open", [this](const Command& c) { open(c); });
    registerAction("close", [this](const Command& c) { close(c); });
    registerAction("show", [this](const Command& c) { show(c); });
    registerAction("hide", [this](const Command& c) { hide(c); });
    registerAction("onResume", [this](const Command& c) { send(PluginResult::make(PluginResult::kNoResult), c.callbackId); });
    registerAction("onPause", [this](const Command& c) { send(PluginResult::make(PluginResult::kNoResult), c.callbackId); });
    registerAction("setBackButtonCallback", bind(noResultKept(&NVNorvasoPlugin::onBackButtonCallbackId)));
    registerAction("captureScreen", [this](const Command& c) { captureScreen(c); });
    registerAction("setLocation", [this](const Command& c) { setLocation(c); });
    registerAction("callJavascript", [this](const Command& c) { callJavascript(c); });
    registerAction("onUrlInvoke", bind(noResultKept(&NVNorvasoPlugin::urlInvokedCallbackId)));
    registerAction("onJSONObjectReceived", bind(noResultKept(&NVNorvasoPlugin::receivedJSONObjectCallbackId)));
    registerAction("showAlert", [this](const Command& c) { showAlert(c); });
    registerAction("setDeviceSensorsNeedCalibrationHandler",
                   bind(noResultKept(&NVNorvasoPlugin::deviceSensorsNeedCalibrationCallbackId)));
    registerAction("setDeviceSensorsFinishedCalibrationHandler",
                   bind(noResultKept(&NVNorvasoPlugin::deviceSensorsFinishedCalibrationCallbackId)));
    registerAction("setErrorHandler", bind(noResultKept(&NVNorvasoPlugin::errorHandlerCallbackId)));
}

void NVNorvasoPlugin::isDeviceSupportedAction(const Command& command) {
    isDeviceSupported = false;
    if (command.count() < 1 || !command.arguments[0].isArray()) {
        send(std::nullopt, command.callbackId);
        return;
    }
    const std::uint64_t features = requiredFeaturesFromArray(command.arguments[0]);
    std::optional<PlatformError> error;
    isDeviceSupported = NVQuorvelFramework::shared().isDeviceSupportedForRequiredFeatures(features, &error);
    if (isDeviceSupported) {
        send(PluginResult::withInt(PluginResult::kOK, 1), command.callbackId);
    } else if (error) {
        send(PluginResult::withText(PluginResult::kError, error->localizedDescription()), command.callbackId);
    } else {
        send(PluginResult::make(PluginResult::kError), command.callbackId);
    }
}

void NVNorvasoPlugin::requestAccess(const Command& command) {
    if (command.count() < 1 || !command.arguments[0].isArray()) {
        send(std::nullopt, command.callbackId);
        return;
    }
    accessRequestCallbackId = command.callbackId;
    if (!authorizationRequestManager) {
        authorizationRequestManager = std::make_shared<NVAuthorizationRequestManager>(permissionStore);
    }
    const auto interfaces = NVAuthorizationRequestManager::restrictedAppleiOSSDKAPIAuthorizationsForRequiredFeatures(
        static_cast<unsigned long>(requiredFeaturesFromArray(command.arguments[0])));
    auto self = shared_from_this();
    authorizationRequestManager->requestRestrictedAppleiOSSDKAPIAuthorization(
        interfaces, [self](bool success, const std::optional<PlatformError>& error) {
            if (success) {
                self->send(PluginResult::make(PluginResult::kOK), self->accessRequestCallbackId);
                return;
            }
            const auto [user, developer] = refusalTexts(error.value_or(PlatformError()));
            Json::Value texts(Json::objectValue);
            texts["userDescription"] = user;
            texts["developerDescription"] = developer;
            self->send(PluginResult::withDictionary(PluginResult::kError, texts), self->accessRequestCallbackId);
        });
    send(PluginResult::make(PluginResult::kNoResult).kept(), command.callbackId);
}

void NVNorvasoPlugin::open(const Command& command) {
    if (!isDeviceSupported || command.count() < 1 || !command.arguments[0].isObject()) {
        return;
    }
    const Json::Value dictionary = command.arguments[0];
    const Json::Value worldValue = dictionary[kNVNorvasoPlugin_ArgumentKeyQuorvelWorldURL];
    const std::uint64_t features = requiredFeaturesFromArray(dictionary[kNVNorvasoPlugin_ArgumentRequiredFeatures]);
    if (!arViewController) {
        arViewController = NVQuorvelViewController::initWithNibName();
        arViewController->modalPresentationStyle = 0;
        arViewController->modalTransitionStyle = 2;
        arViewController->quorvelDelegate = shared_from_this();
        // A new controller has a new view, which was never switched to injected locations.
        isUsingInjectedLocation = false;
    }
    auto controller = arViewController;
    controller->startSDKAfterAppResume = true;
    controller->quorvelView().setRequiredFeatures(features);
    // The presentation starts the view with the controller's stored settings (its appearance),
    // before the start below: the page's settings go there first, or the camera would run at
    // the defaults (640 x 480) whatever resolution the page asked for.
    NVQuorvelStartupConfiguration asked;
    readStartupConfigurationFrom(dictionary, &asked);
    NVQuorvelStartupConfiguration::transferQuorvelStartupConfiguration(&asked, *controller->startupConfiguration);
    if (auto root = viewController()) {
        root->presentViewController(controller, true, nullptr);
    }
    addNotificationObserver();

    const auto url = resolveWorldURL(worldValue);
    if (url) {
        controller->currentQuorvelWorldNavigation = controller->quorvelView().loadQuorvelWorldFromURL(url);
        loadQuorvelWorldCallbackId = command.callbackId;
        send(PluginResult::make(PluginResult::kNoResult).kept(), command.callbackId);
    } else {
        loadQuorvelWorldCallbackId.clear();
        send(PluginResult::withText(PluginResult::kError, fill(kUnableToDetermineURLFormat, describe(worldValue))),
             command.callbackId);
    }

    std::weak_ptr<NVNorvasoPlugin> weak = shared_from_this();
    auto strong = shared_from_this();
    controller->quorvelView().start(
        [weak, dictionary](NVQuorvelStartupConfiguration& configuration) {
            readStartupConfigurationFrom(dictionary, &configuration);
            if (auto self = weak.lock(); self && self->arViewController) {
                NVQuorvelStartupConfiguration::transferQuorvelStartupConfiguration(
                    &configuration, *self->arViewController->startupConfiguration);
            }
        },
        [strong](bool success, const std::optional<PlatformError>& error) {
            if (success || strong->errorHandlerCallbackId.empty() || !error) {
                return;
            }
            Json::Value answer(Json::objectValue);
            answer["code"] = static_cast<Json::Int64>(error->code());
            if (error->domain() == NVAuthorizationStatesErrorDomain && error->code() == NVAuthorizationStatesErrorCode) {
                answer["message"] = composeFailingAPIAuthorizationMessageFromError(*error);
            } else {
                answer["message"] = error->localizedDescription();
            }
            strong->send(PluginResult::withDictionary(PluginResult::kError, answer), strong->errorHandlerCallbackId);
        });
}

void NVNorvasoPlugin::close(const Command& command) {
    if (!arViewController) {
        send(PluginResult::make(PluginResult::kError), command.callbackId);
        return;
    }
    arViewController->quorvelView().stop();
    removeNotificationObserver();
    std::weak_ptr<NVNorvasoPlugin> weak = shared_from_this();
    auto completion = [weak] {
        if (auto self = weak.lock()) {
            self->arViewController.reset();
            self->isUsingInjectedLocation = false;
        }
    };
    if (auto root = viewController()) {
        root->dismissViewControllerAnimated(true, completion);
    } else {
        completion();
    }
    send(PluginResult::make(PluginResult::kOK), command.callbackId);
}

void NVNorvasoPlugin::show(const Command& command) {
    if (!arViewController) {
        norvaso::ios::consoleLog(kShowWithoutControllerText);
        send(PluginResult::withText(PluginResult::kInvalidAction, kShowWithoutControllerText), command.callbackId);
        return;
    }
    arViewController->startSDKAfterAppResume = true;
    if (auto root = viewController()) {
        root->presentViewController(arViewController, true, nullptr);
    }
    send(PluginResult::make(PluginResult::kOK), command.callbackId);
}

void NVNorvasoPlugin::hide(const Command& command) {
    if (!arViewController) {
        send(PluginResult::make(PluginResult::kError), command.callbackId);
        return;
    }
    arViewController->startSDKAfterAppResume = false;
    if (auto root = viewController()) {
        root->dismissViewControllerAnimated(true, nullptr);
    }
    send(PluginResult::make(PluginResult::kOK), command.callbackId);
}

void NVNorvasoPlugin::captureScreen(const Command& command) {
    if (arViewController && arViewController->quorvelView().isRunning() && command.count() == 2) {
        screenshotCallbackId = command.callbackId;
        const long captureMode = boolValue(command.arguments[0]) ? 1 : 0;
        long saveMode = 1;
        Json::Value context;
        if (command.arguments[1].isString()) {
            saveMode = 2;
            context = Json::Value(Json::objectValue);
            context[kNVScreenshotBundleDirectoryKey] = command.arguments[1].asString();
        }
        arViewController->quorvelView().captureScreen(captureMode, saveMode, 3, context);
    }
    send(PluginResult::make(PluginResult::kNoResult).kept(), command.callbackId);
}

void NVNorvasoPlugin::setLocation(const Command& command) {
    if (!arViewController || command.count() != 4) {
        send(PluginResult::make(PluginResult::kError), command.callbackId);
        return;
    }
    double values[4];
    for (Json::ArrayIndex i = 0; i < 4; ++i) {
        const auto reading = locationReading(command.arguments[i]);
        if (!reading) {
            send(PluginResult::make(PluginResult::kError), command.callbackId);
            return;
        }
        values[i] = static_cast<double>(*reading);
    }
    if (!isUsingInjectedLocation) {
        arViewController->quorvelView().setUseInjectedLocation(true);
        isUsingInjectedLocation = true;
    }
    arViewController->quorvelView().injectLocation(values[0], values[1], values[2], values[3]);
    send(PluginResult::make(PluginResult::kOK), command.callbackId);
}

void NVNorvasoPlugin::callJavascript(const Command& command) {
    if (command.count() != 1 || !command.arguments[0].isString()) {
        send(PluginResult::withText(PluginResult::kInvalidAction, kNoJavaScriptText), command.callbackId);
        return;
    }
    const std::string script = command.arguments[0].asString();
    if (arViewController) {
        arViewController->quorvelView().callJavaScript(script);
    }
    send(PluginResult::make(PluginResult::kOK), command.callbackId);
}

void NVNorvasoPlugin::showAlert(const Command& command) {
    const std::string message = describe(command.count() > 0 ? command.arguments[0] : Json::Value());
    if (arViewController) {
        norvaso::ios::consoleLog("Alert: " + message);
        NVAlertLog::record(message);
    }
    send(PluginResult::make(PluginResult::kNoResult), command.callbackId);
}

void NVNorvasoPlugin::addNotificationObserver() {
    if (!arViewController) {
        return;
    }
    const void* object = arViewController.get();
    if (object == observedController_) {
        return;
    }
    removeNotificationObserver();
    observedController_ = object;
    std::weak_ptr<NVNorvasoPlugin> weak = shared_from_this();
    auto& center = NotificationCenter::defaultCenter();
    const std::pair<const char*, void (NVNorvasoPlugin::*)(const Notification&)> handlers[] = {
        {NVQuorvelDidLoadWorldNotification, &NVNorvasoPlugin::didLoadWorld},
        {NVQuorvelDidFailToLoadWorldNotification, &NVNorvasoPlugin::didFailToLoadWorld},
        {NVQuorvelInvokedURLNotification, &NVNorvasoPlugin::invokedURL},
        {NVQuorvelReceivedJSONObjectNotification, &NVNorvasoPlugin::receivedJSONObject},
        {NVQuorvelDidCaptureScreenNotification, &NVNorvasoPlugin::didCaptureScreen},
        {NVQuorvelDidFailToCaptureScreenNotification, &NVNorvasoPlugin::didFailToCaptureScreen},
        {NVQuorvelNeedsDeviceSensorCalibration, &NVNorvasoPlugin::needsCalibration},
        {NVQuorvelFinishedDeviceSensorCalibration, &NVNorvasoPlugin::finishedCalibration},
        {NVQuorvelDebugDelegateNotification, &NVNorvasoPlugin::debugMessage}};
    for (const auto& [name, handler] : handlers) {
        auto method = handler;
        observers_.push_back(center.addObserver(name, object, nullptr, [weak, method](const Notification& n) {
            if (auto self = weak.lock()) {
                ((*self).*method)(n);
            }
        }));
    }
}

void NVNorvasoPlugin::removeNotificationObserver() {
    for (const auto& token : observers_) {
        NotificationCenter::defaultCenter().removeObserver(token);
    }
    observers_.clear();
    observedController_ = nullptr;
}

void NVNorvasoPlugin::quorvelViewControllerWillDisappear(NVQuorvelViewController&) {
    send(PluginResult::make(PluginResult::kOK).kept(), onBackButtonCallbackId);
}

void NVNorvasoPlugin::didLoadWorld(const Notification& notification) {
    const Json::Value& url = notification.userInfo[NVQuorvelNotificationURLKey];
    send(PluginResult::withText(PluginResult::kOK, url.isString() ? url.asString() : std::string()),
         loadQuorvelWorldCallbackId);
}

void NVNorvasoPlugin::didFailToLoadWorld(const Notification& notification) {
    const PlatformError error = NVErrorFromJSON(notification.userInfo[NVQuorvelNotificationErrorKey]);
    send(PluginResult::withText(PluginResult::kError, error.localizedDescription()), loadQuorvelWorldCallbackId);
}

void NVNorvasoPlugin::invokedURL(const Notification& notification) {
    const Json::Value& url = notification.userInfo[NVQuorvelNotificationURLKey];
    if (url.isString() && !urlInvokedCallbackId.empty()) {
        send(PluginResult::withText(PluginResult::kOK, url.asString()).kept(), urlInvokedCallbackId);
    } else {
        send(PluginResult::make(PluginResult::kError), urlInvokedCallbackId);
    }
}

void NVNorvasoPlugin::receivedJSONObject(const Notification& notification) {
    if (!receivedJSONObjectCallbackId.empty()) {
        const Json::Value& object = notification.userInfo[NVQuorvelNotificationJSONObjectKey];
        send(PluginResult::withDictionary(PluginResult::kOK, object.isObject() ? object : Json::Value(Json::objectValue))
                 .kept(),
             receivedJSONObjectCallbackId);
    } else {
        send(PluginResult::make(PluginResult::kError), receivedJSONObjectCallbackId);
    }
}

void NVNorvasoPlugin::didCaptureScreen(const Notification& notification) {
    if (screenshotCallbackId.empty()) {
        send(std::nullopt, screenshotCallbackId);
        return;
    }
    const Json::Value& context = notification.userInfo[NVQuorvelNotificationContextKey];
    // A picture the photo library refused is no success, whatever report carried the refusal.
    if (context.isObject() && context.isMember(kNVScreenshotSaveErrorKey) && !context[kNVScreenshotSaveErrorKey].isNull()) {
        const Json::Value& failure = context[kNVScreenshotSaveErrorKey];
        const std::string text = failure.isString() ? failure.asString() : NVErrorFromJSON(failure).localizedDescription();
        send(PluginResult::withText(PluginResult::kError, text).kept(), screenshotCallbackId);
        return;
    }
    const bool toFile = context.isObject() && context[kNVScreenshotSaveModeKey].isIntegral() &&
                        context[kNVScreenshotSaveModeKey].asInt64() == 2;
    if (toFile) {
        const Json::Value& path = context[kNVScreenshotBundleDirectoryKey];
        send(PluginResult::withText(PluginResult::kOK, path.isString() ? path.asString() : std::string()).kept(),
             screenshotCallbackId);
    } else {
        send(PluginResult::withText(PluginResult::kOK, kScreenshotAddedText).kept(), screenshotCallbackId);
    }
}

void NVNorvasoPlugin::didFailToCaptureScreen(const Notification& notification) {
    if (screenshotCallbackId.empty()) {
        send(std::nullopt, screenshotCallbackId);
        return;
    }
    const PlatformError error = NVErrorFromJSON(notification.userInfo[NVQuorvelNotificationErrorKey]);
    send(PluginResult::withText(PluginResult::kError, error.localizedDescription()).kept(), screenshotCallbackId);
}

void NVNorvasoPlugin::needsCalibration(const Notification&) {
    if (!deviceSensorsNeedCalibrationCallbackId.empty()) {
        send(PluginResult::make(PluginResult::kOK), deviceSensorsNeedCalibrationCallbackId);
    }
}

void NVNorvasoPlugin::finishedCalibration(const Notification&) {
    if (!deviceSensorsFinishedCalibrationCallbackId.empty()) {
        send(PluginResult::make(PluginResult::kOK), deviceSensorsFinishedCalibrationCallbackId);
    }
}

void NVNorvasoPlugin::debugMessage(const Notification& notification) {
    if (errorHandlerCallbackId.empty()) {
        return;
    }
    const PlatformError error = NVErrorFromJSON(notification.userInfo[NVQuorvelDebugDelegateMessageKey]);
    Json::Value answer(Json::objectValue);
    answer["code"] = static_cast<Json::Int64>(error.code());
    answer["message"] = error.localizedDescription();
    send(PluginResult::withDictionary(PluginResult::kError, answer), errorHandlerCallbackId);
}
