// The manager's own platform callbacks and launch settings: what the engine gets through them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/ios/base/console.h"
#include "platform/shims/authorization/permission_store.h"
#include "platform/shims/capture/capture_session.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/webview/fake_web_view.h"
#include "scene/core/interface_receptionist.h"
#include "scene/core/quorvel.h"
#include "scene/core/quorvel_engine.h"
#include "scene/tracking/resources/cloud_recognition_service_interface.h"
#include "view/callbacks/ios_callback_interface.h"
#include "view/quorvel_manager.h"
#include "view/quorvel_view.h"

namespace {

namespace fs = std::filesystem;

class ManagerCallbacksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        norvaso::dispatch::MainQueue::becomeMainThread();
        bundle = fs::temp_directory_path() / ("norvaso-manager-bundle-" + std::to_string(getpid()));
        fs::create_directories(bundle);
        norvaso::ios::setConsoleSink([this](const std::string& entry) {
            std::lock_guard<std::mutex> lock(mutex);
            console += entry + "\n";
        });
    }
    void TearDown() override {
        NVQuorvelManager::setEnvironment({});
        norvaso::dispatch::drainMainQueue();
        norvaso::ios::setConsoleSink(nullptr);
        fs::remove_all(bundle);
    }
    std::shared_ptr<NVQuorvelManager> makeManager(const std::string& info, const std::shared_ptr<NVQuorvelView>& view) {
        std::ofstream(bundle / "Info.json") << info;
        NVQuorvelManagerEnvironment environment;  // no platform callbacks given: the iOS ones
        environment.makeWebViewBackend = [](int, int) { return std::make_shared<norvaso::webview::FakeWebView>(); };
        environment.permissionStore = std::make_shared<norvaso::authorization::PermissionStore>();
        environment.mainBundlePath = bundle.string();
        NVQuorvelManager::setEnvironment(environment);
        return NVQuorvelManager::create(view);
    }
    static std::string baseURL(NVQuorvelManager& manager) {
        auto* service = dynamic_cast<norvaso::sdk_core::CloudRecognitionServiceInterface*>(
            manager.quorvel()->getEngine().getInterfaceReceptionist().getRuntimeInterface("CloudRecognitionService"));
        return service ? service->getCloudRecognitionBaseURL() : "(no service)";
    }

    fs::path bundle;
    std::mutex mutex;
    std::string console;
};

TEST_F(ManagerCallbacksTest, TheBaseUrlReachesTheEngineAndWithoutTheKeyStaysAtItsDefault) {
    const std::string defaultURL = baseURL(*makeManager("{}", nullptr));
    EXPECT_NE(defaultURL, "(no service)");
    auto manager = makeManager(R"({"NVSDKCloudRecognitionBaseURL": "https://cr.example.test/base"})", nullptr);
    EXPECT_EQ(baseURL(*manager), "https://cr.example.test/base");
    EXPECT_NE(defaultURL, "https://cr.example.test/base");
    EXPECT_TRUE(dynamic_cast<norvaso::ios_sdk::iOSCallbackInterface*>(manager->platformCallbacks()));
}

TEST_F(ManagerCallbacksTest, TheSimulatorVideoIsResolvedInTheBundleAndAMissingOneStoresNoURL) {
    std::ofstream(bundle / "clip.mp4") << "x";
    const auto saved = norvaso::capture::installedRecordedVideo();
    norvaso::capture::resetRecordedVideo();
    auto manager = makeManager(R"({"NVSDK_SimulatorSupport": {"NVSDKSimulatorSupport_VideoInputURL": "clip.mp4"}})",
                               nullptr);
    EXPECT_EQ(manager->configuration().simulatorVideoInputPluginAssetURL, (bundle / "clip.mp4").string());
    // Without a camera picture the capture sessions play the bundle's video; a video already
    // installed stays.
    EXPECT_EQ(norvaso::capture::installedRecordedVideo().path, (bundle / "clip.mp4").string());
    EXPECT_TRUE(norvaso::capture::installedRecordedVideo().loop);
    norvaso::capture::installRecordedVideo({"/elsewhere.mp4"});
    manager = makeManager(R"({"NVSDK_SimulatorSupport": {"NVSDKSimulatorSupport_VideoInputURL": "clip.mp4"}})", nullptr);
    EXPECT_EQ(norvaso::capture::installedRecordedVideo().path, "/elsewhere.mp4");
    if (saved.path.empty()) {
        norvaso::capture::resetRecordedVideo();
    } else {
        norvaso::capture::installRecordedVideo(saved);
    }
    manager = makeManager(R"({"NVSDK_SimulatorSupport": {"NVSDKSimulatorSupport_VideoInputURL": "gone.mp4"}})", nullptr);
    EXPECT_FALSE(manager->configuration().simulatorVideoInputPluginAssetURL);
}

// The label and HTML slots reach the manager's own services.
TEST_F(ManagerCallbacksTest, LabelsAndHtmlDrawablesReachTheManagersServices) {
    auto manager = makeManager("{}", nullptr);
    std::vector<std::uint8_t> buffer(256 * 256 * 4, 0);
    int height = 0, width = 0;
    manager->platformCallbacks()->label_drawText("Norvaso", {}, buffer.data(), height, width);
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    manager->platformCallbacks()->htmlRenderer_SetBackground(5, "#FFFFFFFF");  // no such drawable: nothing
    EXPECT_TRUE(manager->quorvelHtmlRendererManager());
}

// Through the manager: a click before the first layout is ignored; JSON objects reach the
// view's delegate on the main thread.
TEST_F(ManagerCallbacksTest, ClicksAndJsonObjectsGoThroughTheManager) {
    auto manager = makeManager("{}", nullptr);
    manager->platformCallbacks()->platform_onClick(10, 10);
    EXPECT_NE(console.find("refused a click"), std::string::npos);

    manager.reset();
    makeManager("{}", nullptr);  // the environment the view's manager is built in
    auto view = NVQuorvelView::create({{0, 0}, {320, 480}});
    auto delegate = std::make_shared<NVQuorvelViewDelegate>();
    std::vector<Json::Value> received;
    delegate->receivedJSONObject = [&](NVQuorvelView&, const Json::Value& object) { received.push_back(object); };
    view->delegate = delegate;
    NVQuorvelManager* viewManager = &view->quorvelManager();
    std::thread engine([&] { viewManager->platformCallbacks()->platform_forwardJSONObject(R"({"k": "v"})"); });
    engine.join();
    norvaso::dispatch::MainQueue::runUntil([&] { return !received.empty(); }, std::chrono::seconds(10));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["k"].asString(), "v");
}

}  // namespace
