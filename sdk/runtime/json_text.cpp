#include "sdk/runtime/json_text.h"

#include "sdk/foundation/json_reading.h"

namespace norvaso::universal_sdk {

bool parseJsonText(const std::string& text, Json::Value& root) {
    static const Json::CharReaderBuilder settings = [] {
        Json::CharReaderBuilder builder;
        builder["allowComments"] = true;
        return builder;
    }();
    return common_code::parseJsonIgnoringLocale(settings, text, root);
}

}  // namespace norvaso::universal_sdk
