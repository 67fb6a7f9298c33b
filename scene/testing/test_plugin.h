#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "scene/core/quorvel_plugin.h"
#include "sdk/runtime/camera_parameters.h"
#include "sdk/runtime/plugin_manager_internal.h"
#include "sdk/runtime/runtime_parameters.h"
#include "sdk/runtime/tracking_parameters.h"

// A plug-in with a script API for the scene engine's tests, and the runtime's plug-in manager
// it is added to and removed from.
namespace norvaso::sdk_core::testing {

// The script API a test gives its plug-in; every call is recorded, in order:
// "<methodId>(<parameter>)" for a handler, "createInstance <className> <id> <parameter>".
class TestJavaScriptModule : public sdk::JavaScriptPluginModule {
public:
    sdk::JavaScriptAPI getJavaScriptAPI() override;
    void createInstance(const std::string& className, long objectId,
                        const std::string& parameter) override;
    void updatePositionables(
        const std::map<std::string, sdk::Positionable*>& positionables) override;

    std::vector<std::string> calls() const;

    std::string script;
    std::vector<std::string> methods;
    // Runs in updatePositionables (which also records the names it was given, in order).
    std::function<void(const std::map<std::string, sdk::Positionable*>&)> onUpdatePositionables;
    std::vector<std::vector<std::string>> namesPerFrame;

private:
    void record(std::string call);
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

class TestQuorvelPlugin : public sdk::QuorvelPlugin {
public:
    // With a module unless `withModule` is false.
    explicit TestQuorvelPlugin(std::string identifier, bool withModule = true);
    TestJavaScriptModule* module() const {
        return static_cast<TestJavaScriptModule*>(getJavaScriptPluginModule());
    }
};

// The runtime's plug-in manager over a delegate that answers as a running SDK.
class TestPluginManager : public universal_sdk::PluginManagerInternalDelegate {
public:
    std::string getPluginSpecificTemporaryDirectory() override { return "/tmp"; }
    universal_sdk::PluginParameterCollectionInternal getPluginParameterCollection() override {
        return {runtime_, camera_, tracking_};
    }
    void evaluateJavaScript(const std::string&) override {}
    bool isNorvasoUniversalSDKRunning() override { return false; }

    universal_sdk::PluginManagerInternal& manager() { return manager_; }

private:
    sdk::RuntimeParameters runtime_;
    sdk::CameraParameters camera_;
    sdk::TrackingParameters tracking_;
    universal_sdk::PluginManagerInternal manager_{*this};
};

}  // namespace norvaso::sdk_core::testing
