#include "scene/core/platform_interface.h"

#include "scene/core/quorvel_engine.h"
#include "scene/core/script_text.h"

namespace norvaso::sdk_core {

void PlatformInterface::registerInterfaceMethods(MethodTable& table) {
    registerMethod(table, "AR.i.platformInterface.onPlatformClick",
                   &PlatformInterface::onPlatformClick);
    registerMethod(table, "AR.i.platformInterface.log", &PlatformInterface::log);
    registerMethod(table, "AR.i.platformInterface.sendJSONObject",
                   &PlatformInterface::sendJSONObject);
}

void PlatformInterface::onPlatformClick(const Json::Value& request) {
    getEngine().getCallbackInterface().CallOnPlatformClick(readFloat(request, "clickX"),
                                                           readFloat(request, "clickY"));
}

void PlatformInterface::log(const Json::Value& request) {
    getEngine().getCallbackInterface().CallPlatform_LogMessage(
        readInt(request, "logLevel"), script_text::logText(readString(request, "message")));
}

void PlatformInterface::sendJSONObject(const Json::Value& request) {
    const std::string json = readString(request, "jsonObject");
    EngineLockGuard guard(getEngine());
    getEngine().getCallbackInterface().CallPlatform_forwardJSONObject(json);
}

}  // namespace norvaso::sdk_core
