#include "sdk/runtime/camera_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sdk/runtime/testing/fake_sdk.h"
#include "sdk/runtime/testing/recording_plugin.h"

namespace norvaso::universal_sdk {
namespace {

using runtime_testing::CallTrace;
using runtime_testing::Completions;
using runtime_testing::FakeSdk;
using runtime_testing::RecordingCameraInputModule;
using runtime_testing::RecordingPlugin;
using Calls = std::vector<std::string>;
using S = PlatformCameraState;

// A platform thread answering the completions the fake camera module holds.
std::size_t releaseFromPlatformThread(Completions& completions, bool ok) {
    std::size_t released = 0;
    std::thread platform([&] { released = completions.release(ok); });
    platform.join();
    return released;
}

class RecordingObserver : public CameraServiceObserver {
public:
    RecordingObserver(std::string name, CallTrace& trace, bool keep = false)
        : name_(std::move(name)), trace_(trace), keep_(keep) {}
    void newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) override {
        trace_.record(name_ + " frame " + std::to_string(frame.getId()));
        if (keep_) {
            frame.addRequestor();
            kept = frame;
        }
    }
    sdk::ManagedCameraFrame kept;

private:
    std::string name_;
    CallTrace& trace_;
    bool keep_;
};

struct CameraServiceFixture {
    CameraServiceFixture() {
        sdk.component.camera.startCompletions.hold();
        sdk.component.camera.stopCompletions.hold();
    }
    std::shared_ptr<CameraService> registerCamera() {
        EXPECT_TRUE(sdk.serviceManager.registerService(ServiceIdentifier::Camera));
        return camera();
    }
    // Registered, resumed, and its start completed by the platform.
    std::shared_ptr<CameraService> startedCamera() {
        auto camera = registerCamera();
        sdk.serviceManager.resume();
        EXPECT_EQ(releaseFromPlatformThread(starts(), true), 1u);
        return camera;
    }
    std::shared_ptr<CameraService> camera() {
        return std::dynamic_pointer_cast<CameraService>(
            sdk.serviceManager.getServiceForName(ServiceIdentifier::Camera));
    }
    // The platform camera's calls, without the one the service makes at construction.
    Calls cameraCalls() {
        Calls calls;
        for (const std::string& call : sdk.trace().callsStartingWith("camera do")) {
            if (call != "camera doEnableAsyncHandlers") calls.push_back(call);
        }
        return calls;
    }
    std::shared_ptr<RecordingPlugin> inputPlugin(const std::string& id, bool enabled,
                                                 RecordingCameraInputModule** module = nullptr) {
        auto plugin = std::make_shared<RecordingPlugin>(id, sdk.trace());
        auto input = std::make_unique<RecordingCameraInputModule>(sdk.trace());
        if (module != nullptr) *module = input.get();
        plugin->setCameraFrameInputPluginModule(std::move(input));
        plugin->setEnabled(enabled);
        return plugin;
    }
    Completions& starts() { return sdk.component.camera.startCompletions; }
    Completions& stops() { return sdk.component.camera.stopCompletions; }

    FakeSdk sdk;
};

TEST(CameraServiceTest, PlatformCameraStateMachine) {
    enum Step { Register, Resume, Pause, StartOk, StartFails, StopOk, StopFails };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int state;
        Calls calls;
    };
    const Calls setupStart = {"camera doSetup", "camera doStart"};
    const Calls setupStartStop = {"camera doSetup", "camera doStart", "camera doStop"};
    const Calls restarted = {"camera doSetup", "camera doStart", "camera doStop", "camera doStart"};
    const std::vector<Case> cases = {
        {"set up when registered", {Register}, S::SetUp, {"camera doSetup"}},
        {"started at the first resume", {Register, Resume}, S::Starting, setupStart},
        {"start completes", {Register, Resume, StartOk}, S::Started, setupStart},
        {"a failed start counts as started",
         {Register, Resume, StartFails},
         S::Started,
         setupStart},
        {"pause while starting: stopped once the start completes",
         {Register, Resume, Pause, StartOk},
         S::Stopping,
         setupStartStop},
        {"... and set up again when the stop completes",
         {Register, Resume, Pause, StartOk, StopOk},
         S::SetUp,
         setupStartStop},
        {"pause then resume while starting: the start stands",
         {Register, Resume, Pause, Resume, StartOk},
         S::Started,
         setupStart},
        {"pause when started", {Register, Resume, StartOk, Pause}, S::Stopping, setupStartStop},
        {"resume while stopping: restarted when the stop completes",
         {Register, Resume, StartOk, Pause, Resume, StopOk},
         S::Starting,
         restarted},
        {"paused again before the stop completes: stays set up until the next resume",
         {Register, Resume, StartOk, Pause, Resume, Pause, StopOk},
         S::SetUp,
         setupStartStop},
        {"... and starts at that resume",
         {Register, Resume, StartOk, Pause, Resume, Pause, StopOk, Resume},
         S::Starting,
         restarted},
        {"a failed stop ends set up",
         {Register, Resume, StartOk, Pause, StopFails},
         S::SetUp,
         setupStartStop},
        {"a failed stop does not restart",
         {Register, Resume, StartOk, Pause, Resume, StopFails},
         S::SetUp,
         setupStartStop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraServiceFixture f;
        for (Step step : c.steps) {
            switch (step) {
                case Register:
                    f.registerCamera();
                    break;
                case Resume:
                    f.sdk.serviceManager.resume();
                    break;
                case Pause:
                    f.sdk.serviceManager.pause();
                    break;
                case StartOk:
                case StartFails:
                    ASSERT_EQ(releaseFromPlatformThread(f.starts(), step == StartOk), 1u);
                    break;
                case StopOk:
                case StopFails:
                    ASSERT_EQ(releaseFromPlatformThread(f.stops(), step == StopOk), 1u);
                    break;
            }
        }
        EXPECT_EQ(f.camera()->getPlatformCameraState(), c.state);
        EXPECT_EQ(f.cameraCalls(), c.calls);
    }
}

sdk::CameraFrame rgbFrame(long id, std::vector<std::uint8_t>& pixels) {
    return sdk::CameraFrame(
        id, 1000 + id,
        sdk::ColorCameraFrameMetadata(60.0f, sdk::Size<int>(2, 2), sdk::CameraPosition::Back,
                                      sdk::ColorSpace::RGB, 1000),
        {sdk::CameraFramePlane(pixels.data(), static_cast<unsigned>(pixels.size()), 3, 6)});
}

TEST(CameraServiceTest, FramesReachObserversInAttachOrderThenTheRendererAndAreCopiedOnce) {
    CameraServiceFixture f;
    auto camera = f.registerCamera();
    ASSERT_EQ(camera->getState(), ServiceState::Paused) << "frames flow while paused as well";
    RecordingObserver first("first", f.sdk.trace());
    RecordingObserver second("second", f.sdk.trace(), true);
    RecordingObserver third("third", f.sdk.trace(), true);
    for (RecordingObserver* observer : {&first, &second, &third}) camera->addObserver(*observer);

    std::vector<std::uint8_t> pixels(12);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<std::uint8_t> original = pixels;
    f.sdk.trace().clear();
    f.sdk.component.camera.notifyNewUnmanagedCameraFrame(rgbFrame(5, pixels));
    EXPECT_EQ(f.sdk.trace().calls(), (Calls{"first frame 5", "second frame 5", "third frame 5",
                                            "component managedCameraFrameAvailable 5"}));

    // The platform reuses its buffer; the kept frames hold one shared copy.
    std::memset(pixels.data(), 0xff, pixels.size());
    const std::vector<sdk::CameraFramePlane> secondData = second.kept.getRequestedData();
    const std::vector<sdk::CameraFramePlane> thirdData = third.kept.getRequestedData();
    ASSERT_EQ(secondData.size(), 1u);
    ASSERT_EQ(thirdData.size(), 1u);
    EXPECT_EQ(secondData[0].getData(), thirdData[0].getData()) << "one copy for both";
    EXPECT_NE(secondData[0].getData(), pixels.data());
    EXPECT_EQ(std::memcmp(secondData[0].getData(), original.data(), original.size()), 0);
    for (RecordingObserver* observer : {&first, &second, &third}) camera->removeObserver(*observer);
}

TEST(CameraServiceTest, AFrameNobodyKeepsIsNotCopied) {
    CameraServiceFixture f;
    auto camera = f.registerCamera();
    RecordingObserver peek("peek", f.sdk.trace());
    camera->addObserver(peek);
    struct Holder : CameraServiceObserver {
        // Keeps the frame without asking for its data.
        void newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) override { held = frame; }
        sdk::ManagedCameraFrame held;
    } holder;
    camera->addObserver(holder);
    std::vector<std::uint8_t> pixels(12, 9);
    f.sdk.component.camera.notifyNewUnmanagedCameraFrame(rgbFrame(1, pixels));
    EXPECT_TRUE(holder.held.getRequestedData().empty());
    camera->removeObserver(peek);
    camera->removeObserver(holder);
}

TEST(CameraServiceTest, AnObserverThatThrowsDoesNotStopTheFrame) {
    CameraServiceFixture f;
    auto camera = f.registerCamera();
    struct Throwing : CameraServiceObserver {
        void newCameraFrameAvailable(sdk::ManagedCameraFrame&) override {
            throw std::runtime_error("observer failed");
        }
    } throwing;
    RecordingObserver after("after", f.sdk.trace());
    camera->addObserver(throwing);
    camera->addObserver(after);
    f.sdk.trace().clear();
    std::vector<std::uint8_t> pixels(12);
    f.sdk.component.camera.notifyNewUnmanagedCameraFrame(rgbFrame(2, pixels));
    EXPECT_EQ(f.sdk.trace().calls(),
              (Calls{"after frame 2", "component managedCameraFrameAvailable 2"}));
    camera->removeObserver(throwing);
    camera->removeObserver(after);
}

TEST(CameraServiceTest, AnEnabledInputPluginTakesTheRunningCameraAndHearsOfTheRelease) {
    struct Case {
        const char* name;
        bool stopSucceeds;
        Calls moduleCalls;
    };
    const std::vector<Case> cases = {
        {"stop succeeds: released at the stop and again at the next resume",
         true,
         {"input onCameraReleased", "input onCameraReleased"}},
        {"stop fails: the module hears code -1",
         false,
         {"input onCameraReleaseFailed -1", "input onCameraReleased"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraServiceFixture f;
        auto camera = f.startedCamera();
        ASSERT_TRUE(f.sdk.pluginManager.addPlugin(f.inputPlugin("taker", true)).success);
        EXPECT_EQ(camera->getPlatformCameraState(), S::Stopping);
        ASSERT_EQ(releaseFromPlatformThread(f.stops(), c.stopSucceeds), 1u);
        EXPECT_EQ(camera->getPlatformCameraState(), S::NotSetUp);
        EXPECT_EQ(f.cameraCalls(), (Calls{"camera doSetup", "camera doStart", "camera doStop",
                                          "camera doTeardown"}));
        // The next resume tells the module once more; later ones do not.
        for (int round = 0; round < 2; ++round) {
            f.sdk.serviceManager.pause();
            f.sdk.serviceManager.resume();
        }
        EXPECT_EQ(f.sdk.trace().callsStartingWith("input"), c.moduleCalls);
        EXPECT_EQ(camera->getPlatformCameraState(), S::NotSetUp) << "the module keeps the camera";
    }
}

TEST(CameraServiceTest, TheUserSwitchPausesAndResumesTheModulesFrames) {
    CameraServiceFixture f;
    auto camera = f.registerCamera();
    ASSERT_TRUE(f.sdk.pluginManager.addPlugin(f.inputPlugin("taker", true)).success);
    f.sdk.serviceManager.resume();
    ASSERT_EQ(camera->getState(), ServiceState::Running);
    f.sdk.trace().clear();

    // Switched off, as the SDK object passes it on; a second switch-off changes nothing.
    for (int round = 0; round < 2; ++round) {
        camera->setDisabledByUser(true);
        f.sdk.serviceManager.setServiceEnabled(ServiceIdentifier::Camera, false);
    }
    EXPECT_EQ(f.sdk.trace().calls(), (Calls{"input pauseCameraFrameUpdates"}));
    EXPECT_EQ(camera->getState(), ServiceState::Paused);

    // Switched on: frames resume, but the service stays paused until the manager resumes it.
    camera->setDisabledByUser(false);
    EXPECT_TRUE(f.sdk.serviceManager.setServiceEnabled(ServiceIdentifier::Camera, true).success);
    EXPECT_EQ(f.sdk.trace().calls(),
              (Calls{"input pauseCameraFrameUpdates", "input resumeCameraFrameUpdates"}));
    EXPECT_EQ(camera->getState(), ServiceState::Paused);
    f.sdk.serviceManager.resume();
    EXPECT_EQ(camera->getState(), ServiceState::Running);
    EXPECT_EQ(f.cameraCalls(), Calls{}) << "the module keeps the camera throughout";
}

TEST(CameraServiceTest, ADisabledInputPluginIsOnlyNotedUntilItIsEnabled) {
    CameraServiceFixture f;
    auto camera = f.registerCamera();
    const auto plugin = f.inputPlugin("later", false);
    ASSERT_TRUE(f.sdk.pluginManager.addPlugin(plugin).success);
    EXPECT_EQ(f.cameraCalls(), (Calls{"camera doSetup"}));
    EXPECT_EQ(camera->getPlatformCameraState(), S::SetUp);

    plugin->setEnabled(true);
    f.sdk.pluginManager.preparePluginUpdates();
    EXPECT_EQ(f.cameraCalls(), (Calls{"camera doSetup", "camera doTeardown"}));
    EXPECT_EQ(camera->getPlatformCameraState(), S::NotSetUp);
}

TEST(CameraServiceTest, TheCameraComesBackWhenThePluginReleasesItOrGoes) {
    enum How { Released, Removed, SwitchedOffThenRemoved };
    struct Case {
        const char* name;
        How how;
    };
    const std::vector<Case> cases = {
        {"released by the module from its own thread", Released},
        {"plug-in removed: back at the next resume", Removed},
        // The module in use must be forgotten with its plug-in even when the plug-in was
        // switched off first; the user switch then must not reach the destroyed module.
        {"plug-in switched off, then removed: back at the next resume", SwitchedOffThenRemoved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraServiceFixture f;
        auto camera = f.startedCamera();
        RecordingCameraInputModule* module = nullptr;
        auto plugin = f.inputPlugin("taker", true, &module);
        ASSERT_TRUE(f.sdk.pluginManager.addPlugin(plugin).success);
        ASSERT_EQ(releaseFromPlatformThread(f.stops(), true), 1u);
        if (c.how == Released) {
            std::thread pluginThread([module] { module->notifyPluginCameraReleased(); });
            pluginThread.join();
        } else {
            if (c.how == SwitchedOffThenRemoved) {
                plugin->setEnabled(false);
                f.sdk.pluginManager.preparePluginUpdates();
            }
            ASSERT_TRUE(f.sdk.pluginManager.removePlugin("taker").success);
            plugin.reset();  // the plug-in and its module are gone
            camera->setDisabledByUser(true);
            f.sdk.serviceManager.pause();
            f.sdk.serviceManager.resume();
        }
        EXPECT_EQ(f.cameraCalls(),
                  (Calls{"camera doSetup", "camera doStart", "camera doStop", "camera doTeardown",
                         "camera doSetup", "camera doStart"}));
        EXPECT_EQ(camera->getPlatformCameraState(), S::Starting);
    }
}

TEST(CameraServiceTest, RemovingAnInputPluginCutsItsFramesOff) {
    CameraServiceFixture f;
    f.registerCamera();
    RecordingCameraInputModule* module = nullptr;
    const auto plugin = f.inputPlugin("taker", true, &module);
    ASSERT_TRUE(f.sdk.pluginManager.addPlugin(plugin).success);
    int frames = 0;
    module->registerNotifyNewUnmanagedCameraFrameHandler(
        [&](const sdk::CameraFrame&) { ++frames; });
    std::vector<std::uint8_t> pixels(12);
    module->notifyNewUnmanagedCameraFrameToSDK(rgbFrame(1, pixels));
    ASSERT_TRUE(f.sdk.pluginManager.removePlugin("taker").success);
    module->notifyNewUnmanagedCameraFrameToSDK(rgbFrame(2, pixels));
    EXPECT_EQ(frames, 1);
}

TEST(CameraServiceTest, LateCompletionsFramesAndReleasesAfterTheServiceWentAreHarmless) {
    CameraServiceFixture f;
    f.registerCamera();
    RecordingObserver observer("observer", f.sdk.trace());
    f.camera()->addObserver(observer);
    f.sdk.serviceManager.resume();  // start in flight
    // A plug-in takes the camera meanwhile: the start is to be followed by a stop.
    RecordingCameraInputModule* module = nullptr;
    const auto taker = f.inputPlugin("taker", true, &module);
    ASSERT_TRUE(f.sdk.pluginManager.addPlugin(taker).success);
    EXPECT_EQ(f.camera()->getPlatformCameraState(), S::StartingStopRequested);
    f.sdk.serviceManager.unregisterService(ServiceIdentifier::Camera);
    ASSERT_FALSE(f.sdk.serviceManager.isServiceRegistered(ServiceIdentifier::Camera));
    EXPECT_EQ(f.sdk.trace().callsStartingWith("camera doForce"),
              (Calls{"camera doForceAsyncHandlersCancellation"}));
    const Calls before = f.sdk.trace().calls();

    EXPECT_EQ(releaseFromPlatformThread(f.starts(), true), 1u);
    std::vector<std::uint8_t> pixels(12);
    std::thread cameraThread(
        [&] { f.sdk.component.camera.notifyNewUnmanagedCameraFrame(rgbFrame(9, pixels)); });
    cameraThread.join();
    module->notifyPluginCameraReleased();
    EXPECT_EQ(f.sdk.trace().calls(), before) << "no platform call, no observer, no renderer";
}

TEST(CameraServiceTest, AStopInFlightWhenTheServiceGoesIsNotAnsweredIntoIt) {
    CameraServiceFixture f;
    f.startedCamera();
    f.sdk.serviceManager.unregisterService(ServiceIdentifier::Camera);
    EXPECT_EQ(f.cameraCalls(), (Calls{"camera doSetup", "camera doStart",
                                      "camera doForceAsyncHandlersCancellation", "camera doStop"}));
    EXPECT_EQ(releaseFromPlatformThread(f.stops(), true), 1u);
    EXPECT_EQ(f.cameraCalls().size(), 4u) << "no teardown into a destroyed service";
}

// The check-then-register paths of the SDK start, a plug-in's arrival and the computer vision
// service each ask for the camera service while one is registered; a ready-made second one can
// also be handed in. The one registered keeps its camera and its frames.
TEST(CameraServiceTest, ADroppedDuplicateLeavesTheRegisteredServiceItsCamera) {
    CameraServiceFixture f;
    auto camera = f.startedCamera();
    RecordingObserver observer("observer", f.sdk.trace());
    camera->addObserver(observer);
    const Calls before = f.cameraCalls();

    EXPECT_FALSE(f.sdk.serviceManager.registerService(ServiceIdentifier::Camera));
    EXPECT_FALSE(f.sdk.serviceManager.registerService(std::make_unique<CameraService>(
        f.sdk.serviceManager, f.sdk.pluginManager, f.sdk.getCameraInterface())));
    EXPECT_EQ(f.camera(), camera);
    EXPECT_EQ(f.cameraCalls(), before) << "no cancellation, stop or teardown of the shared camera";
    EXPECT_EQ(camera->getPlatformCameraState(), S::Started);

    f.sdk.trace().clear();
    std::vector<std::uint8_t> pixels(12);
    for (long id : {1, 2, 3}) f.sdk.component.camera.notifyNewUnmanagedCameraFrame(rgbFrame(id, pixels));
    EXPECT_EQ(f.sdk.trace().callsStartingWith("observer"),
              (Calls{"observer frame 1", "observer frame 2", "observer frame 3"}));
    camera->removeObserver(observer);
}

// A module that, hearing of the release, waits (bounded) for a helper thread that calls the
// camera service: that works only when the service holds none of its locks during the call.
class WaitingModule : public RecordingCameraInputModule {
public:
    WaitingModule(CallTrace& trace, CameraService*& camera)
        : RecordingCameraInputModule(trace), trace_(trace), camera_(camera) {}
    ~WaitingModule() override { joinHelpers(); }
    void onCameraReleased() override {
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        helpers_.emplace_back([this, done = std::move(done)]() mutable {
            camera_->setDisabledByUser(false);
            done.set_value();
        });
        const bool helped = finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        trace_.record(helped ? "input released, helper done" : "input released, helper stuck");
    }
    void joinHelpers() {
        for (std::thread& helper : helpers_) helper.join();
        helpers_.clear();
    }

private:
    CallTrace& trace_;
    CameraService*& camera_;
    std::vector<std::thread> helpers_;
};

TEST(CameraServiceTest, AModuleHearsOfTheReleaseWithNoLockOfTheServiceHeld) {
    for (const bool stopCompletesAtOnce : {false, true}) {
        SCOPED_TRACE(stopCompletesAtOnce ? "the stop completes inside the take-over"
                                         : "the stop completes on a platform thread");
        CameraServiceFixture f;
        if (stopCompletesAtOnce) f.stops().completeImmediately(true);
        auto camera = f.startedCamera();
        CameraService* target = camera.get();
        auto plugin = std::make_shared<RecordingPlugin>("taker", f.sdk.trace());
        auto owned = std::make_unique<WaitingModule>(f.sdk.trace(), target);
        WaitingModule* module = owned.get();
        plugin->setCameraFrameInputPluginModule(std::move(owned));
        plugin->setEnabled(true);
        ASSERT_TRUE(f.sdk.pluginManager.addPlugin(plugin).success);
        if (!stopCompletesAtOnce) {
            ASSERT_EQ(releaseFromPlatformThread(f.stops(), true), 1u);
        }
        // And once more at the next resume, on the runtime's thread.
        f.sdk.serviceManager.pause();
        f.sdk.serviceManager.resume();
        module->joinHelpers();
        EXPECT_EQ(f.sdk.trace().callsStartingWith("input released"),
                  (Calls{"input released, helper done", "input released, helper done"}));
        ASSERT_TRUE(f.sdk.pluginManager.removePlugin("taker").success);
    }
}

// The module's plug-in is removed on another thread while the module is inside its release
// call: the removal waits for the call to return before the module may go, also when the camera
// service is going away at the same time.
TEST(CameraServiceTest, RemovingAPluginWaitsForAReleaseCallIntoItsModule) {
    class BlockingModule : public RecordingCameraInputModule {
    public:
        BlockingModule(CallTrace& trace, std::shared_future<void> go)
            : RecordingCameraInputModule(trace), trace_(trace), go_(std::move(go)) {}
        void onCameraReleased() override {
            entered.set_value();
            go_.wait_for(std::chrono::seconds(10));
            trace_.record("input release returns");
        }
        std::promise<void> entered;

    private:
        CallTrace& trace_;
        std::shared_future<void> go_;
    };

    for (const bool serviceGoes : {false, true}) {
        SCOPED_TRACE(serviceGoes ? "while the service goes away" : "the service stays");
        CameraServiceFixture f;
        f.startedCamera();
        std::promise<void> go;
        auto plugin = std::make_shared<RecordingPlugin>("taker", f.sdk.trace());
        auto owned = std::make_unique<BlockingModule>(f.sdk.trace(), go.get_future().share());
        std::future<void> entered = owned->entered.get_future();
        plugin->setCameraFrameInputPluginModule(std::move(owned));
        plugin->setEnabled(true);
        ASSERT_TRUE(f.sdk.pluginManager.addPlugin(plugin).success);

        std::thread platform([&] { f.stops().release(true); });
        ASSERT_EQ(entered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        std::thread unregistering;
        if (serviceGoes) {
            // The service's destruction waits for the call as well.
            unregistering = std::thread(
                [&] { f.sdk.serviceManager.unregisterService(ServiceIdentifier::Camera); });
            for (int i = 0; i < 10000 && f.sdk.serviceManager.isServiceRegistered(
                                             ServiceIdentifier::Camera);
                 ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        std::promise<void> removedPromise;
        std::future<void> removed = removedPromise.get_future();
        std::thread remover([&, plugin = std::move(plugin)]() mutable {
            EXPECT_TRUE(f.sdk.pluginManager.removePlugin("taker").success);
            plugin.reset();  // the module goes with its plug-in
            f.sdk.trace().record("plug-in removed");
            removedPromise.set_value();
        });
        EXPECT_EQ(removed.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
            << "the removal did not wait for the module's call";
        go.set_value();
        platform.join();
        remover.join();
        if (unregistering.joinable()) unregistering.join();
        EXPECT_EQ(f.sdk.trace().callsStartingWith("input release returns").size(), 1u);
        const Calls calls = f.sdk.trace().calls();
        const auto returned = std::find(calls.begin(), calls.end(), "input release returns");
        const auto gone = std::find(calls.begin(), calls.end(), "plug-in removed");
        EXPECT_LT(returned, gone);
    }
}

}  // namespace
}  // namespace norvaso::universal_sdk
