// Any JSON argument arrays for each action of the AR plug-in, through the fake shell and a view
// that only records: every call is answered as the plug-in answers bad arguments (an error, an
// invalid action or an absent result) or not at all, and nothing crashes.
#include <json/reader.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/norvaso_plugin.h"
#include "platform/shims/authorization/permission_store.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/shell/shell.h"

namespace {

class QuietView : public NVQuorvelViewPort {
  public:
    void start(const ConfigurationHandler& handler, Completion completion) override {
        NVQuorvelStartupConfiguration fresh;
        if (handler) handler(fresh);
        running = true;
        if (completion) completion(true, std::nullopt);
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    void setRequiredFeatures(std::uint64_t) override {}
    std::uint64_t requiredFeatures() const override { return 0; }
    std::shared_ptr<NVNavigation> loadQuorvelWorldFromURL(const std::optional<std::string>& url) override {
        return std::make_shared<NVNavigation>(url);
    }
    void callJavaScript(const std::string&) override {}
    void setUseInjectedLocation(bool) override {}
    void injectLocation(double, double, double, double) override {}
    void captureScreen(long, long, unsigned long, const Json::Value&) override {}
    void setShouldRotate(bool, long) override {}
    void setEvents(std::weak_ptr<NVQuorvelViewEvents>) override {}
    bool running = false;
};

const char* const kActions[] = {"isDeviceSupported", "requestAccess", "openAppSettings", "getSDKBuildInformation",
                                "getSDKVersion", "open", "close", "show", "hide", "onResume", "onPause",
                                "setBackButtonCallback", "captureScreen", "setLocation", "callJavascript",
                                "onUrlInvoke", "onJSONObjectReceived", "showAlert",
                                "setDeviceSensorsNeedCalibrationHandler",
                                "setDeviceSensorsFinishedCalibrationHandler", "setErrorHandler"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = [] {
        auto& framework = NVQuorvelFramework::shared();
        framework.makeView = [](norvaso::quartzcore::CGRect) { return std::make_shared<QuietView>(); };
        framework.isDeviceSupportedForRequiredFeatures = [](std::uint64_t, std::optional<norvaso::foundation::PlatformError>*) {
            return true;
        };
        framework.sdkVersion = [] { return std::string("0"); };
        framework.buildInformationJSON = [] { return std::string("{}"); };
        framework.openApplicationSettings = [] {};
        auto store = std::make_shared<norvaso::authorization::PermissionStore>();
        for (auto permission : {norvaso::authorization::Permission::Camera, norvaso::authorization::Permission::Location,
                                norvaso::authorization::Permission::Photos}) {
            store->setStatus(permission, norvaso::authorization::kAuthorized);
        }
        norvaso::authorization::PermissionStore::setShared(store);
        return true;
    }();
    (void)prepared;
    if (size < 1) return 0;
    const std::string action = kActions[data[0] % (sizeof kActions / sizeof kActions[0])];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = 64;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value arguments;
    if (!reader->parse(text.data(), text.data() + text.size(), &arguments, nullptr)) return 0;

    norvaso::shell::FakeShell shell;
    shell.setRootViewController(std::make_shared<norvaso::shell::WebViewController>());
    auto plugin = NVNorvasoPlugin::create();
    shell.registerPlugin("NorvasoPlugin", plugin);
    // Open first, so the actions that need a controller see one.
    Json::Value open(Json::arrayValue);
    open.append(Json::Value(Json::objectValue));
    plugin->isDeviceSupported = true;
    shell.exec("open", "NorvasoPlugin", "open", open);
    shell.exec("fuzz", "NorvasoPlugin", action, arguments);
    shell.exec("fuzz2", "NorvasoPlugin", action, arguments);
    for (const auto& sent : shell.sent()) {
        if (sent.result && sent.result->status != 0 && sent.result->status != 1 && sent.result->status != 7 &&
            sent.result->status != 9) {
            __builtin_trap();
        }
    }
    shell.exec("close", "NorvasoPlugin", "close", Json::Value(Json::arrayValue));
    norvaso::dispatch::drainMainQueue();
    return 0;
}
