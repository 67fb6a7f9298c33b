#include "scene/core/platform_interface.h"

#include "scene/core/quorvel_engine.h"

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
        readInt(request, "logLevel"), escapeLineBreaks(readString(request, "message")));
}

void PlatformInterface::sendJSONObject(const Json::Value& request) {
    const std::string json = readString(request, "jsonObject");
    EngineLockGuard guard(getEngine());
    getEngine().getCallbackInterface().CallPlatform_forwardJSONObject(json);
}

std::string escapeLineBreaks(const std::string& text) {
    if (text.find_first_of("\r\n") == std::string::npos) {
        return text;
    }
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace norvaso::sdk_core
