#include "sdk/runtime/plugin_manager_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sdk/runtime/camera_service.h"
#include "sdk/runtime/device_motion_service.h"
#include "sdk/runtime/testing/fake_sdk.h"
#include "sdk/runtime/testing/recording_plugin.h"

namespace norvaso::universal_sdk {
namespace {

using runtime_testing::FakeSdk;
using runtime_testing::RecordingPlugin;
using runtime_testing::RecordingPluginManagerObserver;
using Calls = std::vector<std::string>;

sdk::CameraFrame frame(long id) {
    return sdk::CameraFrame(
        id, 0,
        sdk::ColorCameraFrameMetadata(60.0f, sdk::Size<int>(2, 2), sdk::CameraPosition::Back,
                                      sdk::ColorSpace::RGB, 1000),
        {});
}

sdk::DeviceRotationEvent rotation() {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return sdk::DeviceRotationEvent(sdk::DeviceMotionData::copyOf(identity));
}

struct PluginManagerFixture {
    PluginManagerFixture() { sdk.trace().clear(); }
    std::shared_ptr<RecordingPlugin> plugin(const std::string& id, bool enabled = true) {
        auto p = std::make_shared<RecordingPlugin>(id, sdk.trace());
        p->setEnabled(enabled);
        return p;
    }
    // Everything the plug-in manager's dispatch can reach, once.
    void dispatchAll(long frameId) {
        sdk::ManagedCameraFrame managed(frame(frameId));
        manager().newCameraFrameAvailable(managed);
        manager().deviceRotationEventAvailable(rotation());
        manager().preparePluginUpdates();
        manager().updatePlugins(sdk.bridges.trackingInterface.getRecognizedTargetsBucket());
    }
    Calls calls(const std::string& prefix = "") { return sdk.trace().callsStartingWith(prefix); }
    PluginManagerInternal& manager() { return sdk.pluginManager; }

    FakeSdk sdk;
};

TEST(PluginManagerInternalTest, AddFailuresLeaveEverythingUntouched) {
    PluginManagerFixture f;
    RecordingPluginManagerObserver observer("observer", f.sdk.trace());
    f.manager().addObserver(observer);
    ASSERT_TRUE(f.manager().addPlugin(f.plugin("p")).success);
    f.sdk.trace().clear();

    struct Case {
        const char* name;
        std::shared_ptr<sdk::Plugin> plugin;
        int code;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"null", nullptr, 10001, "The given shared_ptr equals nullptr. This is not allowed"},
        {"no identifier", f.plugin(""), 10002, "Cannot add plugin because it has no id."},
        {"identifier taken", f.plugin("p"), 10003,
         "Cannot add plugin because another plugin with the same id already exists."},
    };
    const std::shared_ptr<sdk::Plugin> first = f.manager().getPlugin("p");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sdk::CallStatus status = f.manager().addPlugin(c.plugin);
        EXPECT_FALSE(status.success);
        EXPECT_EQ(status.error.getCode(), c.code);
        EXPECT_EQ(status.error.getDomain(), "com.norvaso.plugin");
        EXPECT_EQ(status.error.getMessage(), c.message);
        EXPECT_EQ(status.error.getUnderlyingError(), nullptr);
    }
    EXPECT_TRUE(f.calls().empty()) << "no plug-in initialised, no observer told";
    EXPECT_EQ(f.manager().getPlugin("p"), first);

    const sdk::CallStatus missing = f.manager().removePlugin("nope");
    EXPECT_EQ(missing.error.getCode(), 10004);
    EXPECT_EQ(missing.error.getDomain(), "com.norvaso.plugin");
    EXPECT_EQ(missing.error.getMessage(), "No plugin found for the given identifier 'nope'");
    EXPECT_EQ(f.manager().getPlugin("nope"), nullptr);
    f.manager().removeObserver(observer);
}

TEST(PluginManagerInternalTest, AddAndRemoveFollowTheSdksRunningState) {
    struct Case {
        const char* name;
        bool running;
        Calls add;
        Calls remove;
    };
    const std::vector<Case> cases = {
        {"running",
         true,
         {"p initialize /tmp/plugins", "p resume 0", "observer pluginAdded p (stored)"},
         {"observer pluginRemoved p", "p pause", "p destroy"}},
        {"stopped",
         false,
         {"p initialize /tmp/plugins", "observer pluginAdded p (stored)"},
         {"observer pluginRemoved p", "p destroy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginManagerFixture f;
        // The observer checks that the plug-in is stored when it hears of it.
        struct Checking : RecordingPluginManagerObserver {
            Checking(PluginManagerFixture& f)
                : RecordingPluginManagerObserver("observer", f.sdk.trace()), f(f) {}
            void pluginAdded(sdk::Plugin& plugin) override {
                f.sdk.trace().record(
                    "observer pluginAdded " + plugin.getIdentifier() +
                    (f.manager().getPlugin(plugin.getIdentifier()) ? " (stored)" : " (missing)"));
            }
            PluginManagerFixture& f;
        } observer(f);
        f.manager().addObserver(observer);
        f.sdk.running = c.running;
        ASSERT_TRUE(f.manager().addPlugin(f.plugin("p")).success);
        EXPECT_EQ(f.calls(), c.add);
        f.sdk.trace().clear();
        ASSERT_TRUE(f.manager().removePlugin("p").success);
        EXPECT_EQ(f.calls(), c.remove);
        EXPECT_EQ(f.manager().getPlugin("p"), nullptr);
        f.manager().removeObserver(observer);
    }
}

TEST(PluginManagerInternalTest, DisabledPluginsReceiveNothingAndEnablingWaitsForTheNextPrepare) {
    PluginManagerFixture f;
    RecordingPluginManagerObserver observer("observer", f.sdk.trace());
    f.manager().addObserver(observer);
    f.sdk.start();
    const auto p = f.plugin("p", false);
    ASSERT_TRUE(f.manager().addPlugin(p).success);
    EXPECT_EQ(f.calls("p "), (Calls{"p initialize /tmp/plugins", "p resume 0"}));
    EXPECT_EQ(f.calls("observer"), (Calls{"observer pluginAdded p"}));

    // Two frames of everything, then pause and resume of the manager: nothing reaches it.
    f.sdk.trace().clear();
    f.dispatchAll(1);
    f.dispatchAll(2);
    f.manager().pause();
    f.manager().resume(0);
    EXPECT_EQ(f.calls(), Calls{});

    // Switched on: frames wait until the next prepare has resumed it.
    p->setEnabled(true);
    sdk::ManagedCameraFrame early(frame(3));
    f.manager().newCameraFrameAvailable(early);
    EXPECT_EQ(f.calls(), Calls{});
    f.dispatchAll(4);
    f.dispatchAll(5);
    EXPECT_EQ(f.calls(),
              (Calls{"p resume 0", "observer pluginEnabled p", "p prepareUpdate", "p update",
                     "p frame 5", "p rotation", "p prepareUpdate", "p update"}));

    // Switched off: dispatch stops at once, the next prepare pauses it and tells the observer.
    f.sdk.trace().clear();
    p->setEnabled(false);
    f.dispatchAll(6);
    f.dispatchAll(7);
    EXPECT_EQ(f.calls(), (Calls{"p pause", "observer pluginDisabled p"}));
    f.manager().removeObserver(observer);
}

TEST(PluginManagerInternalTest, FramesAndEventsWaitForTheFirstResumeAndStopAtPause) {
    PluginManagerFixture f;
    ASSERT_TRUE(f.manager().addPlugin(f.plugin("p")).success);
    f.sdk.trace().clear();
    sdk::ManagedCameraFrame before(frame(1));
    f.manager().newCameraFrameAvailable(before);
    f.manager().deviceRotationEventAvailable(rotation());
    f.manager().resume(0);
    sdk::ManagedCameraFrame during(frame(2));
    f.manager().newCameraFrameAvailable(during);
    f.manager().deviceOrientationEventAvailable(
        sdk::DeviceOrientationEvent(rotation().getDeviceMotionData()));
    f.manager().pause();
    sdk::ManagedCameraFrame after(frame(3));
    f.manager().newCameraFrameAvailable(after);
    EXPECT_EQ(f.calls(), (Calls{"p resume 0", "p frame 2", "p orientation", "p pause"}));
}

TEST(PluginManagerInternalTest, ALateObserverHearsOfTheEnabledPluginsOnly) {
    PluginManagerFixture f;
    ASSERT_TRUE(f.manager().addPlugin(f.plugin("on")).success);
    ASSERT_TRUE(f.manager().addPlugin(f.plugin("off", false)).success);
    f.sdk.trace().clear();
    RecordingPluginManagerObserver late("late", f.sdk.trace());
    f.manager().addObserver(late);
    f.manager().addObserver(late);
    EXPECT_EQ(f.calls("late"), (Calls{"late pluginAdded on"}));
    f.manager().removeObserver(late);
}

TEST(PluginManagerInternalTest, RemovingAllPluginsDestroysButKeepsThem) {
    PluginManagerFixture f;
    ASSERT_TRUE(f.manager().addPlugin(f.plugin("a")).success);
    ASSERT_TRUE(f.manager().addPlugin(f.plugin("b", false)).success);
    f.sdk.trace().clear();
    f.manager().removeAllPlugins();
    Calls calls = f.calls();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (Calls{"a destroy", "b destroy"}));
    EXPECT_NE(f.manager().getPlugin("a"), nullptr);
    EXPECT_NE(f.manager().getPlugin("b"), nullptr);
}

TEST(PluginManagerInternalTest, PluginsMayRemoveAndAddPluginsFromInsideADispatch) {
    PluginManagerFixture f;
    struct SelfRemoving : RecordingPlugin {
        SelfRemoving(PluginManagerFixture& f) : RecordingPlugin("self", f.sdk.trace()), f(f) {}
        void update(const sdk::RecognizedTargetsBucket& bucket) override {
            RecordingPlugin::update(bucket);
            f.manager().removePlugin("self");
            f.manager().removePlugin("other");
            f.manager().addPlugin(f.plugin("newcomer"));
        }
        PluginManagerFixture& f;
    };
    ASSERT_TRUE(f.manager().addPlugin(std::make_shared<SelfRemoving>(f)).success);
    ASSERT_TRUE(f.manager().addPlugin(f.plugin("other")).success);
    RecordingPluginManagerObserver observer("observer", f.sdk.trace());
    f.manager().addObserver(observer);
    f.manager().preparePluginUpdates();
    f.sdk.trace().clear();
    f.manager().updatePlugins(f.sdk.bridges.trackingInterface.getRecognizedTargetsBucket());
    const Calls calls = f.calls();
    const auto at = [&calls](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    const auto missing = static_cast<std::ptrdiff_t>(calls.size());
    // "other" may have run before "self" removed it; it is destroyed either way and never
    // updated afterwards; the newcomer waits for the next frame.
    EXPECT_NE(at("self update"), missing);
    EXPECT_NE(at("other destroy"), missing);
    EXPECT_EQ(at("newcomer update"), missing);
    // The observer hears of the changes once the plug-ins' pass is over, in their order.
    EXPECT_EQ(f.calls("observer"),
              (Calls{"observer pluginRemoved self", "observer pluginRemoved other",
                     "observer pluginAdded newcomer"}));
    EXPECT_GT(at("observer pluginRemoved self"), at("self destroy"));
    EXPECT_EQ(f.manager().getPlugin("self"), nullptr);
    EXPECT_NE(f.manager().getPlugin("newcomer"), nullptr);
    f.manager().removeObserver(observer);
}

TEST(PluginManagerInternalTest, ObserversHearOfAPluginInTheOrderOfItsChanges) {
    PluginManagerFixture f;
    // The first observer removes the plug-in as soon as it hears that it was switched on; the
    // second must still hear "enabled" before "removed".
    struct Remover : RecordingPluginManagerObserver {
        Remover(PluginManagerFixture& f) : RecordingPluginManagerObserver("first", f.sdk.trace()), f(f) {}
        void pluginEnabled(sdk::Plugin& plugin) override {
            RecordingPluginManagerObserver::pluginEnabled(plugin);
            f.manager().removePlugin(plugin.getIdentifier());
        }
        PluginManagerFixture& f;
    } first(f);
    RecordingPluginManagerObserver second("second", f.sdk.trace());
    const auto p = f.plugin("p", false);
    ASSERT_TRUE(f.manager().addPlugin(p).success);
    f.manager().addObserver(first);
    f.manager().addObserver(second);
    p->setEnabled(true);
    f.manager().preparePluginUpdates();
    Calls news;
    for (const std::string& call : f.calls()) {
        if (call.compare(0, 2, "p ") != 0) news.push_back(call);
    }
    EXPECT_EQ(news, (Calls{"first pluginEnabled p", "second pluginEnabled p",
                           "first pluginRemoved p", "second pluginRemoved p"}));
    f.manager().removeObserver(first);
    f.manager().removeObserver(second);
}

TEST(PluginManagerInternalTest, FollowsTheCameraAndDeviceMotionServices) {
    PluginManagerFixture f;
    ServiceManager& services = f.sdk.serviceManager;
    ASSERT_TRUE(services.registerService(ServiceIdentifier::Camera));
    ASSERT_TRUE(services.registerService(ServiceIdentifier::DeviceMotion));
    auto camera = std::dynamic_pointer_cast<CameraService>(
        services.getServiceForName(ServiceIdentifier::Camera));
    auto motion = std::dynamic_pointer_cast<DeviceMotionService>(
        services.getServiceForName(ServiceIdentifier::DeviceMotion));
    EXPECT_TRUE(camera->hasObserver(f.manager()));
    EXPECT_TRUE(motion->hasObserver(f.manager()));

    // Announced again (the SDK's start adds the manager once more): no duplicate entries.
    services.addObserver(f.manager());
    EXPECT_EQ(camera->getObserverCount(), 1u);
    EXPECT_EQ(motion->getObserverCount(), 1u);

    services.unregisterService(ServiceIdentifier::Camera);
    EXPECT_FALSE(services.isServiceRegistered(ServiceIdentifier::Camera));
    EXPECT_EQ(camera->getObserverCount(), 0u) << "the manager left the camera service's list";
}

}  // namespace
}  // namespace norvaso::universal_sdk
