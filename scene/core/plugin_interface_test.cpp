#include "scene/core/plugin_interface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <json/reader.h>

#include "scene/testing/request_table.h"
#include "scene/testing/test_plugin.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core {
namespace {

using testing::TestQuorvelPlugin;

std::string styled(const std::string& json) {
    Json::Value value;
    Json::Reader().parse(json, value);
    return value.toStyledString();
}

// An engine with the plug-in interface over the runtime's plug-in manager.
struct PluginScene {
    static testing::HarnessOptions options(sdk::PluginManager& manager) {
        testing::HarnessOptions o;
        o.pluginManager = &manager;
        o.participants = {};
        o.extraInterfaces = {{"Plugin", [](QuorvelEngine& engine, const sdk::TrackerManager*) {
                                  return std::make_unique<PluginInterface>(engine);
                              }}};
        return o;
    }
    PluginScene() : scene(options(plugins.manager())) { scene.engine().resume(); }

    std::shared_ptr<TestQuorvelPlugin> add(const std::string& id, std::string script = "") {
        auto plugin = std::make_shared<TestQuorvelPlugin>(id);
        plugin->module()->script = std::move(script);
        plugin->module()->methods = {"echo"};
        EXPECT_TRUE(plugins.manager().addPlugin(plugin).success);
        return plugin;
    }
    PluginInterface& interface() {
        return *dynamic_cast<PluginInterface*>(
            scene.engine().getInterfaceReceptionist().getRuntimeInterface("Plugin"));
    }
    // The log's script texts and injections, in order.
    std::vector<std::string> outward() const {
        std::vector<std::string> out;
        for (const std::string& entry : scene.log.entries()) {
            if (entry.rfind("script ", 0) == 0 ||
                entry.rfind("platform platform_injectJavaScriptAPI", 0) == 0) {
                out.push_back(entry);
            }
        }
        return out;
    }

    testing::TestPluginManager plugins;
    testing::SceneHarness scene;
};

TEST(PluginInterfaceTest, TextsSentBeforeTheEngineKnowsThePluginArriveInOrderThenTheApi) {
    PluginScene p;
    auto plugin = std::make_shared<TestQuorvelPlugin>("com.test.plugin");
    plugin->module()->script = "AR.test = 1;";
    plugin->module()->callJavaScript("first()");
    plugin->module()->callInstance(42, "update(1)");
    EXPECT_TRUE(p.outward().empty());
    ASSERT_TRUE(p.plugins.manager().addPlugin(plugin).success);

    EXPECT_EQ(p.outward(), (std::vector<std::string>{
                               "script first()",
                               "script AR.plugins.get(42).update(1)",
                               "platform platform_injectJavaScriptAPI(\"AR.test = 1;\")",
                               "script AR.plugins._pluginAdded(\"com.test.plugin\");"}));
    // Later texts go straight through.
    p.scene.log.clear();
    plugin->module()->callInstance(-3, "x");
    EXPECT_EQ(p.outward(), std::vector<std::string>{"script AR.plugins.get(-3).x"});
}

TEST(PluginInterfaceTest, RequestsReachTheHandlersAndModuleWithStyledParameters) {
    PluginScene p;
    auto plugin = p.add("com.test.plugin");
    const auto table = norvaso::testing::sourceDir() / "testdata/scene/core/plugins.jsonl";
    for (const std::string& failure :
         testing::replayRequestTable(p.scene, testing::loadRequestTable(table))) {
        ADD_FAILURE() << failure;
    }
    EXPECT_EQ(plugin->module()->calls(),
              (std::vector<std::string>{
                  "echo(" + styled(R"({"x":[1,2]})") + ")",
                  "echo(null\n)",
                  "createInstance Marker 12 " + styled(R"("a\"b")"),
                  "createInstance Marker 0 null\n",
              }));
}

TEST(PluginInterfaceTest, ReloadAnnouncesFirstThenInjectsAndASecondAddKeepsTheTables) {
    PluginScene p;
    auto plugin = p.add("com.test.plugin", "api();");
    p.scene.log.clear();
    p.scene.engine().quorvelWorldLoaded();
    EXPECT_EQ(p.outward(), (std::vector<std::string>{
                               "script AR.plugins._pluginAdded(\"com.test.plugin\");",
                               "platform platform_injectJavaScriptAPI(\"api();\")"}));

    // The same identifier again, now with another API: announced and injected again, but the
    // first handlers stay.
    p.scene.log.clear();
    plugin->module()->script = "other();";
    plugin->module()->methods = {"renamed"};
    p.interface().pluginAdded(*plugin);
    EXPECT_EQ(p.outward(), (std::vector<std::string>{
                               "platform platform_injectJavaScriptAPI(\"other();\")",
                               "script AR.plugins._pluginAdded(\"com.test.plugin\");"}));
    p.scene.request(R"({"is":"AR.i.pluginInterface.callAsync","pluginId":"com.test.plugin",)"
                    R"("methodId":"renamed","parameter":1})");
    p.scene.request(R"({"is":"AR.i.pluginInterface.callAsync","pluginId":"com.test.plugin",)"
                    R"("methodId":"echo","parameter":1})");
    EXPECT_EQ(plugin->module()->calls(), std::vector<std::string>{"echo(1\n)"});
}

TEST(PluginInterfaceTest, RemovalAnnouncesAndForgetsOtherKindsAreIgnored) {
    PluginScene p;
    auto plugin = p.add("com.test.plugin");
    auto bare = std::make_shared<TestQuorvelPlugin>("com.bare", false);
    auto plain = std::make_shared<sdk::Plugin>("com.plain");
    ASSERT_TRUE(p.plugins.manager().addPlugin(bare).success);
    ASSERT_TRUE(p.plugins.manager().addPlugin(plain).success);
    p.scene.log.clear();
    ASSERT_TRUE(p.plugins.manager().removePlugin("com.bare").success);
    ASSERT_TRUE(p.plugins.manager().removePlugin("com.plain").success);
    ASSERT_TRUE(p.plugins.manager().removePlugin("com.test.plugin").success);
    EXPECT_EQ(p.outward(), std::vector<std::string>{
                               "script AR.plugins._pluginRemoved(\"com.test.plugin\");"});
    p.scene.request(R"({"is":"AR.i.pluginInterface.callAsync","pluginId":"com.test.plugin",)"
                    R"("methodId":"echo","parameter":1})");
    p.scene.engine().quorvelWorldLoaded();
    EXPECT_TRUE(plugin->module()->calls().empty());
    EXPECT_EQ(p.outward().size(), 1u);
}

TEST(PluginInterfaceTest, AnIdentifierIsWrittenAsAStringLiteralAndTextsAfterTheEngineAreDropped) {
    auto plugin = std::make_shared<TestQuorvelPlugin>("x\");alert(1);//");
    {
        PluginScene p;
        ASSERT_TRUE(p.plugins.manager().addPlugin(plugin).success);
        EXPECT_EQ(p.outward(), std::vector<std::string>{
                                   "script AR.plugins._pluginAdded(\"x\\\");alert(1);//\");"});
        ASSERT_TRUE(p.plugins.manager().removePlugin(plugin->getIdentifier()).success);
        ASSERT_TRUE(p.plugins.manager().addPlugin(plugin).success);
    }
    // The engine is gone; the module still has the engine's handler, which now drops texts.
    plugin->module()->callJavaScript("late()");
    // Not held either: a handler registered now is given no waiting text.
    std::vector<std::string> waiting;
    plugin->module()->registerCallJavaScriptHandler(
        [&waiting](const std::string& text) { waiting.push_back(text); });
    EXPECT_TRUE(waiting.empty());
}

TEST(PluginInterfaceTest, ManagerBridgeAndReloadThreadsMeetSafely) {
    PluginScene p;
    std::atomic<bool> done{false};
    std::thread manager([&] {
        for (int i = 0; i < 150; ++i) {
            auto plugin = std::make_shared<TestQuorvelPlugin>("com.stress");
            plugin->module()->script = "api();";
            plugin->module()->methods = {"echo"};
            plugin->module()->callJavaScript("early()");
            p.plugins.manager().addPlugin(plugin);
            plugin->module()->callInstance(i, "tick()");
            p.plugins.manager().removePlugin("com.stress");
        }
        done = true;
    });
    std::thread bridge([&] {
        while (!done) {
            p.scene.request(R"({"is":"AR.i.pluginInterface.callAsync","pluginId":"com.stress",)"
                            R"("methodId":"echo","parameter":[1]})");
            p.scene.request(R"({"is":"AR.i.pluginInterface.createInstance",)"
                            R"("pluginId":"com.stress","className":"C","objectId":1})");
        }
    });
    std::thread page([&] {
        while (!done) p.scene.engine().quorvelWorldLoaded();
    });
    manager.join();
    bridge.join();
    page.join();
    EXPECT_EQ(p.scene.engine().lockDepthForTesting(), 0);
    // Every announcement was written whole.
    for (const std::string& script : p.scene.platform.scripts()) {
        EXPECT_TRUE(script == "early()" || script.rfind("AR.plugins.get(", 0) == 0 ||
                    script == "AR.plugins._pluginAdded(\"com.stress\");" ||
                    script == "AR.plugins._pluginRemoved(\"com.stress\");")
            << script;
    }
}

TEST(QuorvelPluginTest, TheModuleJoinsTheModuleSetAndAReplacementLeavesIt) {
    TestQuorvelPlugin plugin("p");
    EXPECT_EQ(plugin.getPluginType(), 1);
    auto count = [&plugin] {
        int n = 0;
        plugin.iterateEnabledPluginModules([&n](sdk::PluginModule&) { ++n; });
        return n;
    };
    EXPECT_EQ(count(), 1);
    plugin.setJavaScriptPluginModule(std::make_unique<testing::TestJavaScriptModule>());
    EXPECT_EQ(count(), 1);
    plugin.setJavaScriptPluginModule(nullptr);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(plugin.getJavaScriptPluginModule(), nullptr);

    sdk::QuorvelObjectLoadingData data(9, std::make_shared<std::vector<uint8_t>>(3, 1));
    EXPECT_EQ(data.getObjectId(), 9);
    EXPECT_EQ(data.getObjectData()->size(), 3u);
}

}  // namespace
}  // namespace norvaso::sdk_core
