#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/runtime/plugin.h"
#include "sdk/runtime/plugin_manager.h"
#include "sdk/runtime/plugin_module.h"

namespace norvaso::sdk {

class Positionable;

// A handler of a plug-in's script API: takes the call's parameter text.
//
// The parameter comes from the world page, which is untrusted: a handler must treat it as
// outside input (parse it as JSON, check every value), never as code, a path, a query or a
// command. Any world page reaches every handler a plug-in exposes.
using JavaScriptApiHandler = std::function<void(const std::string& parameter)>;
using JavaScriptApiHandlerTable = std::unordered_map<std::string, JavaScriptApiHandler>;

// What a plug-in adds to the world's script: script text injected into the page (may be empty)
// and its handlers by method identifier.
struct JavaScriptAPI {
    std::string script;
    JavaScriptApiHandlerTable handlers;
};

// The module through which a plug-in describes its script API and talks to the script.
//
// Texts sent with callJavaScript before the engine knows the plug-in wait, in order, and reach
// the script when the engine registers its handler.
//
// Threads: callJavaScript and registerCallJavaScriptHandler may run on any thread; the
// module's own mutex guards the handler and the waiting texts and is never held while the
// handler runs.
class JavaScriptPluginModule : public PluginModule {
public:
    using CallJavaScriptHandler = std::function<void(const std::string&)>;

    JavaScriptPluginModule() = default;
    ~JavaScriptPluginModule() override;

    void callJavaScript(const std::string& text);
    // Replaces the handler, then hands it every waiting text in order.
    void registerCallJavaScriptHandler(CallJavaScriptHandler handler);

    virtual JavaScriptAPI getJavaScriptAPI() { return JavaScriptAPI(); }
    // A script object of the plug-in's class was made; `parameter` is untrusted JSON text from
    // the world page (see JavaScriptApiHandler).
    virtual void createInstance(const std::string& /*className*/, long /*objectId*/,
                                const std::string& /*parameter*/) {}
    // Runs `call` on the script object registered for the id: AR.plugins.get(<id>).<call>.
    virtual void callInstance(long objectId, const std::string& call);
    // Once per frame, under the engine lock, with every positionable of the world by name. The
    // pointers are valid only during this call: keep none of them past it. A name maps to the
    // newest live positionable of that name.
    virtual void updatePositionables(const std::map<std::string, Positionable*>& /*positionables*/) {}

private:
    mutable std::mutex mutex_;
    CallJavaScriptHandler handler_;
    std::vector<std::string> pending_;
};

// A plug-in that carries a script API (plug-in type 1) through its JavaScript module.
class QuorvelPlugin : public Plugin {
public:
    explicit QuorvelPlugin(std::string identifier) : Plugin(std::move(identifier)) {}
    ~QuorvelPlugin() override;

    // Null until set. Under the plug-in's module mutex.
    JavaScriptPluginModule* getJavaScriptPluginModule() const;
    // Destroys the module held before; the new one joins the module set, so the runtime's
    // per-module calls reach it.
    void setJavaScriptPluginModule(std::unique_ptr<JavaScriptPluginModule> module);
    int getPluginType() const override { return 1; }

private:
    std::unique_ptr<JavaScriptPluginModule> javaScriptModule_;
};

// Data a plug-in hands the engine for a scene object: its id and a shared byte buffer.
class QuorvelObjectLoadingData {
public:
    QuorvelObjectLoadingData(int64_t objectId, std::shared_ptr<std::vector<uint8_t>> data)
        : objectId_(objectId), data_(std::move(data)) {}
    int64_t getObjectId() const { return objectId_; }
    std::shared_ptr<std::vector<uint8_t>> getObjectData() const { return data_; }

private:
    int64_t objectId_;
    std::shared_ptr<std::vector<uint8_t>> data_;
};

}  // namespace norvaso::sdk

namespace norvaso::sdk_core {

// The JavaScript module of a plug-in when it is an API-carrying one (type 1), else null.
sdk::JavaScriptPluginModule* javaScriptModuleOf(sdk::Plugin& plugin);

// The plug-ins of the type-1 kind that an interface knows by identifier, with their modules.
// The table has a mutex of its own, held only while the table is read or changed. To call a
// module, pin() gives the plug-in (keeping it alive for the call) when the manager still holds
// it with that module.
class PluginModuleTable {
public:
    PluginModuleTable() { modules_.max_load_factor(1.0f); }

    // False when the identifier was there (the first module stays).
    bool add(const std::string& identifier, sdk::JavaScriptPluginModule* module);
    bool remove(const std::string& identifier);
    bool contains(const std::string& identifier) const;
    sdk::JavaScriptPluginModule* find(const std::string& identifier) const;
    std::vector<std::pair<std::string, sdk::JavaScriptPluginModule*>> entries() const;

    struct Pinned {
        std::shared_ptr<sdk::Plugin> plugin;  // empty without a manager
        sdk::JavaScriptPluginModule* module = nullptr;
    };
    // The module of the identifier, with its plug-in kept alive when a manager is given; null
    // module when unknown or when the manager no longer holds that plug-in with that module.
    Pinned pin(const std::string& identifier, sdk::PluginManager* manager) const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, sdk::JavaScriptPluginModule*> modules_;
};

}  // namespace norvaso::sdk_core
