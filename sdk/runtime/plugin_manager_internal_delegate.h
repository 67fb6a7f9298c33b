#pragma once

#include <string>

#include "sdk/runtime/plugin_parameter_collection.h"

namespace norvaso::universal_sdk {

// What the plug-in manager asks of the SDK object that owns it.
class PluginManagerInternalDelegate {
public:
    virtual ~PluginManagerInternalDelegate() = default;

    virtual std::string getPluginSpecificTemporaryDirectory() = 0;
    virtual PluginParameterCollectionInternal getPluginParameterCollection() = 0;
    virtual void evaluateJavaScript(const std::string& script) = 0;
    virtual bool isNorvasoUniversalSDKRunning() = 0;
};

}  // namespace norvaso::universal_sdk
