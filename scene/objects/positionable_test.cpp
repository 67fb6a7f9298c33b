#include "scene/objects/positionable.h"

#include <gtest/gtest.h>

#include <optional>

#include "render/scene/renderables/renderable.h"
#include "scene/objects/ar_object_testing.h"
#include "scene/testing/request_table.h"
#include "scene/testing/test_plugin.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core {
namespace {

using sdk_render_core::RenderableInstance;
using testing::arRow;

// An engine with AR objects, drawables and positionables over a renderer, and a plug-in whose
// module the test drives each frame.
struct PositionableScene {
    PositionableScene() : render(128, 96), scene(options()) {
        scene.engine().resume();
        plugin = std::make_shared<testing::TestQuorvelPlugin>("com.test.placer");
        EXPECT_TRUE(plugins.manager().addPlugin(plugin).success);
        ask(R"({"is":"AR.i.arProbeInterface.createDrawable","objectId":1})");
        ask(R"({"is":"AR.i.arProbeInterface.createDrawable","objectId":2})");
    }
    testing::HarnessOptions options() {
        testing::HarnessOptions o;
        o.participants = {};
        o.pluginManager = &plugins.manager();
        o.core3DEngine = render.core.get();
        o.extraInterfaces = {arRow<ARObjectInterface>("ARObject"),
                             arRow<DrawableInterface>("Drawable"),
                             arRow<Drawable2dInterface>("Drawable2d"),
                             arRow<testing::ARProbeInterface>("ARProbe"),
                             arRow<PositionableInterface>("Positionable")};
        return o;
    }
    std::string ask(const std::string& text) { return scene.request(text).getText(); }
    std::string create(long id, const std::string& name, const std::string& more = "") {
        return ask(R"({"is":"AR.i.positionableInterface.createPositionable","objectId":)" +
                   std::to_string(id) + R"(,"name":")" + name +
                   R"(","enabled":true,"camDrawableIds":"[1,2]")" + more + "}");
    }
    PositionableInterface& interface() {
        return *dynamic_cast<PositionableInterface*>(
            scene.engine().getInterfaceReceptionist().getRuntimeInterface("Positionable"));
    }
    PositionableInternal* object(long id) { return interface().get(id); }
    testing::TestJavaScriptModule& module() { return *plugin->module(); }
    // One frame in which the plug-in does `act` with the table it is handed.
    void frame(std::function<void(const std::map<std::string, sdk::Positionable*>&)> act = {}) {
        module().onUpdatePositionables = std::move(act);
        scene.frame();
        module().onUpdatePositionables = {};
    }
    std::vector<RenderableInstance*> instances(long id) {
        std::vector<RenderableInstance*> all;
        for (const auto& entry : object(id)->getRenderableInstances()) {
            all.insert(all.end(), entry.second.begin(), entry.second.end());
        }
        return all;
    }
    void destroy(long id) {
        ask(R"({"is":"AR.i.arProbeInterface.destroy","objectId":)" + std::to_string(id) + "}");
    }

    sdk_render_core::testing::CoreHarness render;
    testing::TestPluginManager plugins;
    testing::SceneHarness scene;
    std::shared_ptr<testing::TestQuorvelPlugin> plugin;
};

TEST(PositionableRequests, RequestTableRunsAsAPageWould) {
    PositionableScene p;
    const auto table = norvaso::testing::sourceDir() / "testdata/scene/objects/positionables.jsonl";
    for (const std::string& failure :
         testing::replayRequestTable(p.scene, testing::loadRequestTable(table))) {
        ADD_FAILURE() << failure;
    }
    // Found by id and, in the next frame, by name in the table the module gets.
    ASSERT_NE(p.object(7), nullptr);
    EXPECT_EQ(p.object(7)->getName(), "marker");
    EXPECT_EQ(p.instances(7).size(), 2u);
    EXPECT_TRUE(p.instances(9).empty());  // its drawable list did not parse
    EXPECT_EQ(p.interface().getPositionableTable().count("marker"), 1u);
    p.frame();
    EXPECT_EQ(p.module().namesPerFrame.back(), (std::vector<std::string>{"broken", "marker"}));
    EXPECT_EQ(p.object(7)->printObject().rfind("Positionable:<br/>\n", 0), 0u);
    const std::string tail = " - name: marker<br/>\n";
    EXPECT_EQ(p.object(7)->printObject().substr(p.object(7)->printObject().size() - tail.size()),
              tail);
    EXPECT_NE(p.interface().getSnapshot().find("PositionableInternal: <br/>\n"), std::string::npos);
}

TEST(PositionableTest, InstancesStayDisabledUntilThePluginReportsTheObjectInView) {
    PositionableScene p;
    ASSERT_EQ(p.create(7, "marker", R"(,"onEnterFieldOfVisionTriggerActive":true,)"
                                    R"("onExitFieldOfVisionTriggerActive":true)"),
              "7");
    for (int i = 0; i < 3; ++i) p.frame();
    ASSERT_EQ(p.instances(7).size(), 2u);
    for (RenderableInstance* instance : p.instances(7)) EXPECT_FALSE(instance->enabled);

    p.scene.platform.clear();
    p.frame([](const auto& table) { table.at("marker")->enteredFieldOfVision(); });
    EXPECT_TRUE(p.object(7)->isVisible());
    for (RenderableInstance* instance : p.instances(7)) EXPECT_TRUE(instance->enabled);
    p.frame([](const auto& table) { table.at("marker")->exitedFieldOfVision(); });
    EXPECT_FALSE(p.object(7)->isVisible());
    for (RenderableInstance* instance : p.instances(7)) EXPECT_FALSE(instance->enabled);
    EXPECT_EQ(p.scene.platform.scripts(),
              (std::vector<std::string>{"AR.om.getObjectForID(7).onEnterFieldOfVision()",
                                        "AR.om.getObjectForID(7).onExitFieldOfVision()"}));

    // Disabled by the script: in view or not, nothing is drawn.
    p.ask(R"({"is":"AR.i.arObjectInterface.setEnabled","objectId":7,"enabled":false})");
    p.frame([](const auto& table) { table.at("marker")->enteredFieldOfVision(); });
    for (RenderableInstance* instance : p.instances(7)) EXPECT_FALSE(instance->enabled);
}

TEST(PositionableTest, ThePluginsPositionAndMatricesReachTheInstancesOfThatFrame) {
    PositionableScene p;
    ASSERT_EQ(p.create(7, "marker"), "7");
    p.object(7)->getLocation().setXYZ(1.0f, 5.0f, 9.0f);
    float world[16], view[16], projection[16];
    for (int i = 0; i < 16; ++i) {
        world[i] = static_cast<float>(i) + 0.5f;
        view[i] = static_cast<float>(i) * 2.0f;
        projection[i] = -static_cast<float>(i);
    }
    p.frame([&](const auto& table) {
        sdk::Positionable* handle = table.at("marker");
        handle->setX(2.0f);
        handle->setViewMatrix(view);
        handle->setProjectionMatrix(projection);
        handle->setWorldMatrix(world);
    });
    const Location& location = p.object(7)->getLocation();
    EXPECT_EQ(location.getX(), 2.0f);
    EXPECT_EQ(location.getY(), 5.0f);
    EXPECT_EQ(location.getZ(), 9.0f);
    EXPECT_FALSE(location.isInverseViewValid());
    for (RenderableInstance* instance : p.instances(7)) {
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(instance->viewProjectionMatrix.f[i], world[i]);
            EXPECT_EQ(instance->viewMatrix.f[i], view[i]);
            EXPECT_EQ(instance->projectionMatrix.f[i], projection[i]);
        }
    }
    p.frame([](const auto& table) { table.at("marker")->setY(-4.0f); });
    EXPECT_EQ(location.getX(), 2.0f);
    EXPECT_EQ(location.getY(), -4.0f);
    EXPECT_EQ(location.getZ(), 9.0f);
}

// Another listener on a positionable's location: the object's instances and that listener both
// hear the plug-in's matrices, once each, and the object alone again once it leaves.
TEST(PositionableTest, EveryListenerOfTheLocationHearsThePluginsMatrices) {
    struct Spy : LocationListener {
        void locationChanged(const Location&, float, float, float) override {}
        void locationMatrixChanged(const Location& location) override {
            ++heard;
            world0 = location.getWorldMatrix().f[0];
        }
        void locationDestroyed(Location&) override {}
        int heard = 0;
        float world0 = 0.0f;
    };
    PositionableScene p;
    ASSERT_EQ(p.create(7, "marker"), "7");
    Location& location = p.object(7)->getLocation();
    Spy spy;
    float world[16] = {};
    const auto place = [&](float first) {
        world[0] = first;
        p.frame([&](const auto& table) { table.at("marker")->setWorldMatrix(world); });
    };
    struct Case {
        bool spyListens;
        float first;
        int heard;
    };
    for (const Case& c : {Case{true, 3.0f, 1}, Case{false, 4.0f, 1}}) {
        if (c.spyListens) {
            location.addLocationListener(spy);
        } else {
            location.removeLocationListener(spy);
        }
        place(c.first);
        EXPECT_EQ(spy.heard, c.heard) << c.first;
        EXPECT_EQ(spy.world0, 3.0f) << c.first;
        for (RenderableInstance* instance : p.instances(7)) {
            EXPECT_EQ(instance->viewProjectionMatrix.f[0], c.first);
        }
    }

    // A handle a plug-in builds from callables of its own calls those.
    std::vector<std::string> calls;
    sdk::PositionableFunctionCollection functions;
    functions.setX = [&](float) { calls.push_back("setX"); };
    functions.setWorldMatrix = [&](const float*) { calls.push_back("setWorldMatrix"); };
    functions.update = [&] { calls.push_back("update"); };
    sdk::Positionable own(functions);
    sdk::Positionable copy(own);
    copy.setX(1.0f);
    copy.setWorldMatrix(world);
    own.update();
    EXPECT_EQ(calls, (std::vector<std::string>{"setX", "setWorldMatrix", "update"}));
    EXPECT_THROW(own.setY(1.0f), std::bad_function_call);
}

TEST(PositionableTest, LeavingTheViewWithSnapOnExitKeepsTheObjectVisibleOnTheScreen) {
    PositionableScene p;
    ASSERT_EQ(p.create(7, "marker", R"(,"snapToScreenEnabledOnExitFieldOfVision":true,)"
                                    R"("snapContainerId":"box","snapPositionRight":1,)"
                                    R"("snapPositionBottom":1)"),
              "7");
    p.frame([](const auto& table) { table.at("marker")->enteredFieldOfVision(); });
    p.frame([](const auto& table) { table.at("marker")->exitedFieldOfVision(); });
    PositionableInternal& object = *p.object(7);
    EXPECT_TRUE(object.isVisible());
    EXPECT_TRUE(object.getScreenSnapper().hasActiveSnappingControl());
    EXPECT_EQ(object.getScreenSnapper().getControlledLocation(), &object.getLocation());
    for (RenderableInstance* instance : p.instances(7)) EXPECT_TRUE(instance->enabled);
}

TEST(PositionableTest, ANameMapsToItsNewestLivePositionableAndGoesWithTheLast) {
    PositionableScene p;
    ASSERT_EQ(p.create(7, "twin"), "7");
    ASSERT_EQ(p.create(8, "twin"), "8");
    ASSERT_EQ(p.create(9, "solo"), "9");
    p.frame([](const auto& table) { table.at("twin")->setX(8.0f); });
    EXPECT_EQ(p.object(8)->getLocation().getX(), 8.0f);
    EXPECT_EQ(p.object(7)->getLocation().getX(), 0.0f);

    p.destroy(8);
    p.frame([](const auto& table) { table.at("twin")->setX(7.0f); });
    EXPECT_EQ(p.object(7)->getLocation().getX(), 7.0f);
    p.destroy(7);
    p.frame();
    EXPECT_EQ(p.module().namesPerFrame.back(), std::vector<std::string>{"solo"});
}

TEST(PositionableTest, AnObjectDestroyedWhileThePluginRunsLeavesItsHandleHarmless) {
    PositionableScene p;
    ASSERT_EQ(p.create(7, "first", R"(,"onEnterFieldOfVisionTriggerActive":true)"), "7");
    ASSERT_EQ(p.create(8, "second"), "8");
    // The script's enter handler destroys the other positionable (through the engine, as its
    // destroy request does: a request from inside the call-out would take the page's request
    // lock under the engine lock, an order no page thread can produce).
    p.scene.platform.hook = [&p](const testing::PlatformCall& call) {
        if (call.slot == "platform_callJavaScript" &&
            call.arguments[0] == "AR.om.getObjectForID(7).onEnterFieldOfVision()") {
            p.scene.engine().destroyObject(p.scene.engine().getObject(8));
        }
    };
    std::optional<sdk::Positionable> kept;
    p.frame([&kept](const auto& table) {
        sdk::Positionable* second = table.at("second");
        kept.emplace(*second);  // a plug-in's own copy of the handle
        table.at("first")->enteredFieldOfVision();
        second->setX(1.0f);  // the object is gone: nothing happens
        second->enteredFieldOfVision();
        EXPECT_EQ(table.size(), 2u);  // the frame's table stays as it was
    });
    p.scene.platform.hook = {};
    EXPECT_EQ(p.object(8), nullptr);
    // The copy outlives the frame's handle too, and still reaches nothing.
    kept->setX(2.0f);
    kept->update();
    ASSERT_EQ(p.create(10, "third"), "10");
    p.frame();
    EXPECT_EQ(p.module().namesPerFrame.back(), (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(p.scene.engine().lockDepthForTesting(), 0);
}

// The frame's handles are made again after the table changed; a plug-in's own copy of a handle
// keeps reaching its object through the shared cell, and nothing once the object is gone (a copy
// left on a cell of its own would reach the freed object: run under ASan).
TEST(PositionableTest, APluginsCopyOfAHandleFollowsItsObjectAcrossTableChanges) {
    PositionableScene p;
    ASSERT_EQ(p.create(7, "first"), "7");
    std::optional<sdk::Positionable> kept;
    p.frame([&kept](const auto& table) { kept.emplace(*table.at("first")); });
    ASSERT_EQ(p.create(8, "second"), "8");
    p.frame([](const auto& table) { table.at("second")->setX(5.0f); });
    kept->setX(3.0f);
    EXPECT_EQ(p.object(7)->getLocation().getX(), 3.0f);
    EXPECT_EQ(p.object(8)->getLocation().getX(), 5.0f);
    p.frame([](const auto& table) { table.at("first")->setX(4.0f); });
    EXPECT_EQ(p.object(7)->getLocation().getX(), 4.0f);
    p.destroy(7);
    kept->setX(6.0f);
    kept->update();
    p.frame([](const auto& table) { EXPECT_EQ(table.count("first"), 0u); });
    EXPECT_EQ(p.object(8)->getLocation().getX(), 5.0f);
}

// A world that destroys a positionable when its delayed snap runs out, inside the frame's update
// that ran the timer out: the update ends there and reads nothing of it (run under ASan).
TEST(PositionableTest, APositionableDestroyedWhenItSnapsEndsItsUpdate) {
    PositionableScene p;
    ASSERT_EQ(p.create(7, "marker", R"(,"screenSnapDelay":1000,"onSnappedToScreenTriggerActive":true,)"
                                    R"("snapContainerId":"box","snapPositionRight":1,"snapPositionBottom":1)"),
              "7");
    ASSERT_EQ(p.create(8, "other"), "8");
    p.frame([](const auto& table) { table.at("marker")->enteredFieldOfVision(); });
    ASSERT_TRUE(p.object(7)->getScreenSnapper().isSnapTimerRunning());
    // The frame's update runs before the frame reads the clock: the next frame's sees the time.
    p.scene.clock->advanceMicroseconds(2'000'000);
    p.frame();
    bool destroyed = false;
    p.scene.platform.hook = [&](const testing::PlatformCall& call) {
        if (!destroyed && call.text().find("onSnappedToScreen") != std::string::npos) {
            destroyed = true;
            p.scene.engine().destroyObject(p.scene.engine().getObject(7));
        }
    };
    p.frame();
    p.scene.platform.hook = {};
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(p.object(7), nullptr);
    p.frame();
    EXPECT_EQ(p.module().namesPerFrame.back(), std::vector<std::string>{"other"});
    EXPECT_EQ(p.scene.engine().lockDepthForTesting(), 0);
}

TEST(PositionableTest, ModulesComeAndGoWithTheirPlugins) {
    PositionableScene p;
    ASSERT_EQ(p.create(7, "marker"), "7");
    p.frame();
    const size_t frames = p.module().namesPerFrame.size();
    ASSERT_TRUE(p.plugins.manager().removePlugin("com.test.placer").success);
    p.frame();
    EXPECT_EQ(p.module().namesPerFrame.size(), frames);
}

}  // namespace
}  // namespace norvaso::sdk_core
