#include "sdk/runtime/norvaso_universal_sdk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "sdk/foundation/free_image_users.h"
#include "sdk/foundation/logger.h"
#include "sdk/foundation/private_temporary_directory.h"
#include "sdk/runtime/camera_service.h"
#include "sdk/runtime/norvaso_universal_sdk_internal.h"
#include "sdk/runtime/testing/fake_trackers.h"
#include "sdk/runtime/testing/recording_component.h"
#include "sdk/runtime/testing/recording_plugin.h"
#include "sdk/runtime/universal_component.h"
#include "testsupport/capture.h"
#include "testsupport/temp_dir.h"

namespace norvaso::universal_sdk {
namespace {

using common_code::Logger;
using runtime_testing::CallTrace;
using runtime_testing::RecordingComponent;
using runtime_testing::RecordingPlugin;
using Calls = std::vector<std::string>;
namespace fs = std::filesystem;

// A service that records the frame calls it gets, as "rec <operation>". Registered directly, so
// it runs only once it is enabled.
class RecordingService : public Service {
public:
    RecordingService(ServiceManager& manager, CallTrace& trace)
        : Service(ServiceIdentifier("recording"), true, false, manager), trace_(trace) {}

    void surfaceChanged(int width, int height) override {
        trace_.record("rec surfaceChanged " + std::to_string(width) + "x" + std::to_string(height));
    }
    void update() override { trace_.record("rec update"); }
    void startRender() override { trace_.record("rec startRender"); }
    void endRender() override { trace_.record("rec endRender"); }

protected:
    void doInit() override { didInit(); }
    void doInitialized() override {}
    bool doResume() override { return true; }
    bool doPause() override { return true; }
    void doSuspend() override {}

private:
    CallTrace& trace_;
};

// The recording platform with its temporary folder in a fresh folder of its own.
struct Platform {
    Platform() : component(std::make_shared<RecordingComponent>()) {
        component->metadata.temporaryDirectory = folder.str();
    }
    explicit Platform(RecordingComponent::Options options)
        : component(std::make_shared<RecordingComponent>(options)) {
        component->metadata.temporaryDirectory = folder.str();
    }
    CallTrace& trace() { return component->trace; }

    testing::TempDir folder;
    std::shared_ptr<RecordingComponent> component;
};

// Restores the process-wide logger after a test that starts the SDK.
struct LoggerState {
    LoggerState() : params(Logger::getParams()), level(Logger::getLevel()) {}
    ~LoggerState() {
        Logger::setParams(params);
        Logger::setLevel(level);
    }
    std::uint32_t params;
    int level;
};

struct Outcome {
    int calls = 0;
    bool success = false;
    std::optional<sdk::Error> error;
    bool runningInside = false;
};

// start() with a configuration function and a completion that records what it got.
void start(NorvasoUniversalSDKInternal& sdk, Outcome& outcome,
           std::function<void(sdk::StartupConfiguration&)> configure = {}) {
    sdk.start(std::move(configure), [&](bool success, std::unique_ptr<sdk::Error> error) {
        ++outcome.calls;
        outcome.success = success;
        if (error) outcome.error = *error;
        outcome.runningInside = sdk.isRunning();
    });
}

TEST(NorvasoUniversalSDKTest, ConstructionWiresTheModulesToTheBridgesThenConnects) {
    for (const bool withDeviceMotion : {true, false}) {
        SCOPED_TRACE(withDeviceMotion ? "with device motion" : "without device motion");
        Platform platform(RecordingComponent::Options{withDeviceMotion, true});
        NorvasoUniversalSDKInternal sdk(platform.component);
        // The resource manager's worker reads the folder for its cache first.
        Calls expected = {"metadata getTemporaryDirectory", "runtime setRuntimeInterface",
                          "camera setCameraInterface", "tracking setTrackingInterface"};
        if (withDeviceMotion) expected.push_back("deviceMotion setDeviceMotionInterface");
        for (const char* call :
             {"metadata getTemporaryDirectory", "component connect", "metadata connect",
              "runtime connect", "camera connect", "tracking connect", "rendering connect"}) {
            expected.push_back(call);
        }
        if (withDeviceMotion) expected.push_back("deviceMotion connect");
        EXPECT_EQ(platform.trace().calls(), expected);

        RecordingComponent& component = *platform.component;
        EXPECT_EQ(component.camera.getCameraInterface(), sdk.getCameraInterface().get());
        EXPECT_EQ(component.tracking.getTrackingInterface(), sdk.getTrackingInterface().get());
        if (withDeviceMotion) {
            EXPECT_EQ(component.deviceMotion()->getDeviceMotionInterface(),
                      sdk.getDeviceMotionInterface().get());
        }
        // The public parameter objects are bound to the runtime's.
        EXPECT_EQ(component.tracking.getTrackingParameters().getProcessedFrameId(), -1);
        EXPECT_EQ(component.runtime.getRuntimeParameters().getSurfaceSize().width, 0);
        EXPECT_TRUE(sdk.getServiceManager().isServiceRegistered(ServiceIdentifier::Scheduling));
        EXPECT_EQ(
            sdk.getServiceManager().getServiceForName(ServiceIdentifier::Scheduling)->getState(),
            ServiceState::Running);
        EXPECT_TRUE(sdk.getServiceManager().hasObserver(sdk.getInternalPluginManager()));
        EXPECT_TRUE(sdk.getInternalPluginManager().hasObserver(sdk));
        EXPECT_FALSE(sdk.isRunning());
    }
}

TEST(NorvasoUniversalSDKTest, AComponentWithoutItsModulesIsRefused) {
    EXPECT_THROW(NorvasoUniversalSDKInternal(nullptr), std::invalid_argument);
    EXPECT_THROW(sdk::NorvasoUniversalSDK(nullptr), std::invalid_argument);
}

TEST(NorvasoUniversalSDKTest, PluginsGetAFolderNamedPluginsUnderTheTemporaryFolder) {
    testing::TempDir base;
    std::ofstream(base / "file") << "not a folder";
    struct Case {
        const char* name;
        std::string temporary;
        std::string expected;
        bool created;
        const char* logged;
    };
    const Case cases[] = {
        {"trailing slash", base.str() + "/a/", base.str() + "/a/plugins", true, nullptr},
        {"no trailing slash", base.str() + "/a", base.str() + "/a/plugins", true, nullptr},
        {"nested, made with its parents", base.str() + "/b/c", base.str() + "/b/c/plugins", true,
         nullptr},
        {"no folder from the platform", "", common_code::privateTemporaryDirectory() + "/plugins",
         true, "gave no temporary folder"},
        {"a folder that cannot be made", base.str() + "/file", base.str() + "/file/plugins", false,
         "could not be created"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Platform platform;
        platform.component->metadata.temporaryDirectory = c.temporary;
        testing::CapturedFd err(2);
        NorvasoUniversalSDKInternal sdk(platform.component);
        EXPECT_EQ(sdk.getPluginSpecificTemporaryDirectory(), c.expected);
        EXPECT_EQ(fs::is_directory(c.expected), c.created);
        const std::string log = err.text();
        if (c.logged != nullptr) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
        // Plug-ins are initialised with it.
        ASSERT_TRUE(sdk.getInternalPluginManager()
                        .addPlugin(std::make_shared<RecordingPlugin>("p", platform.trace()))
                        .success);
        EXPECT_EQ(platform.trace().callsStartingWith("p initialize"),
                  Calls{"p initialize " + c.expected});
    }
}

TEST(NorvasoUniversalSDKTest, ADefaultStartResumesEverythingAndOnlyThenIsRunning) {
    LoggerState restore;
    Platform platform;
    NorvasoUniversalSDKInternal sdk(platform.component);
    ASSERT_TRUE(sdk.getInternalPluginManager()
                    .addPlugin(std::make_shared<RecordingPlugin>("p", platform.trace()))
                    .success);
    platform.trace().clear();
    Logger::setLevel(common_code::LoggerLevelInfo);

    Outcome outcome;
    start(sdk, outcome);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.success);
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_FALSE(outcome.runningInside);
    EXPECT_TRUE(sdk.isRunning());
    EXPECT_EQ(platform.trace().calls(), (Calls{"component doStart", "rendering doStart", "p update",
                                               "p resume 0", "rendering doResume"}));
    EXPECT_EQ(Logger::getLevel(), common_code::LoggerLevelError);
    EXPECT_NE(Logger::getParams() & Logger::kEnabled, 0u);
    EXPECT_FALSE(sdk.getServiceManager().isServiceRegistered(ServiceIdentifier::Camera));
    EXPECT_EQ(sdk.getServiceManager().getServiceForName(ServiceIdentifier::Scheduling)->getState(),
              ServiceState::Running);

    // Started already: neither function is called.
    platform.trace().clear();
    bool configured = false;
    start(sdk, outcome, [&](sdk::StartupConfiguration&) { configured = true; });
    EXPECT_FALSE(configured);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(platform.trace().calls().empty());
}

TEST(NorvasoUniversalSDKTest, ACameraAskedForAtStartIsRegisteredOnceAndKeptAlive) {
    LoggerState restore;
    Platform platform;
    NorvasoUniversalSDKInternal sdk(platform.component);
    ServiceManager& services = sdk.getServiceManager();
    Outcome outcome;
    const auto ensureCamera = [](sdk::StartupConfiguration& c) {
        c.setEnsureRunningCameraOnStartup(true);
    };
    start(sdk, outcome, ensureCamera);
    const std::shared_ptr<Service> camera = services.getServiceForName(ServiceIdentifier::Camera);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->getState(), ServiceState::Running);
    EXPECT_TRUE(services.getKeepServiceAlive(ServiceIdentifier::Camera).value);

    sdk.stop();
    EXPECT_EQ(services.getServiceForName(ServiceIdentifier::Camera), camera);
    EXPECT_EQ(camera->getState(), ServiceState::Paused);
    start(sdk, outcome, ensureCamera);
    EXPECT_EQ(services.getServiceForName(ServiceIdentifier::Camera), camera);
    EXPECT_EQ(camera->getState(), ServiceState::Running);
    EXPECT_EQ(outcome.calls, 2);
}

TEST(NorvasoUniversalSDKTest, ThePlatformAssistedPluginIsAddedOnlyWhenAskedAvailableAndMissing) {
    struct Case {
        const char* name;
        bool asked;
        sdk::VintraAvailability availability;
        const char* registered;  // a plug-in registered before the start
        bool created;
    };
    using A = sdk::VintraAvailability;
    const Case cases[] = {
        {"supported, none registered", true, A::SUPPORTED, nullptr, true},
        {"supported after an update", true, A::SUPPORTED_UPDATE_REQUIRED, nullptr, true},
        {"unsupported", true, A::UNSUPPORTED, nullptr, false},
        {"query ongoing", true, A::CHECKING_QUERY_ONGOING, nullptr, false},
        {"registered as arkit", true, A::SUPPORTED, "com.norvaso.arkit", false},
        {"registered as arcore", true, A::SUPPORTED, "com.norvaso.arcore", false},
        {"not asked", false, A::SUPPORTED, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoggerState restore;
        Platform platform;
        RecordingComponent& component = *platform.component;
        component.tracking.availability = c.availability;
        component.tracking.platformAssistedTrackingPlugin =
            std::make_shared<RecordingPlugin>("com.norvaso.vintra", platform.trace());
        NorvasoUniversalSDKInternal sdk(platform.component);
        if (c.registered != nullptr) {
            sdk.getInternalPluginManager().addPlugin(
                std::make_shared<RecordingPlugin>(c.registered, platform.trace()));
        }
        Outcome outcome;
        start(sdk, outcome, [&](sdk::StartupConfiguration& configuration) {
            configuration.setArBridgeEnabled(c.asked);
        });
        const Calls created =
            platform.trace().callsStartingWith("tracking createPlatformAssistedTrackingPlugin");
        EXPECT_EQ(created, c.created ? Calls{"tracking createPlatformAssistedTrackingPlugin "
                                             "disabled"}
                                     : Calls{});
        EXPECT_EQ(sdk.getInternalPluginManager().getPlugin("com.norvaso.vintra") != nullptr,
                  c.created);
        EXPECT_TRUE(outcome.success);
    }
}

TEST(NorvasoUniversalSDKTest, TheStartConfiguresLogging) {
    struct Case {
        bool enabled;
        int configuredLevel;
        int level;
    };
    const Case cases[] = {
        {true, 0, common_code::LoggerLevelDebug},   {true, 1, common_code::LoggerLevelInfo},
        {true, 2, common_code::LoggerLevelWarning}, {true, 3, common_code::LoggerLevelError},
        {true, 7, common_code::LoggerLevelWarning}, {false, 0, common_code::LoggerLevelWarning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.enabled << " " << c.configuredLevel);
        LoggerState restore;
        Logger::setParams(Logger::getParams() | Logger::kEnabled | Logger::kDecorated);
        Logger::setLevel(common_code::LoggerLevelWarning);
        Platform platform;
        NorvasoUniversalSDKInternal sdk(platform.component);
        Outcome outcome;
        start(sdk, outcome, [&](sdk::StartupConfiguration& configuration) {
            configuration.setLoggingEnabled(c.enabled);
            configuration.setLoggingLevel(static_cast<sdk::LoggingLevel>(c.configuredLevel));
        });
        EXPECT_EQ((Logger::getParams() & Logger::kEnabled) != 0, c.enabled);
        EXPECT_NE(Logger::getParams() & Logger::kDecorated, 0u);
        EXPECT_EQ(Logger::getLevel(), c.level);
    }
}

TEST(NorvasoUniversalSDKTest, AFailedPlatformStartReportsThePlatformsErrorAndResumesNothing) {
    struct Case {
        const char* name;
        bool componentFails;
        Calls calls;
    };
    const Case cases[] = {
        {"component", true, {"component doStart"}},
        {"rendering", false, {"component doStart", "rendering doStart"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoggerState restore;
        Platform platform;
        RecordingComponent& component = *platform.component;
        NorvasoUniversalSDKInternal sdk(platform.component);
        sdk.getInternalPluginManager().addPlugin(
            std::make_shared<RecordingPlugin>("p", platform.trace()));
        const sdk::Error failure(77, "com.example.platform", "no camera", nullptr, true);
        if (c.componentFails) {
            component.setStartStatus(sdk::CallStatus(false, failure));
        } else {
            component.rendering.setStartStatus(sdk::CallStatus(false, failure));
        }
        platform.trace().clear();

        Outcome outcome;
        start(sdk, outcome);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_FALSE(outcome.success);
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(outcome.error->getCode(), 77);
        EXPECT_EQ(outcome.error->getDomain(), "com.example.platform");
        EXPECT_EQ(outcome.error->getMessage(), "no camera");
        EXPECT_EQ(platform.trace().calls(), c.calls);
        EXPECT_FALSE(sdk.isRunning());

        // The next start runs the whole sequence again.
        component.setStartStatus(sdk::CallStatus::Success());
        component.rendering.setStartStatus(sdk::CallStatus::Success());
        platform.trace().clear();
        start(sdk, outcome);
        EXPECT_TRUE(outcome.success);
        EXPECT_EQ(platform.trace().calls(),
                  (Calls{"component doStart", "rendering doStart", "p update", "p resume 0",
                         "rendering doResume"}));
        EXPECT_TRUE(sdk.isRunning());
    }
}

TEST(NorvasoUniversalSDKTest, StopReversesTheStartOnceAndOnlyWhenRunning) {
    LoggerState restore;
    Platform platform;
    NorvasoUniversalSDKInternal sdk(platform.component);
    sdk.getInternalPluginManager().addPlugin(
        std::make_shared<RecordingPlugin>("p", platform.trace()));
    platform.trace().clear();
    sdk.stop();
    EXPECT_TRUE(platform.trace().calls().empty());

    Outcome outcome;
    start(sdk, outcome);
    platform.trace().clear();
    sdk.stop();
    sdk.stop();
    EXPECT_EQ(platform.trace().calls(),
              (Calls{"rendering doSuspend", "p pause", "rendering doStop", "component doStop"}));
    EXPECT_FALSE(sdk.isRunning());
    EXPECT_FALSE(sdk.getServiceManager().hasObserver(sdk.getInternalPluginManager()));
    EXPECT_EQ(sdk.getServiceManager().getServiceForName(ServiceIdentifier::Scheduling)->getState(),
              ServiceState::Paused);

    // Started again, the plug-in manager observes the services again.
    start(sdk, outcome);
    EXPECT_TRUE(sdk.isRunning());
    EXPECT_TRUE(sdk.getServiceManager().hasObserver(sdk.getInternalPluginManager()));
}

TEST(NorvasoUniversalSDKTest, DestructionDisconnectsThenDestroysPluginsAndServicesWithoutStopping) {
    LoggerState restore;
    ASSERT_FALSE(common_code::IsFreeImageInitialized());
    Platform platform;
    {
        NorvasoUniversalSDKInternal sdk(platform.component);
        EXPECT_TRUE(common_code::IsFreeImageInitialized());
        sdk.getInternalPluginManager().addPlugin(
            std::make_shared<RecordingPlugin>("p", platform.trace()));
        Outcome outcome;
        start(sdk, outcome,
              [](sdk::StartupConfiguration& c) { c.setEnsureRunningCameraOnStartup(true); });
        ASSERT_TRUE(sdk.isRunning());
        platform.trace().clear();
    }
    // The modules in reverse order, then the plug-ins, then the services (the camera service
    // lets go of the platform camera's handlers); none of the stop's steps.
    EXPECT_EQ(
        platform.trace().calls(),
        (Calls{"component disconnect", "deviceMotion disconnect", "rendering disconnect",
               "tracking disconnect", "camera disconnect", "runtime disconnect",
               "metadata disconnect", "p destroy", "camera doForceAsyncHandlersCancellation"}));
    EXPECT_FALSE(common_code::IsFreeImageInitialized());
}

TEST(NorvasoUniversalSDKTest, ThePlatformsCameraSwitchPausesAndResumesTheCameraService) {
    LoggerState restore;
    Platform platform;
    NorvasoUniversalSDKInternal sdk(platform.component);
    ServiceManager& services = sdk.getServiceManager();

    // Without a camera service only the error of the enabling is made.
    testing::CapturedFd err(2);
    platform.component->camera.setEnabled(false);
    EXPECT_NE(err.text().find("(code 1002)"), std::string::npos);

    Outcome outcome;
    start(sdk, outcome,
          [](sdk::StartupConfiguration& c) { c.setEnsureRunningCameraOnStartup(true); });
    ASSERT_TRUE(services.isServiceEnabled(ServiceIdentifier::Camera));
    platform.component->camera.setEnabled(false);
    EXPECT_FALSE(services.isServiceEnabled(ServiceIdentifier::Camera));
    platform.component->camera.setEnabled(true);
    EXPECT_TRUE(services.isServiceEnabled(ServiceIdentifier::Camera));
}

TEST(NorvasoUniversalSDKTest,
     PluginNewsReachesTheComponentAndACameraInputThatRendersBringsTheCamera) {
    Platform platform;
    NorvasoUniversalSDKInternal sdk(platform.component);
    auto plugin = std::make_shared<RecordingPlugin>("input", platform.trace());
    plugin->setCameraFrameInputPluginModule(
        std::make_unique<runtime_testing::RecordingCameraInputModule>(platform.trace(), true));
    platform.trace().clear();
    ASSERT_TRUE(sdk.getInternalPluginManager().addPlugin(plugin).success);
    EXPECT_TRUE(sdk.getServiceManager().isServiceRegistered(ServiceIdentifier::Camera));
    plugin->setEnabled(false);
    sdk.update();
    plugin->setEnabled(true);
    sdk.update();
    ASSERT_TRUE(sdk.getInternalPluginManager().removePlugin("input").success);
    EXPECT_EQ(platform.trace().callsStartingWith("component plugin"),
              (Calls{"component pluginAdded input", "component pluginDisabled input",
                     "component pluginEnabled input", "component pluginRemoved input"}));
}

TEST(NorvasoUniversalSDKTest, ASecondLockThrowsInsteadOfWaiting) {
    Platform platform;
    NorvasoUniversalSDKInternal sdk(platform.component);
    EXPECT_FALSE(sdk.unlock());
    sdk.lock();
    try {
        sdk.lock();
        FAIL() << "locked twice";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::resource_deadlock_would_occur);
        EXPECT_NE(std::string(error.what()).find("unique_lock::lock: already locked"),
                  std::string::npos);
    }
    EXPECT_TRUE(sdk.unlock());
    EXPECT_FALSE(sdk.unlock());
    EXPECT_THROW(sdk.getTrackerManager(), std::logic_error);
}

// One render frame: the platform's update, the SDK's four steps, then the platform's render
// and the services' render calls. Before the start the services take no part, the plug-ins do.
TEST(NorvasoUniversalSDKTest, OneFrameRunsUpdateServicesPluginsAndRenderInOrder) {
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "started" : "not started");
        LoggerState restore;
        Platform platform;
        NorvasoUniversalSDKInternal sdk(platform.component);
        ServiceManager& services = sdk.getServiceManager();
        ASSERT_TRUE(services.registerService(
            std::make_unique<RecordingService>(services, platform.trace())));
        sdk.getInternalPluginManager().addPlugin(
            std::make_shared<RecordingPlugin>("p", platform.trace()));
        if (started) {
            Outcome outcome;
            start(sdk, outcome);
        }
        sdk::NorvasoPlatformComponent& component = *platform.component;
        component.surfaceChanged({800, 600});
        platform.trace().clear();

        component.update();
        component.draw();
        const Calls expected =
            started
                ? Calls{"rendering doUpdate",      "p prepareUpdate", "rec update",   "p update",
                        "rendering doBeginRender", "rec startRender", "rec endRender"}
                : Calls{"rendering doUpdate", "p prepareUpdate", "p update",
                        "rendering doBeginRender"};
        EXPECT_EQ(platform.trace().calls(), expected);
        EXPECT_EQ(platform.component->runtime.getRuntimeParameters().getSurfaceSize().width, 800);
    }
}

TEST(NorvasoUniversalSDKTest, SurfaceChangesReachTheServices) {
    Platform platform;
    NorvasoUniversalSDKInternal sdk(platform.component);
    ServiceManager& services = sdk.getServiceManager();
    ASSERT_TRUE(
        services.registerService(std::make_unique<RecordingService>(services, platform.trace())));
    platform.trace().clear();
    platform.component->surfaceChanged({1080, 1920});
    platform.component->cameraToSurfaceAngleChanged(90.0f);
    EXPECT_EQ(platform.trace().calls(), Calls{"rec surfaceChanged 1080x1920"});
    EXPECT_EQ(platform.component->runtime.getRuntimeParameters().getCameraToSurfaceAngle(), 90.0f);
}

// The processed frame the computer vision service sets during a frame's update reaches the
// handlers at the start of the next update, once, with the last id set.
TEST(NorvasoUniversalSDKTest, TheProcessedFrameIdArrivesAtTheStartOfTheNextUpdate) {
    LoggerState restore;
    Platform platform;
    CallTrace& trace = platform.trace();
    NorvasoUniversalSDKInternal sdk(platform.component);
    sdk.setComputerVisionServiceMaker(runtime_testing::fakeComputerVisionServiceMaker());
    auto plugin = std::make_shared<runtime_testing::FakeTrackingPlugin>(
        "vision", runtime_testing::FakeTrackingPlugin::Engines{"image-engine", "", ""}, nullptr);
    ASSERT_TRUE(sdk.getInternalPluginManager().addPlugin(plugin).success);
    sdk.getInternalPluginManager().addPlugin(std::make_shared<RecordingPlugin>("p", trace));
    Outcome outcome;
    start(sdk, outcome);
    ServiceManager& services = sdk.getServiceManager();
    ASSERT_TRUE(services.registerService(ServiceIdentifier::ComputerVision));
    auto& vision = dynamic_cast<runtime_testing::FakeComputerVisionService&>(
        *services.getServiceForName(ServiceIdentifier::ComputerVision));
    runtime_testing::FakeImageTracker tracker("I", "image-engine", nullptr);
    ASSERT_TRUE(vision.addImageTracker(tracker).success);
    plugin->image->setState(tracker, {12, {}});
    platform.component->tracking.getTrackingParameters().addProcessedFrameIdChangedHandler(
        1, [&](long id) { trace.record("processedFrameId " + std::to_string(id)); });
    trace.clear();

    sdk.update();
    EXPECT_EQ(trace.callsStartingWith("processedFrameId"), Calls{});
    EXPECT_EQ(platform.component->tracking.getTrackingParameters().getProcessedFrameId(), 12);

    // Set twice before the next update: the handlers hear the last id, once, first thing.
    plugin->image->setState(tracker, {13, {}});
    vision.update();
    trace.clear();
    sdk.update();
    const Calls calls = trace.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "processedFrameId 13");
    EXPECT_EQ(trace.callsStartingWith("processedFrameId").size(), 1u);
    vision.removeImageTracker(tracker);
}

// The public object on the universal component, again and again: nothing leaks (the sanitizer
// build checks at exit) and the image library's users stay balanced.
TEST(NorvasoUniversalSDKTest, TheUniversalComponentRunsRepeatedlyWithoutLeaks) {
    LoggerState restore;
    testing::TempDir folder;
    ASSERT_FALSE(common_code::IsFreeImageInitialized());
    std::vector<unsigned char> luma(64 * 48, 90), chroma(64 * 24, 128);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        auto component =
            std::make_shared<sdk::UniversalComponent>(folder.str(), folder.str(), "Linux");
        auto sdkObject = std::make_unique<sdk::NorvasoUniversalSDK>(component);
        EXPECT_TRUE(common_code::IsFreeImageInitialized());
        auto keeping = std::make_shared<runtime_testing::FrameKeepingPlugin>();
        ASSERT_TRUE(sdkObject->getPluginManager().addPlugin(keeping).success);
        bool started = false;
        sdkObject->start(
            [](sdk::StartupConfiguration& c) { c.setEnsureRunningCameraOnStartup(true); },
            [&](bool success, std::unique_ptr<sdk::Error>) { started = success; });
        ASSERT_TRUE(started);
        for (int frame = 0; frame < 5; ++frame) {
            component->getCameraModule().notifyNewCameraFrame(sdk::CameraFrame(
                frame, frame,
                sdk::ColorCameraFrameMetadata(60.0f, {64, 48}, sdk::CameraPosition::Back,
                                              sdk::ColorSpace::YUV_420_NV21, 1000),
                {sdk::CameraFramePlane(luma.data(), static_cast<unsigned>(luma.size()), 1, 64),
                 sdk::CameraFramePlane(chroma.data(), static_cast<unsigned>(chroma.size()), 2,
                                       64)}));
            component->update();
            component->draw();
        }
        EXPECT_EQ(keeping->frames, 5);
        EXPECT_EQ(keeping->keptFrameId(), 4);
        sdkObject->stop();
        EXPECT_FALSE(sdkObject->isRunning());
        sdkObject.reset();
        component.reset();
        EXPECT_FALSE(common_code::IsFreeImageInitialized());
    }
}

}  // namespace
}  // namespace norvaso::universal_sdk
