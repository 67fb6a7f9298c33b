#include <gtest/gtest.h>
#include <json/reader.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/app_delegate.h"
#include "app/host_options.h"
#include "app/norvaso_plugin.h"
#include "app/quorvel_view_controller.h"
#include "platform/ios/base/console.h"
#include "platform/shims/authorization/permission_store.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/foundation/url.h"
#include "platform/shims/shell/web_shell.h"
#include "platform/shims/uikit/uikit.h"
#include "platform/shims/webview/fake_web_view.h"

using norvaso::foundation::PlatformError;
using norvaso::shell::FakeShell;
using norvaso::shell::PluginResult;

namespace {

// An AR view that records what it is asked to do.
class RecordingView : public NVQuorvelViewPort {
  public:
    void start(const ConfigurationHandler& handler, Completion completion) override {
        NVQuorvelStartupConfiguration fresh;
        if (handler) handler(fresh);
        lastStartConfiguration = fresh;
        ++startRequests;
        if (running) return;
        if (refuseStart) {
            if (completion) completion(false, refuseStart);
            return;
        }
        running = true;
        ++starts;
        if (completion) completion(true, std::nullopt);
    }
    void stop() override {
        if (running) ++stops;
        running = false;
    }
    bool isRunning() const override { return running; }
    void setRequiredFeatures(std::uint64_t f) override { features = f; }
    std::uint64_t requiredFeatures() const override { return features; }
    std::shared_ptr<NVNavigation> loadQuorvelWorldFromURL(const std::optional<std::string>& url) override {
        loads.push_back(url);
        return std::make_shared<NVNavigation>(url);
    }
    void callJavaScript(const std::string& script) override { scripts.push_back(script); }
    void setUseInjectedLocation(bool use) override { useInjected.push_back(use); }
    void injectLocation(double a, double b, double c, double d) override { injected.push_back({a, b, c, d}); }
    void captureScreen(long captureMode, long saveMode, unsigned long options, const Json::Value& context) override {
        captures.push_back({captureMode, saveMode, static_cast<long>(options), context});
    }
    void setShouldRotate(bool, long) override {}
    void setEvents(std::weak_ptr<NVQuorvelViewEvents> e) override { events = e; }

    struct Capture {
        long captureMode, saveMode, options;
        Json::Value context;
    };
    bool running = false;
    std::optional<PlatformError> refuseStart;
    int startRequests = 0, starts = 0, stops = 0;
    std::uint64_t features = 0;
    NVQuorvelStartupConfiguration lastStartConfiguration;
    std::vector<std::optional<std::string>> loads;
    std::vector<std::string> scripts;
    std::vector<bool> useInjected;
    std::vector<std::vector<double>> injected;
    std::vector<Capture> captures;
    std::weak_ptr<NVQuorvelViewEvents> events;
};

class Fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        saved = NVQuorvelFramework::shared();
        auto& framework = NVQuorvelFramework::shared();
        framework.makeView = [this](norvaso::quartzcore::CGRect) {
            views.push_back(std::make_shared<RecordingView>());
            return views.back();
        };
        framework.isDeviceSupportedForRequiredFeatures = [this](std::uint64_t f, std::optional<PlatformError>* error) {
            askedFeatures = f;
            if (!supported && error != nullptr && supportError) *error = supportError;
            return supported;
        };
        framework.sdkVersion = [] { return std::string("9.9.9"); };
        framework.buildInformationJSON = [] { return std::string(R"({"buildNumber":"1"})"); };
        framework.openApplicationSettings = [this] { ++settingsOpened; };
        norvaso::ios::setConsoleSink([this](const std::string& line) { console.push_back(line); });

        bundleRoot = std::filesystem::temp_directory_path() / ("app_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(bundleRoot / "www" / "world");
        std::ofstream(bundleRoot / "www" / "world" / "index.html") << "<html></html>";
        std::ofstream(bundleRoot / "index.html") << "top";
        std::ofstream(bundleRoot / "index") << "no extension";
        std::ofstream(bundleRoot.parent_path() / ("outside_" + std::to_string(::getpid()) + ".html")) << "outside";
        setBundle(Json::Value(Json::objectValue));

        shell.setRootViewController(std::make_shared<MainViewController>());
        plugin = NVNorvasoPlugin::create();
        plugin->permissionStore = std::make_shared<norvaso::authorization::PermissionStore>();
        shell.registerPlugin("NorvasoPlugin", plugin);
    }
    void TearDown() override {
        plugin.reset();
        norvaso::dispatch::drainMainQueue();
        NVQuorvelFramework::shared() = saved;
        NVNorvasoPlugin::setMainBundle(std::nullopt);
        norvaso::ios::setConsoleSink(nullptr);
        std::filesystem::remove_all(bundleRoot);
        std::filesystem::remove(bundleRoot.parent_path() / ("outside_" + std::to_string(::getpid()) + ".html"));
    }
    void setBundle(const Json::Value& info) {
        std::ofstream(bundleRoot / "Info.json") << info.toStyledString();
        NVNorvasoPlugin::setMainBundle(norvaso::foundation::Bundle::bundleWithPath(bundleRoot.string()).value);
    }
    std::string fileURL(const std::string& relative) const {
        return norvaso::foundation::Url::fileURLWithPath(
                   std::filesystem::canonical(bundleRoot / relative).string())->absoluteString();
    }

    // Runs an action; answers the results sent to its callback id during the call.
    std::vector<std::optional<PluginResult>> call(const std::string& action, Json::Value args = Json::Value(Json::arrayValue),
                                                  const std::string& id = "") {
        const std::string callbackId = id.empty() ? action + std::to_string(++calls) : id;
        shell.exec(callbackId, "NorvasoPlugin", action, args);
        return shell.resultsFor(callbackId);
    }
    static Json::Value array(std::initializer_list<Json::Value> values) {
        Json::Value out(Json::arrayValue);
        for (const auto& v : values) out.append(v);
        return out;
    }
    Json::Value openArgs(const Json::Value& world) {
        Json::Value dictionary(Json::objectValue);
        if (!world.isNull()) dictionary[kNVNorvasoPlugin_ArgumentKeyQuorvelWorldURL] = world;
        dictionary[kNVNorvasoPlugin_ArgumentRequiredFeatures] = array({"image_tracking", "geo"});
        return array({dictionary});
    }
    void supportAndOpen(const Json::Value& world = "www/world/index.html", const std::string& id = "open") {
        call("isDeviceSupported", array({array({"image_tracking"})}));
        call("open", openArgs(world), id);
    }
    RecordingView& view() { return *views.back(); }
    NVQuorvelViewController& controller() { return *plugin->arViewController; }

    NVQuorvelFramework saved;
    FakeShell shell;
    std::shared_ptr<NVNorvasoPlugin> plugin;
    std::vector<std::shared_ptr<RecordingView>> views;
    bool supported = true;
    std::optional<PlatformError> supportError;
    std::uint64_t askedFeatures = 0;
    int settingsOpened = 0;
    int calls = 0;
    std::vector<std::string> console;
    std::filesystem::path bundleRoot;
};

void expectResult(const std::optional<PluginResult>& result, int status, const Json::Value& message, bool kept) {
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->status, status);
    EXPECT_EQ(result->message, message);
    EXPECT_EQ(result->keepCallback, kept);
}

PlatformError describedError(const std::string& domain, long code, const std::string& text) {
    Json::Value info(Json::objectValue);
    info[PlatformError::kLocalizedDescriptionKey] = text;
    return PlatformError(domain, code, info);
}

// ---- start-up ----

TEST_F(Fixture, LaunchSetsTheRootControllerBeforeTheShellLaunchesAndLoadsTheStartPage) {
    struct Probe : norvaso::shell::Plugin {
        void pluginInitialize() override { rootAtRegistration = viewController(); }
        std::shared_ptr<norvaso::shell::WebViewController> rootAtRegistration;
    };
    std::shared_ptr<Probe> probe;
    norvaso::shell::PluginRegistry::shared().registerClass("ProbePlugin", [&] { return probe = std::make_shared<Probe>(); });
    auto page = std::make_shared<norvaso::webview::FakeWebView>();
    norvaso::shell::ShellConfiguration configuration;
    configuration.plugins["Probe"] = "ProbePlugin";
    norvaso::shell::WebShell web(page, (bundleRoot / "www").string(), configuration);
    AppDelegate delegate;
    EXPECT_TRUE(delegate.didFinishLaunchingWithOptions(web, Json::Value()));
    ASSERT_TRUE(probe);
    ASSERT_TRUE(std::dynamic_pointer_cast<MainViewController>(probe->rootAtRegistration));
    EXPECT_EQ(probe->rootAtRegistration, web.rootViewController());
    EXPECT_EQ(web.rootViewController()->launchView().alpha, 1.0);
    ASSERT_EQ(page->loadedRequests().size(), 1u);
    EXPECT_EQ(page->loadedRequests()[0].url, "cellomar-app://app/index.html");
    page->finishLoad(web.startPageLoadId(), "cellomar-app://app/index.html");
    EXPECT_TRUE(web.startPageLoaded());
}

// ---- actions ----

TEST_F(Fixture, ActionsWithoutAControllerAnswerAsTheTableSays) {
    struct Case {
        const char* action;
        Json::Value args;
        std::optional<int> status;  // none: an absent result
        Json::Value message;
        bool kept;
    };
    const Json::Value none;
    const std::vector<Case> cases = {
        {"isDeviceSupported", array({}), std::nullopt, none, false},
        {"isDeviceSupported", array({"geo"}), std::nullopt, none, false},
        {"requestAccess", array({}), std::nullopt, none, false},
        {"requestAccess", array({Json::Value(Json::objectValue)}), std::nullopt, none, false},
        {"openAppSettings", array({}), 1, none, false},
        {"getSDKVersion", array({}), 1, "9.9.9", false},
        {"getSDKBuildInformation", array({}), 1, R"({"buildNumber":"1"})", false},
        {"close", array({}), 9, none, false},
        {"hide", array({}), 9, none, false},
        {"show", array({}), 7, NVNorvasoPlugin::kShowWithoutControllerText, false},
        {"onResume", array({}), 0, none, false},
        {"onPause", array({}), 0, none, false},
        {"setBackButtonCallback", array({}), 0, none, true},
        {"onUrlInvoke", array({}), 0, none, true},
        {"onJSONObjectReceived", array({}), 0, none, true},
        {"setDeviceSensorsNeedCalibrationHandler", array({}), 0, none, true},
        {"setDeviceSensorsFinishedCalibrationHandler", array({}), 0, none, true},
        {"setErrorHandler", array({}), 0, none, true},
        {"captureScreen", array({true, "a.png"}), 0, none, true},
        {"setLocation", array({1, 2, 3, 4}), 9, none, false},
        {"callJavascript", array({"a", "b"}), 7, NVNorvasoPlugin::kNoJavaScriptText, false},
        {"callJavascript", array({}), 7, NVNorvasoPlugin::kNoJavaScriptText, false},
        {"callJavascript", array({"AR.x()"}), 1, none, false},
        {"showAlert", array({"hello"}), 0, none, false},
        {"noSuchAction", array({}), 7, none, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.args.toStyledString());
        const auto results = call(c.action, c.args);
        ASSERT_EQ(results.size(), 1u);
        if (!c.status) {
            EXPECT_FALSE(results[0].has_value());
        } else {
            expectResult(results[0], *c.status, c.message, c.kept);
        }
    }
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_TRUE(views.empty());
    EXPECT_NE(std::find(console.begin(), console.end(), NVNorvasoPlugin::kShowWithoutControllerText), console.end());
}

TEST_F(Fixture, IsDeviceSupportedAnswersAndGatesOpen) {
    supported = false;
    supportError = describedError("com.norvaso.quorvel.PublicAPIUsage", 980, "Geo is not supported");
    expectResult(call("isDeviceSupported", array({array({"geo", "image_tracking"})}))[0], 9, "Geo is not supported", false);
    EXPECT_EQ(askedFeatures, 0x41u);
    EXPECT_TRUE(call("open", openArgs("www/world/index.html")).empty());  // blocked: nothing answered
    EXPECT_TRUE(views.empty());
    supportError.reset();
    expectResult(call("isDeviceSupported", array({array({})}))[0], 9, Json::Value(), false);
    supported = true;
    expectResult(call("isDeviceSupported", array({array({})}))[0], 1, 1, false);
    EXPECT_TRUE(call("open", array({"not a dictionary"})).empty());
    EXPECT_TRUE(call("open", array({})).empty());
    EXPECT_TRUE(views.empty());
    call("isDeviceSupported", array({}));  // a malformed check blocks open again
    EXPECT_TRUE(call("open", openArgs("www/world/index.html")).empty());
}

TEST_F(Fixture, OpenResolvesTheWorldInItsForms) {
    struct Case {
        Json::Value value;
        std::optional<std::string> url;  // none: the error text
    };
    const std::vector<Case> cases = {
        {"www/world/index.html", fileURL("www/world/index.html")},
        {"https://example.com/world/index.html?x=1", "https://example.com/world/index.html?x=1"},
        {"nothing/here.html", std::nullopt},
        {Json::Value(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStyledString());
        plugin->arViewController.reset();
        views.clear();
        shell.clear();
        supportAndOpen(c.value, "open");
        const auto results = shell.resultsFor("open");
        ASSERT_EQ(results.size(), 1u);
        ASSERT_EQ(views.size(), 1u);
        // Presented and started in every case.
        EXPECT_EQ(shell.rootViewController()->presentedViewController(), plugin->arViewController);
        EXPECT_TRUE(view().running);
        EXPECT_EQ(view().features, 0x41u);
        if (c.url) {
            expectResult(results[0], 0, Json::Value(), true);
            EXPECT_EQ(view().loads, std::vector<std::optional<std::string>>{c.url});
            EXPECT_EQ(plugin->loadQuorvelWorldCallbackId, "open");
        } else {
            const std::string shown = c.value.isNull() ? "(null)" : c.value.asString();
            expectResult(results[0], 9, "Unable to determine the url to load: " + shown, false);
            EXPECT_TRUE(view().loads.empty());
            EXPECT_EQ(plugin->loadQuorvelWorldCallbackId, "");
        }
        shell.rootViewController()->dismissViewControllerAnimated(false, nullptr);
    }
}

TEST_F(Fixture, OpenAppliesThePageSettingsToTheStoredConfiguration) {
    call("isDeviceSupported", array({array({"image_tracking"})}));
    Json::Value args = openArgs("www/world/index.html");
    args[0][kNVNorvasoPlugin_ArgumentFeatureConfiguration]["camera_position"] = "front";
    args[0][kNVNorvasoPlugin_ArgumentFeatureConfiguration]["camera_resolution"] = "auto";
    call("open", args);
    EXPECT_EQ(controller().startupConfiguration->captureDevicePosition(), 2);
    EXPECT_EQ(controller().startupConfiguration->captureDeviceResolution(), 4u);
    // A later start of the controller's own carries the stored settings.
    view().stop();
    norvaso::uikit::UIApplication::sharedApplication().becomeActive();
    EXPECT_EQ(view().lastStartConfiguration.captureDevicePosition(), 2);
}

TEST_F(Fixture, ASecondOpenReusesTheControllerAndAnswersEachEventOnce) {
    supportAndOpen();
    const auto first = plugin->arViewController;
    expectResult(call("hide")[0], 1, Json::Value(), false);
    EXPECT_FALSE(first->startSDKAfterAppResume);
    EXPECT_EQ(view().stops, 1);  // the controller stops its view when it disappears
    supportAndOpen("www/world/index.html", "open2");
    EXPECT_EQ(plugin->arViewController, first);
    EXPECT_EQ(views.size(), 1u);
    EXPECT_TRUE(first->startSDKAfterAppResume);
    auto navigation = std::make_shared<NVNavigation>(std::optional<std::string>("file:///w"));
    navigation->setFinalURL("file:///w");
    shell.clear();
    first->didFinishLoadQuorvelWorldNavigation(navigation);
    ASSERT_EQ(shell.sent().size(), 1u);
    EXPECT_EQ(shell.sent()[0].callbackId, "open2");
    expectResult(shell.sent()[0].result, 1, "file:///w", false);
}

TEST_F(Fixture, CloseTwiceAndShowAfterHide) {
    supportAndOpen();
    expectResult(call("hide")[0], 1, Json::Value(), false);
    EXPECT_EQ(shell.rootViewController()->presentedViewController(), nullptr);
    expectResult(call("show")[0], 1, Json::Value(), false);
    EXPECT_EQ(shell.rootViewController()->presentedViewController(), plugin->arViewController);
    EXPECT_TRUE(view().running);
    expectResult(call("close")[0], 1, Json::Value(), false);
    EXPECT_FALSE(view().running);
    EXPECT_EQ(plugin->arViewController, nullptr);
    expectResult(call("close")[0], 9, Json::Value(), false);
    // The observers went with the controller.
    shell.clear();
    views.back()->events.lock();  // the controller is gone with the plug-in's reference
    EXPECT_TRUE(views.back()->events.expired());
}

TEST_F(Fixture, CaptureScreenCases) {
    call("setErrorHandler");
    call("captureScreen", array({true}), "early");  // no view yet: nothing is stored
    supportAndOpen();
    call("captureScreen", array({false, Json::Value()}), "library");
    ASSERT_EQ(view().captures.size(), 1u);
    EXPECT_EQ(view().captures[0].captureMode, 0);
    EXPECT_EQ(view().captures[0].saveMode, 1);
    EXPECT_EQ(view().captures[0].options, 3);
    EXPECT_TRUE(view().captures[0].context.isNull());
    call("captureScreen", array({true}), "one-argument");  // no capture; the former id stays
    EXPECT_EQ(view().captures.size(), 1u);
    EXPECT_EQ(plugin->screenshotCallbackId, "library");
    Json::Value saved(Json::objectValue);
    saved[kNVScreenshotSaveModeKey] = 1;
    controller().didCaptureScreenWithContext(saved);
    expectResult(shell.resultsFor("library").back(), 1, NVNorvasoPlugin::kScreenshotAddedText, true);

    // The library refused the picture inside a success report: that is an error.
    Json::Value refused = saved;
    refused[kNVScreenshotSaveErrorKey] = NVErrorToJSON(describedError("com.norvaso.platform.photos", 2, "disk full"));
    controller().didCaptureScreenWithContext(refused);
    expectResult(shell.resultsFor("library").back(), 9, "disk full", true);

    call("captureScreen", array({"yes", "shots/a.png"}), "file");
    ASSERT_EQ(view().captures.size(), 2u);
    EXPECT_EQ(view().captures[1].captureMode, 1);
    EXPECT_EQ(view().captures[1].saveMode, 2);
    EXPECT_EQ(view().captures[1].context[kNVScreenshotBundleDirectoryKey].asString(), "shots/a.png");
    Json::Value written(Json::objectValue);
    written[kNVScreenshotSaveModeKey] = 2;
    written[kNVScreenshotBundleDirectoryKey] = "/home/u/Documents/shots/a.png";
    controller().didCaptureScreenWithContext(written);
    expectResult(shell.resultsFor("file").back(), 1, "/home/u/Documents/shots/a.png", true);
    controller().didFailCaptureScreenWithError(describedError("NVScreenCaptureError", 111, "no picture"));
    expectResult(shell.resultsFor("file").back(), 9, "no picture", true);
    EXPECT_TRUE(shell.resultsFor("early").size() == 1 && !shell.resultsFor("early")[0]->keepCallback == false);
}

TEST_F(Fixture, SetLocationReadsTextsAndFollowsTheController) {
    supportAndOpen();
    expectResult(call("setLocation", array({"48.137154", "11.576124", "520", "5"}))[0], 1, Json::Value(), false);
    expectResult(call("setLocation", array({48.2, 11.6, 500, 10}))[0], 1, Json::Value(), false);
    EXPECT_EQ(view().useInjected, std::vector<bool>{true});
    ASSERT_EQ(view().injected.size(), 2u);
    EXPECT_EQ(view().injected[0][0], static_cast<double>(48.137154f));  // single precision
    EXPECT_EQ(view().injected[0][2], 520.0);
    expectResult(call("setLocation", array({1, 2, 3}))[0], 9, Json::Value(), false);
    expectResult(call("setLocation", array({1, 2, 3, Json::Value()}))[0], 9, Json::Value(), false);

    // A new controller has a new view, which the next setLocation switches.
    call("close");
    supportAndOpen();
    ASSERT_EQ(views.size(), 2u);
    call("setLocation", array({1, 2, 3, 4}));
    EXPECT_EQ(views[1]->useInjected, std::vector<bool>{true});
}

TEST_F(Fixture, CallJavascriptEvaluatesOnlyOneScript) {
    supportAndOpen();
    expectResult(call("callJavascript", array({"World.go()"}))[0], 1, Json::Value(), false);
    expectResult(call("callJavascript", array({"a", "b"}))[0], 7, NVNorvasoPlugin::kNoJavaScriptText, false);
    EXPECT_EQ(view().scripts, std::vector<std::string>{"World.go()"});
}

TEST_F(Fixture, RequestAccessTwiceReusesTheManagerAndTheOutcomeComesFirstWhenDecided) {
    using norvaso::authorization::Permission;
    plugin->permissionStore->setStatus(Permission::Camera, norvaso::authorization::kAuthorized);
    plugin->permissionStore->setStatus(Permission::Location, norvaso::authorization::kDenied);
    call("requestAccess", array({array({"image_tracking"})}), "first");
    const auto manager = plugin->authorizationRequestManager;
    ASSERT_TRUE(manager);
    // Decided already: the outcome reaches the id inside the call, before the action's answer.
    ASSERT_EQ(shell.resultsFor("first").size(), 2u);
    expectResult(shell.resultsFor("first")[0], 1, Json::Value(), false);
    expectResult(shell.resultsFor("first")[1], 0, Json::Value(), true);

    call("requestAccess", array({array({"geo"})}), "second");
    EXPECT_EQ(plugin->authorizationRequestManager, manager);
    const auto second = shell.resultsFor("second");
    ASSERT_EQ(second.size(), 2u);
    ASSERT_TRUE(second[0]);
    EXPECT_EQ(second[0]->status, 9);
    EXPECT_EQ(second[0]->message["userDescription"].asString(),
              "In order to use the Norvaso SDK, please grant access to the following:\n* GPS");
    EXPECT_EQ(second[0]->message["developerDescription"].asString().rfind(
                  "The following authorization states do not meet the requirements:\n", 0),
              0u);
    EXPECT_EQ(shell.resultsFor("first").size(), 2u);
}

TEST_F(Fixture, RefusalTextsListTheServicesInSortedKeyOrder) {
    Json::Value info(Json::objectValue);
    info[kNVUnauthorizedAppleiOSSDKAPIsKey]["PHAuthorizationStatus"] = 2;
    info[kNVUnauthorizedAppleiOSSDKAPIsKey]["CLAuthorizationStatus"] = 2;
    info[kNVUnauthorizedAppleiOSSDKAPIsKey]["AVAuthorizationStatus"] = 0;
    const auto [user, developer] = NVNorvasoPlugin::refusalTexts(PlatformError(NVAuthorizationStatesErrorDomain, 960, info));
    EXPECT_EQ(user, "In order to use the Norvaso SDK, please grant access to the following:\n* Camera\n* GPS\n* Camera Roll");
    EXPECT_LT(developer.find("\nAVAuthorizationStatus = "), developer.find("\nCLAuthorizationStatus = "));
    EXPECT_LT(developer.find("\nCLAuthorizationStatus = "), developer.find("\nPHAuthorizationStatus = "));
}

// ---- page arguments ----

TEST(PageArguments, FeatureMasks) {
    auto arr = [](std::initializer_list<Json::Value> v) {
        Json::Value out(Json::arrayValue);
        for (const auto& x : v) out.append(x);
        return out;
    };
    EXPECT_EQ(NVNorvasoPlugin::requiredFeaturesFromArray(arr({"geo", "image_tracking"})), 0x41u);
    EXPECT_EQ(NVNorvasoPlugin::requiredFeaturesFromArray(arr({"instant_tracking", 5, "Geo"})), 0x04u);
    EXPECT_EQ(NVNorvasoPlugin::requiredFeaturesFromArray(
                  arr({"object_tracking", "photo_library_screenshot_import", "object_tracking"})),
              0x88u);
    EXPECT_EQ(NVNorvasoPlugin::requiredFeaturesFromArray(Json::Value()), 0u);
    EXPECT_EQ(NVNorvasoPlugin::requiredFeaturesFromArray(Json::Value("geo")), 0u);
}

TEST(PageArguments, StartupConfigurationTable) {
    struct Case {
        const char* json;  // the "StartupConfiguration" value
        std::function<bool(const NVQuorvelStartupConfiguration&)> holds;
    };
    NVQuorvelStartupConfiguration defaults;
    defaults.setCaptureDevicePosition(7);
    defaults.setCaptureDeviceFocusMode(7);
    defaults.setCaptureDeviceResolution(7);
    const std::vector<Case> cases = {
        {R"({"camera_resolution":"HD_1280X720"})", [](auto& c) { return c.captureDeviceResolution() == 7u; }},
        {R"({"camera_resolution":"auto"})", [](auto& c) { return c.captureDeviceResolution() == 4u; }},
        {R"({"camera_resolution":"sd_640x480"})", [](auto& c) { return c.captureDeviceResolution() == 1u; }},
        {R"({"camera_position":"undefined"})", [](auto& c) { return c.captureDevicePosition() == 0; }},
        {R"({"camera_position":"left"})", [](auto& c) { return c.captureDevicePosition() == 0; }},
        {R"({"camera_position":3})", [](auto& c) { return c.captureDevicePosition() == 0; }},
        {R"({"camera_position":"back"})", [](auto& c) { return c.captureDevicePosition() == 1; }},
        {R"({})", [](auto& c) { return c.captureDevicePosition() == 7; }},
        {R"({"cameraFocusMode":"continuousAutoFocus"})", [](auto& c) { return c.captureDeviceFocusMode() == 2; }},
        {R"({"cameraFocusMode":"continuous"})", [](auto& c) { return c.captureDeviceFocusMode() == 7; }},
        {R"({"cameraFocusMode":1})", [](auto& c) { return c.captureDeviceFocusMode() == 7; }},
        {R"({"camera_manual_focus_distance":0.25})", [](auto& c) { return c.captureDeviceFocusDistance() == 0.25f; }},
        {R"({"camera_manual_focus_distance":"0.25"})", [](auto& c) { return c.captureDeviceFocusDistance() == 0.25f; }},
        {R"({"camera_manual_focus_distance":"far"})", [](auto& c) { return c.captureDeviceFocusDistance() == 0.0f; }},
        {R"({"iOS":{"shouldUseSystemDeviceSensorCalibrationDisplay":"YES"}})",
         [](auto& c) { return c.shouldUseSystemDeviceSensorCalibrationDisplay(); }},
        {R"({"iOS":{"shouldUseSystemDeviceSensorCalibrationDisplay":true}})",
         [](auto& c) { return !c.shouldUseSystemDeviceSensorCalibrationDisplay(); }},
        {R"({"iOS":{"shouldUseSystemDeviceSensorCalibrationDisplay":"yes"}})",
         [](auto& c) { return !c.shouldUseSystemDeviceSensorCalibrationDisplay(); }},
        {R"({"shouldUseSystemDeviceSensorCalibrationDisplay":"YES"})",
         [](auto& c) { return !c.shouldUseSystemDeviceSensorCalibrationDisplay(); }},
        {R"({"iOS":{"cameraFocusRangeRestriction":"far"}})",
         [](auto& c) { return c.captureDeviceFocusRangeRestriction() == 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Json::Value dictionary(Json::objectValue);
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        std::string text = c.json;
        ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &dictionary["StartupConfiguration"], nullptr));
        NVQuorvelStartupConfiguration configuration;
        NVQuorvelStartupConfiguration::transferQuorvelStartupConfiguration(&defaults, configuration);
        configuration.setShouldUseSystemDeviceSensorCalibrationDisplay(false);
        NVNorvasoPlugin::readStartupConfigurationFrom(dictionary, &configuration);
        EXPECT_TRUE(c.holds(configuration));
    }
}

TEST_F(Fixture, BundleLookupsStayInsideTheBundle) {
    EXPECT_EQ(NVNorvasoPlugin::quorvelWorldURLFromString("index.html"), fileURL("index.html"));
    EXPECT_EQ(NVNorvasoPlugin::quorvelWorldURLFromString("index"), fileURL("index"));
    EXPECT_EQ(NVNorvasoPlugin::quorvelWorldURLFromString("www/world/index.html"), fileURL("www/world/index.html"));
    const std::string outside = "../outside_" + std::to_string(::getpid()) + ".html";
    ASSERT_TRUE(std::filesystem::exists(bundleRoot / outside));
    for (const std::string& refused : {outside, std::string("www/../../") + outside.substr(3), std::string("/etc/passwd"),
                                      std::string("www"), std::string("missing.html"), std::string("")}) {
        EXPECT_EQ(NVNorvasoPlugin::quorvelWorldURLFromString(refused), std::nullopt) << refused;
    }
    std::filesystem::create_symlink(bundleRoot / outside, bundleRoot / "link.html");
    EXPECT_EQ(NVNorvasoPlugin::quorvelWorldURLFromString("link.html"), std::nullopt);
    EXPECT_EQ(NVNorvasoPlugin::quorvelWorldURLFromString(Json::Value()), std::nullopt);
}

TEST_F(Fixture, PathPrefixGoesBeforeTheWwwFolderOfFileURLsOnly) {
    EXPECT_EQ(NVNorvasoPlugin::addPathPrefix("mydir", "file:///b/www/world/index.html"),
              "file:///b/mydir/www/world/index.html");
    EXPECT_EQ(NVNorvasoPlugin::addPathPrefix("/mydir//", "file:///b/wwwdata/www/w.html"),
              "file:///b/wwwdata/mydir/www/w.html");
    EXPECT_EQ(NVNorvasoPlugin::addPathPrefix("mydir", "file:///b/world/index.html"), "file:///b/world/index.html");
    EXPECT_EQ(NVNorvasoPlugin::addPathPrefix("mydir", "https://www.x.com/w"), "https://www.x.com/w");
    EXPECT_EQ(NVNorvasoPlugin::addPathPrefix(std::nullopt, "file:///b/www/w.html"), "file:///b/www/w.html");
    EXPECT_EQ(NVNorvasoPlugin::addPathPrefix("mydir", std::nullopt), std::nullopt);
    EXPECT_NE(std::find_if(console.begin(), console.end(),
                           [](const std::string& l) { return l.find("https://www.x.com/w") != std::string::npos; }),
              console.end());

    Json::Value info(Json::objectValue);
    info[kNVNorvasoPlugin_localPathPrefix] = "mydir";
    setBundle(info);
    std::filesystem::create_directories(bundleRoot / "mydir" / "www" / "world");
    EXPECT_EQ(NVNorvasoPlugin::resolveWorldURL("www/world/index.html"),
              fileURL("mydir") + "/www/world/index.html");
    EXPECT_EQ(NVNorvasoPlugin::resolveWorldURL("https://www.x.com/w"), "https://www.x.com/w");
}

// ---- the controller and the relay ----

TEST_F(Fixture, EachNotificationIsAnsweredAsTheTableSays) {
    supportAndOpen();
    call("onUrlInvoke", array({}), "url");
    call("onJSONObjectReceived", array({}), "json");
    call("captureScreen", array({true, Json::Value()}), "shot");
    call("setErrorHandler", array({}), "errors");
    call("setDeviceSensorsNeedCalibrationHandler", array({}), "need");
    call("setDeviceSensorsFinishedCalibrationHandler", array({}), "done");
    shell.clear();
    auto& c = controller();
    Json::Value object(Json::objectValue);
    object["score"] = 3;
    object["text"] = "'\"); alert(1);//\xE2\x80\xA8";
    c.invokedURL("quorvelsdk://done?x=1");
    c.receivedJSONObject(object);
    c.didFailToLoadQuorvelWorldNavigation(nullptr, describedError("NSURLErrorDomain", -1100, "no such file"));
    c.didFailCaptureScreenWithError(describedError("NVScreenCaptureError", 111, "no picture"));
    c.needsDeviceSensorCalibration();
    c.finishedDeviceSensorsCalibration();
    c.didEncounterInternalError(describedError("com.norvaso.camera_module", 1003, "camera gone"));
    EXPECT_EQ(shell.sent().size(), 4u);  // three go through the main queue
    norvaso::dispatch::drainMainQueue();
    Json::Value debug(Json::objectValue);
    debug["code"] = 1003;
    debug["message"] = "camera gone";
    const std::vector<std::tuple<std::string, int, Json::Value, bool>> expected = {
        {"url", 1, "quorvelsdk://done?x=1", true}, {"json", 1, object, true},
        {"open", 9, "no such file", false},        {"shot", 9, "no picture", true},
        {"need", 1, Json::Value(), false},         {"done", 1, Json::Value(), false},
        {"errors", 9, debug, false}};
    ASSERT_EQ(shell.sent().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shell.sent()[i].callbackId, std::get<0>(expected[i]));
        expectResult(shell.sent()[i].result, std::get<1>(expected[i]), std::get<2>(expected[i]), std::get<3>(expected[i]));
    }
    // The hostile text reached the page as JSON only.
    for (const auto& script : shell.scripts()) {
        EXPECT_EQ(script.find("alert(1);//\xE2"), std::string::npos);
    }
}

TEST_F(Fixture, EventsWithoutRegisteredIdsGoToTheEmptyId) {
    supportAndOpen();
    shell.clear();
    controller().invokedURL("quorvelsdk://x");
    controller().receivedJSONObject(Json::Value(Json::objectValue));
    controller().didCaptureScreenWithContext(Json::Value(Json::objectValue));
    controller().didSwipeBack();
    ASSERT_EQ(shell.sent().size(), 4u);
    for (const auto& sent : shell.sent()) EXPECT_EQ(sent.callbackId, "");
    expectResult(shell.sent()[0].result, 9, Json::Value(), false);
    expectResult(shell.sent()[1].result, 9, Json::Value(), false);
    EXPECT_FALSE(shell.sent()[2].result.has_value());
    expectResult(shell.sent()[3].result, 1, Json::Value(), true);  // the back swipe
    EXPECT_EQ(shell.rootViewController()->presentedViewController(), plugin->arViewController);
}

TEST_F(Fixture, ActivityRestartsOnlyAfterShow) {
    supportAndOpen();
    auto& app = norvaso::uikit::UIApplication::sharedApplication();
    app.resignActive();
    EXPECT_FALSE(view().running);
    app.becomeActive();
    EXPECT_TRUE(view().running);
    call("hide");
    app.resignActive();
    app.becomeActive();
    EXPECT_FALSE(view().running);
    call("show");
    app.resignActive();
    app.becomeActive();
    EXPECT_TRUE(view().running);
}

TEST_F(Fixture, ARefusalAtAppearanceReachesTheErrorHandlerWithTheComposedText) {
    call("setErrorHandler", array({}), "errors");
    Json::Value info(Json::objectValue);
    info[PlatformError::kLocalizedDescriptionKey] = "Not all required APIs are authorized.";
    info[kNVUnauthorizedAppleiOSSDKAPIsKey]["AVAuthorizationStatus"] = 2;
    auto refusal = PlatformError(NVAuthorizationStatesErrorDomain, 960, info);
    auto& framework = NVQuorvelFramework::shared();
    framework.makeView = [this, refusal](norvaso::quartzcore::CGRect) {
        views.push_back(std::make_shared<RecordingView>());
        views.back()->refuseStart = refusal;
        return views.back();
    };
    supportAndOpen();
    norvaso::dispatch::drainMainQueue();
    const auto answers = shell.resultsFor("errors");
    // The appearance start and the start of "open" both were refused; each answers once.
    ASSERT_GE(answers.size(), 2u);
    for (std::size_t i = 1; i < answers.size(); ++i) {
        ASSERT_TRUE(answers[i]);
        EXPECT_EQ(answers[i]->status, 9);
        EXPECT_EQ(answers[i]->message["code"].asInt(), 960);
        EXPECT_EQ(answers[i]->message["message"].asString(),
                  "In order to use the Norvaso SDK, please grant access to the following:\n* Camera");
    }
    EXPECT_NE(std::find_if(console.begin(), console.end(),
                           [](const std::string& l) {
                               return l == "The following authorization states do not meet the requirements:\n"
                                           "AVAuthorizationStatus = AVAuthorizationStatusDenied";
                           }),
              console.end());
}

TEST_F(Fixture, AnotherControllersNotificationsAreIgnored) {
    supportAndOpen();
    auto other = NVQuorvelViewController::initWithNibName();
    shell.clear();
    other->invokedURL("quorvelsdk://other");
    other->didFailCaptureScreenWithError(describedError("x", 1, "y"));
    EXPECT_TRUE(shell.sent().empty());
}

}  // namespace

namespace {

TEST(HostOptions, RefusesWhatCannotRunAndNamesIt) {
    std::string problem;
    auto good = NVHostOptions::parse({"app", "--size", "320x568@1", "--frames", "20", "--permissions",
                                      "camera=granted,location=denied", "--location", "48.1,11.5,520,5", "--realtime"},
                                     &problem);
    ASSERT_TRUE(good) << problem;
    EXPECT_EQ(good->width, 320);
    EXPECT_EQ(good->frameCount(), 20);
    EXPECT_FALSE(good->lockstep);
    EXPECT_EQ(good->permissions.size(), 2u);
    EXPECT_EQ(good->location->altitude, 520);
    EXPECT_EQ(NVHostOptions::parse({"run", "--world", "w.html", "--seconds", "1.5"}, &problem)->frameCount(), 90);
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"serve"},
        {"run"},
        {"app", "--world", "x"},
        {"app", "--frames"},
        {"app", "--frames", "0"},
        {"app", "--frames", "2", "--seconds", "1"},
        {"app", "--size", "320x"},
        {"app", "--size", "10x10@1"},
        {"app", "--permissions", "microphone=granted"},
        {"app", "--location", "91,0,0,1"},
        {"app", "--location", "1,2,3"},
        {"app", "--bogus"},
    };
    for (const auto& arguments : refused) {
        problem.clear();
        EXPECT_FALSE(NVHostOptions::parse(arguments, &problem));
        EXPECT_FALSE(problem.empty());
    }
}

TEST(HostOptions, TapScriptsAreReadWholeOrRefusedWithTheLine) {
    std::string problem;
    auto taps = NVReadTapScript("# a tap\n\n0.5 began 1 10 20\r\n0.75 ended 1 10 20\n", &problem);
    ASSERT_TRUE(taps) << problem;
    ASSERT_EQ(taps->size(), 2u);
    EXPECT_EQ((*taps)[1].phase, NVHostTap::Phase::Ended);
    EXPECT_EQ((*taps)[0].y, 20);
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"0.5 began 1 10\n", "taps line 1: "},
        {"# x\n0.5 pressed 1 10 20\n", "taps line 2: "},
        {"0.5 began 1 10 20\n0.4 ended 1 10 20\n", "taps line 2: "},
        {"nan began 1 10 20\n", "taps line 1: "},
        {"0.5 began 1.5 10 20\n", "taps line 1: "},
        {std::string("0.5 began 1 10 20\n\0", 19), "taps line 2: "},
        {"0.5 began 1 inf 20\n", "taps line 1: "},
    };
    for (const auto& [text, prefix] : refused) {
        problem.clear();
        EXPECT_FALSE(NVReadTapScript(text, &problem));
        EXPECT_EQ(problem.rfind(prefix, 0), 0u) << problem;
    }
    // As many taps as a file may hold, and one more.
    std::string many;
    for (std::size_t i = 0; i < kMaximumTaps; ++i) many += i % 2 == 0 ? "0 began 1 5 5\n" : "0 ended 1 5 5\n";
    ASSERT_TRUE(NVReadTapScript(many, &problem)) << problem;
    EXPECT_FALSE(NVReadTapScript(many + "0 began 1 5 5\n", &problem));
    EXPECT_EQ(problem, "taps line " + std::to_string(kMaximumTaps + 1) + ": more than " + std::to_string(kMaximumTaps) + " taps");
}

}  // namespace
