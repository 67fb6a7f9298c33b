#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <json/value.h>

namespace norvaso::sdk_core {

// Readers of a request's named arguments. A request comes from the world page, so none of
// them throws: an absent key takes the default, a value of another JSON type converts as the
// JSON library converts it where that is defined (null to false, 0 or empty text; a number to
// a boolean by non-zero, to text as its decimal form; a boolean to 1 or 0) and otherwise takes
// the default. A number outside the target's range takes the default too.
bool readBool(const Json::Value& request, const char* key, bool fallback = false);
int32_t readInt(const Json::Value& request, const char* key, int32_t fallback = 0);
uint32_t readUnsigned(const Json::Value& request, const char* key, uint32_t fallback = 0);
int64_t readLong(const Json::Value& request, const char* key, int64_t fallback = 0);
double readDouble(const Json::Value& request, const char* key, double fallback = 0.0);
float readFloat(const Json::Value& request, const char* key, float fallback = 0.0f);
std::string readString(const Json::Value& request, const char* key,
                       const std::string& fallback = std::string());

// The id a request names under `key`, truncated towards zero; 0 when absent. Nothing when the
// value is not a finite number within the 64-bit range: such an id matches no object.
std::optional<int64_t> readObjectId(const Json::Value& request, const char* key = "objectId");

}  // namespace norvaso::sdk_core
