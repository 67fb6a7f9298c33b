#include "scene/testing/test_plugin.h"

namespace norvaso::sdk_core::testing {

sdk::JavaScriptAPI TestJavaScriptModule::getJavaScriptAPI() {
    sdk::JavaScriptAPI api;
    api.script = script;
    for (const std::string& method : methods) {
        api.handlers[method] = [this, method](const std::string& parameter) {
            record(method + "(" + parameter + ")");
        };
    }
    return api;
}

void TestJavaScriptModule::createInstance(const std::string& className, long objectId,
                                          const std::string& parameter) {
    record("createInstance " + className + " " + std::to_string(objectId) + " " + parameter);
}

void TestJavaScriptModule::updatePositionables(
    const std::map<std::string, sdk::Positionable*>& positionables) {
    std::vector<std::string> names;
    for (const auto& entry : positionables) {
        names.push_back(entry.first);
    }
    namesPerFrame.push_back(std::move(names));
    if (onUpdatePositionables) {
        onUpdatePositionables(positionables);
    }
}

std::vector<std::string> TestJavaScriptModule::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void TestJavaScriptModule::record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

TestQuorvelPlugin::TestQuorvelPlugin(std::string identifier, bool withModule)
    : QuorvelPlugin(std::move(identifier)) {
    if (withModule) {
        setJavaScriptPluginModule(std::make_unique<TestJavaScriptModule>());
    }
}

}  // namespace norvaso::sdk_core::testing
