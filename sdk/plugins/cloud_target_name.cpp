#include "sdk/plugins/cloud_target_name.h"

#include <json/value.h>
#include <string_view>

#include "sdk/foundation/json_reading.h"

namespace norvaso::universal_sdk {

namespace {

// Only an object has members; find() on anything else would throw.
const Json::Value* member(const Json::Value& object, std::string_view key) {
    return object.isObject() ? object.find(key.data(), key.data() + key.size()) : nullptr;
}

}  // namespace

std::string cloudTargetName(const std::string& metaInformation) {
    Json::CharReaderBuilder settings;
    settings["allowComments"] = true;
    Json::Value root;
    if (!common_code::parseJsonIgnoringLocale(settings, metaInformation, root)) return {};
    const Json::Value* info = member(root, "targetInfo");
    const Json::Value* name = info != nullptr ? member(*info, "name") : nullptr;
    return name != nullptr && name->isString() ? name->asString() : std::string();
}

}  // namespace norvaso::universal_sdk
