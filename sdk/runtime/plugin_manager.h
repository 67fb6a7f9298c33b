#pragma once

#include <memory>
#include <string>

#include "sdk/foundation/error.h"
#include "sdk/runtime/plugin.h"
#include "sdk/runtime/plugin_manager_observer.h"

namespace norvaso::sdk {

// The registry of the runtime's plug-ins, as the platform layer and the trackers see it.
class PluginManager {
public:
    virtual ~PluginManager() = default;

    virtual CallStatus addPlugin(std::shared_ptr<Plugin> plugin) = 0;
    virtual CallStatus removePlugin(const std::string& identifier) = 0;
    // The registered plug-in, or an empty pointer.
    virtual std::shared_ptr<Plugin> getPlugin(const std::string& identifier) = 0;
    virtual void addObserver(PluginManagerObserver& observer) = 0;
    virtual void removeObserver(PluginManagerObserver& observer) = 0;
};

}  // namespace norvaso::sdk
