// A world page's plug-in calls and a plug-in's positionable matrices. The input is a series of
// length-prefixed chunks; each one's first byte picks "callSync", "callAsync" or
// "createInstance" with the rest as the plug-in, method or class name and the parameter (as
// JSON when it parses, else as a string) and object id, or the plug-in's frame: its bytes as
// floats (NaN and infinities included) into a positionable's matrices and position, with entry
// and exit reports. After each chunk: the engine lock is free and every statement handed to the
// script is one call expression.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <json/reader.h>
#include <json/value.h>

#include "render/scene/scene_testing.h"
#include "scene/core/plugin_interface.h"
#include "scene/objects/ar_object_testing.h"
#include "scene/objects/positionable.h"
#include "scene/testing/statement_checker.h"
#include "scene/testing/test_plugin.h"

namespace {

using namespace norvaso::sdk_core;
namespace fakes = norvaso::sdk_core::testing;

// The plug-in's side: handlers that take any text, and a frame step that the input drives.
class FuzzModule : public norvaso::sdk::JavaScriptPluginModule {
public:
    norvaso::sdk::JavaScriptAPI getJavaScriptAPI() override {
        norvaso::sdk::JavaScriptAPI api;
        api.script = "AR.fuzzPlugin = {};";
        api.handlers["echo"] = [this](const std::string& parameter) { seen += parameter.size(); };
        return api;
    }
    void createInstance(const std::string& className, long objectId,
                        const std::string& parameter) override {
        seen += className.size() + parameter.size() + static_cast<size_t>(objectId & 1);
    }
    void updatePositionables(
        const std::map<std::string, norvaso::sdk::Positionable*>& positionables) override {
        if (floats.empty()) return;
        for (const auto& entry : positionables) {
            norvaso::sdk::Positionable& p = *entry.second;
            float m[16];
            for (int i = 0; i < 16; ++i) m[i] = floats[static_cast<size_t>(i) % floats.size()];
            p.setWorldMatrix(m);
            p.setViewMatrix(m);
            p.setProjectionMatrix(m);
            p.setX(floats.front());
            p.setY(floats.back());
            if (floats.size() % 3 == 0) p.enteredFieldOfVision();
            if (floats.size() % 3 == 1) p.exitedFieldOfVision();
            p.update();
        }
    }
    std::vector<float> floats;
    size_t seen = 0;
};

struct World {
    World() : render(64, 48) {
        fakes::HarnessOptions o;
        o.participants = {};
        o.pluginManager = &plugins.manager();
        o.core3DEngine = render.core.get();
        o.extraInterfaces = {fakes::arRow<ARObjectInterface>("ARObject"),
                             fakes::arRow<DrawableInterface>("Drawable"),
                             fakes::arRow<Drawable2dInterface>("Drawable2d"),
                             fakes::arRow<fakes::ARProbeInterface>("ARProbe"),
                             fakes::arRow<PositionableInterface>("Positionable"),
                             fakes::arRow<PluginInterface>("Plugin")};
        harness = std::make_unique<fakes::SceneHarness>(o);
        harness->engine().resume();
        auto plugin = std::make_shared<norvaso::sdk::QuorvelPlugin>("com.fuzz.plugin");
        auto made = std::make_unique<FuzzModule>();
        module = made.get();
        plugin->setJavaScriptPluginModule(std::move(made));
        plugins.manager().addPlugin(plugin);
        harness->request(R"({"is":"AR.i.arProbeInterface.createDrawable","objectId":1,"enabled":true})");
        harness->request(R"({"is":"AR.i.positionableInterface.createPositionable","objectId":2,)"
                         R"("name":"p","enabled":true,"camDrawableIds":"[1]",)"
                         R"("onEnterFieldOfVisionTriggerActive":true,)"
                         R"("onExitFieldOfVisionTriggerActive":true,)"
                         R"("snapToScreenEnabledOnExitFieldOfVision":true})");
    }
    norvaso::sdk_render_core::testing::CoreHarness render;
    fakes::TestPluginManager plugins;
    std::unique_ptr<fakes::SceneHarness> harness;
    FuzzModule* module = nullptr;
};

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

Json::Value parameterOf(const std::string& text) {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    if (reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) return value;
    return Json::Value(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();
    fakes::SceneHarness& harness = *world->harness;
    size_t at = 0;
    while (at < size) {
        const size_t length = data[at++];
        const size_t take = length < size - at ? length : size - at;
        const uint8_t* chunk = data + at;
        at += take;
        if (take == 0) continue;
        const std::string text(reinterpret_cast<const char*>(chunk + 1), take - 1);
        const std::string half = text.substr(0, text.size() / 2);
        Json::Value request(Json::objectValue);
        switch (chunk[0] % 5) {
        case 0: request["is"] = "AR.i.pluginInterface.callSync"; break;
        case 1:
            request["is"] = "AR.i.pluginInterface.callAsync";
            request["pluginId"] = chunk[0] & 0x10 ? std::string("com.fuzz.plugin") : half;
            request["methodId"] = chunk[0] & 0x20 ? std::string("echo") : half;
            if (chunk[0] & 0x40) request["parameter"] = parameterOf(text);
            break;
        case 2: {
            request["is"] = "AR.i.pluginInterface.createInstance";
            request["pluginId"] = chunk[0] & 0x10 ? std::string("com.fuzz.plugin") : half;
            request["className"] = half;
            double id = 0;
            if (take >= 1 + sizeof id) std::memcpy(&id, chunk + 1, sizeof id);
            if (std::isfinite(id)) request["objectId"] = id;
            if (chunk[0] & 0x40) request["parameter"] = parameterOf(text);
            break;
        }
        default: {
            world->module->floats.clear();
            for (size_t i = 1; i + sizeof(float) <= take; i += sizeof(float)) {
                float f = 0;
                std::memcpy(&f, chunk + i, sizeof f);
                world->module->floats.push_back(f);
            }
            harness.frame();
            world->module->floats.clear();
            break;
        }
        }
        if (request.isMember("is")) {
            const std::string reply = harness.request(request.toStyledString()).getText();
            if (chunk[0] % 5 == 0 && reply != "\"\"") fail("callSync replied", reply);
        }
        if (harness.engine().lockDepthForTesting() != 0) fail("lock held", text);
        for (const std::string& statement : harness.platform.scripts()) {
            const fakes::StatementCheck check = fakes::checkStatement(statement);
            if (!check.ok) fail("not one call expression", statement + "\n" + check.error);
        }
        harness.platform.clear();
        harness.log.clear();
    }
    return 0;
}
