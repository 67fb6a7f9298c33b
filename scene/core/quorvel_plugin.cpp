#include "scene/core/quorvel_plugin.h"

#include "scene/core/script_text.h"

namespace norvaso::sdk {

JavaScriptPluginModule::~JavaScriptPluginModule() = default;

void JavaScriptPluginModule::callJavaScript(const std::string& text) {
    CallJavaScriptHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (!handler_) {
            pending_.push_back(text);
            return;
        }
        handler = handler_;
    }
    handler(text);
}

void JavaScriptPluginModule::registerCallJavaScriptHandler(CallJavaScriptHandler handler) {
    std::vector<std::string> waiting;
    {
        std::lock_guard lock(mutex_);
        handler_ = handler;
        if (!handler) {
            return;
        }
        waiting.swap(pending_);
    }
    for (const std::string& text : waiting) {
        handler(text);
    }
}

void JavaScriptPluginModule::callInstance(long objectId, const std::string& call) {
    std::string text = "AR.plugins.get(";
    sdk_core::script_text::appendInteger(text, objectId);
    text += ").";
    text += call;
    callJavaScript(text);
}

QuorvelPlugin::~QuorvelPlugin() {
    std::lock_guard lock(getModuleMutex());
    if (javaScriptModule_) {
        getModuleSet().erase(javaScriptModule_.get());
        javaScriptModule_.reset();
    }
}

JavaScriptPluginModule* QuorvelPlugin::getJavaScriptPluginModule() const {
    std::lock_guard lock(getModuleMutex());
    return javaScriptModule_.get();
}

void QuorvelPlugin::setJavaScriptPluginModule(std::unique_ptr<JavaScriptPluginModule> module) {
    std::lock_guard lock(getModuleMutex());
    if (javaScriptModule_) {
        getModuleSet().erase(javaScriptModule_.get());
    }
    javaScriptModule_ = std::move(module);
    if (javaScriptModule_) {
        getModuleSet().insert(javaScriptModule_.get());
    }
}

}  // namespace norvaso::sdk

namespace norvaso::sdk_core {

sdk::JavaScriptPluginModule* javaScriptModuleOf(sdk::Plugin& plugin) {
    if (plugin.getPluginType() != 1) {
        return nullptr;
    }
    auto* quorvelPlugin = dynamic_cast<sdk::QuorvelPlugin*>(&plugin);
    return quorvelPlugin != nullptr ? quorvelPlugin->getJavaScriptPluginModule() : nullptr;
}

bool PluginModuleTable::add(const std::string& identifier, sdk::JavaScriptPluginModule* module) {
    std::lock_guard lock(mutex_);
    return modules_.emplace(identifier, module).second;
}

bool PluginModuleTable::remove(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    return modules_.erase(identifier) > 0;
}

bool PluginModuleTable::contains(const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    return modules_.count(identifier) > 0;
}

sdk::JavaScriptPluginModule* PluginModuleTable::find(const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    const auto found = modules_.find(identifier);
    return found == modules_.end() ? nullptr : found->second;
}

std::vector<std::pair<std::string, sdk::JavaScriptPluginModule*>> PluginModuleTable::entries()
    const {
    std::lock_guard lock(mutex_);
    return {modules_.begin(), modules_.end()};
}

PluginModuleTable::Pinned PluginModuleTable::pin(const std::string& identifier,
                                                 sdk::PluginManager* manager) const {
    Pinned pinned;
    sdk::JavaScriptPluginModule* module = find(identifier);
    if (module == nullptr) {
        return pinned;
    }
    if (manager == nullptr) {
        pinned.module = module;
        return pinned;
    }
    // The manager's reference keeps the plug-in, and with it the module, alive for the call;
    // a plug-in removed meanwhile (or replaced under its identifier) is not called.
    pinned.plugin = manager->getPlugin(identifier);
    if (pinned.plugin && javaScriptModuleOf(*pinned.plugin) == module) {
        pinned.module = module;
    } else {
        pinned.plugin.reset();
    }
    return pinned;
}

}  // namespace norvaso::sdk_core
