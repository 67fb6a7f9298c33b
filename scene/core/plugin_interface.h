#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/core/engine_participants.h"
#include "scene/core/quorvel_plugin.h"
#include "sdk/runtime/plugin_manager_observer.h"

namespace norvaso::sdk_core {

// Watches the plug-in manager for API-carrying plug-ins: injects their script APIs into the
// world, announces them to the script (AR.plugins._pluginAdded / _pluginRemoved), forwards
// their modules' script texts, and routes the script's plug-in calls to their handlers and
// modules.
//
// Whatever a world page sends reaches the plug-ins' handlers and createInstance unchanged:
// the parameter texts are untrusted input for the plug-in (see JavaScriptApiHandler).
//
// Threads: the manager calls pluginAdded and pluginRemoved on its thread, the script keys run
// on the bridge thread without the engine lock. The two tables have a mutex of their own,
// never held while a handler, a module or the callback interface runs.
class PluginInterface : public sdk::PluginManagerObserver,
                        public BaseQuorvelInterface,
                        public JavaScriptApiReloader {
public:
    explicit PluginInterface(QuorvelEngine& engine);
    ~PluginInterface() override;

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override { return std::string(); }
    void deleteObject(QuorvelObject* /*object*/) override {}

    std::string callSync(const Json::Value& request);
    void callAsync(const Json::Value& request);
    void createInstance(const Json::Value& request);

    void pluginAdded(sdk::Plugin& plugin) override;
    void pluginRemoved(sdk::Plugin& plugin) override;
    void forwardCallJavaScript(const std::string& text);
    void reloadJavaScriptAPIs() override;

private:
    // The modules' handler reaches this interface through a link that the destructor cuts, so
    // a module that outlives the engine drops its texts instead of calling a dead interface.
    // No lock is held while a text goes out (another thread's text need not wait for it); the
    // destructor waits until the texts under way have gone.
    struct Link {
        std::mutex mutex;
        std::condition_variable idle;
        PluginInterface* target = nullptr;
        int active = 0;
    };
    static void forwardThroughLink(const std::shared_ptr<Link>& link, const std::string& text);
    void announce(const char* what, const std::string& identifier);

    std::shared_ptr<Link> link_;
    sdk::PluginManager* manager_;
    PluginModuleTable modules_;
    mutable std::mutex handlerMutex_;
    // Each plug-in's handlers with the module they call into: a handler is called only while
    // that very module is pinned (a plug-in removed and added again has a new module).
    struct ModuleHandlers {
        sdk::JavaScriptPluginModule* module = nullptr;
        sdk::JavaScriptApiHandlerTable table;
    };
    std::unordered_map<std::string, ModuleHandlers> handlers_;
};

}  // namespace norvaso::sdk_core
