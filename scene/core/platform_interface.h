#pragma once

#include <string>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"

namespace norvaso::sdk_core {

// The world script's line to the hosting platform rather than to scene objects: clicks on the
// page background, log messages and JSON objects for the host application. Keeps no objects.
class PlatformInterface : public BaseQuorvelInterface {
public:
    explicit PlatformInterface(QuorvelEngine& engine) : BaseQuorvelInterface(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override { return std::string(); }
    void deleteObject(QuorvelObject* /*object*/) override {}

    // "clickX", "clickY": screen points; without the engine lock.
    void onPlatformClick(const Json::Value& request);
    // "message", "logLevel": without the engine lock. The message is the page's: it reaches
    // the platform as script_text::logText writes it (invalid UTF-8 repaired, line breaks and
    // other control characters as escapes), so that it stays one line of the platform's log.
    void log(const Json::Value& request);
    // "jsonObject" (text): forwarded under the engine lock.
    void sendJSONObject(const Json::Value& request);
};

}  // namespace norvaso::sdk_core
