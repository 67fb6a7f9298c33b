#pragma once

#include <json/json.h>

#include <string>

namespace norvaso::universal_sdk {

// Parses a JSON text that may come from a file or a world, comments allowed, numbers read the
// same in every process locale. False for a text that does not parse, also one nested deeper
// than the reader allows (jsoncpp throws there).
bool parseJsonText(const std::string& text, Json::Value& root);

}  // namespace norvaso::universal_sdk
