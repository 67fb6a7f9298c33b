#include "sdk/runtime/json_text.h"

#include <memory>

namespace norvaso::universal_sdk {

bool parseJsonText(const std::string& text, Json::Value& root) {
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (const Json::Exception&) {
        return false;
    }
}

}  // namespace norvaso::universal_sdk
