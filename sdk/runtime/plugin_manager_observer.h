#pragma once

namespace norvaso::sdk {

class Plugin;

// Hears of plug-ins added to, removed from, enabled and disabled in the plug-in manager, on the
// thread that causes the change. Every operation does nothing unless overridden.
class PluginManagerObserver {
public:
    virtual ~PluginManagerObserver() = default;

    virtual void pluginAdded(Plugin& /*plugin*/) {}
    virtual void pluginRemoved(Plugin& /*plugin*/) {}
    virtual void pluginEnabled(Plugin& /*plugin*/) {}
    virtual void pluginDisabled(Plugin& /*plugin*/) {}
};

}  // namespace norvaso::sdk
