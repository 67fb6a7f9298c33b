#include "scene/core/plugin_interface.h"

#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/core/script_text.h"

namespace norvaso::sdk_core {

PluginInterface::PluginInterface(QuorvelEngine& engine)
    : BaseQuorvelInterface(engine),
      link_(std::make_shared<Link>()),
      manager_(engine.getPluginManager()) {
    link_->target = this;
    handlers_.max_load_factor(1.0f);
    if (manager_ != nullptr) {
        manager_->addObserver(*this);
    }
}

PluginInterface::~PluginInterface() {
    if (manager_ != nullptr) {
        manager_->removeObserver(*this);
    }
    std::unique_lock lock(link_->mutex);
    link_->target = nullptr;
    link_->idle.wait(lock, [this] { return link_->active == 0; });
}

void PluginInterface::forwardThroughLink(const std::shared_ptr<Link>& link,
                                         const std::string& text) {
    PluginInterface* target = nullptr;
    {
        std::lock_guard lock(link->mutex);
        if (link->target == nullptr) {
            return;
        }
        target = link->target;
        ++link->active;
    }
    struct Done {
        Link& link;
        ~Done() {
            std::lock_guard lock(link.mutex);
            if (--link.active == 0) {
                link.idle.notify_all();
            }
        }
    } done{*link};
    target->forwardCallJavaScript(text);
}

void PluginInterface::registerInterfaceMethods(MethodTable& table) {
    const std::string p = "AR.i.pluginInterface.";
    registerMethod(table, p + "callSync", &PluginInterface::callSync);
    registerMethod(table, p + "callAsync", &PluginInterface::callAsync);
    registerMethod(table, p + "createInstance", &PluginInterface::createInstance);
}

std::string PluginInterface::callSync(const Json::Value& /*request*/) { return std::string(); }

void PluginInterface::callAsync(const Json::Value& request) {
    const std::string pluginId = readString(request, "pluginId");
    const std::string methodId = readString(request, "methodId");
    // Pinned so that a plug-in removed meanwhile is not called, and its handler taken only when
    // it belongs to the pinned module (not to one removed before the plug-in came again).
    const auto pinned = modules_.pin(pluginId, manager_);
    if (pinned.module == nullptr) {
        return;
    }
    sdk::JavaScriptApiHandler handler;
    {
        std::lock_guard lock(handlerMutex_);
        const auto plugin = handlers_.find(pluginId);
        if (plugin == handlers_.end() || plugin->second.module != pinned.module) {
            return;
        }
        const auto method = plugin->second.table.find(methodId);
        if (method == plugin->second.table.end() || !method->second) {
            return;
        }
        handler = method->second;
    }
    const Json::Value absent;
    handler(request.isObject() && request.isMember("parameter")
                ? request["parameter"].toStyledString()
                : absent.toStyledString());
}

void PluginInterface::createInstance(const Json::Value& request) {
    const std::string pluginId = readString(request, "pluginId");
    const std::string className = readString(request, "className");
    const int64_t objectId = readLong(request, "objectId");
    const auto pinned = modules_.pin(pluginId, manager_);
    if (pinned.module == nullptr) {
        return;
    }
    const Json::Value absent;
    pinned.module->createInstance(className, static_cast<long>(objectId),
                                  request.isObject() && request.isMember("parameter")
                                      ? request["parameter"].toStyledString()
                                      : absent.toStyledString());
}

void PluginInterface::announce(const char* what, const std::string& identifier) {
    std::string text = what;
    script_text::appendStringLiteral(text, identifier);
    text += ");";
    getEngine().getCallbackInterface().CallJavaScript(std::move(text));
}

void PluginInterface::pluginAdded(sdk::Plugin& plugin) {
    sdk::JavaScriptPluginModule* module = javaScriptModuleOf(plugin);
    if (module == nullptr) {
        return;
    }
    const std::string identifier = plugin.getIdentifier();
    modules_.add(identifier, module);
    std::weak_ptr<Link> link = link_;
    module->registerCallJavaScriptHandler([link](const std::string& text) {
        if (auto strong = link.lock()) {
            forwardThroughLink(strong, text);
        }
    });
    sdk::JavaScriptAPI api = module->getJavaScriptAPI();
    if (!api.script.empty()) {
        getEngine().getCallbackInterface().InjectJavaScriptAPI(api.script);
    }
    if (!api.handlers.empty()) {
        std::lock_guard lock(handlerMutex_);
        handlers_.emplace(identifier, ModuleHandlers{module, std::move(api.handlers)});
    }
    announce("AR.plugins._pluginAdded(", identifier);
}

void PluginInterface::pluginRemoved(sdk::Plugin& plugin) {
    if (javaScriptModuleOf(plugin) == nullptr) {
        return;
    }
    const std::string identifier = plugin.getIdentifier();
    if (!modules_.contains(identifier)) {
        return;
    }
    announce("AR.plugins._pluginRemoved(", identifier);
    modules_.remove(identifier);
    std::lock_guard lock(handlerMutex_);
    handlers_.erase(identifier);
}

void PluginInterface::forwardCallJavaScript(const std::string& text) {
    getEngine().getCallbackInterface().CallJavaScript(text);
}

void PluginInterface::reloadJavaScriptAPIs() {
    for (const auto& [identifier, module] : modules_.entries()) {
        announce("AR.plugins._pluginAdded(", identifier);
        const auto pinned = modules_.pin(identifier, manager_);
        if (pinned.module == nullptr) {
            continue;
        }
        const sdk::JavaScriptAPI api = pinned.module->getJavaScriptAPI();
        if (!api.script.empty()) {
            getEngine().getCallbackInterface().InjectJavaScriptAPI(api.script);
        }
    }
}

}  // namespace norvaso::sdk_core
