#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "scene/core/json_string.h"

namespace norvaso::sdk_core {

// The reply text of a method result. Every text is JSON, because the page parses each reply
// of a synchronous call with JSON.parse: a text result is a JSON string literal (the text
// itself between double quotes when it needs no escaping) and a non-finite number is null.
// Numbers are written with "." whatever the process locale.
class JsonConverter {
public:
    static JsonString toJsonString(bool value);
    static JsonString toJsonString(int value);
    static JsonString toJsonString(unsigned int value);
    static JsonString toJsonString(long value);
    // Six significant digits in the shortest of fixed and exponent notation (1.23457e+06).
    static JsonString toJsonString(float value);
    // Eight significant digits, the same notation.
    static JsonString toJsonString(double value);
    static JsonString toJsonString(const std::string& value);
    // The compact form, without a line feed at the end.
    static JsonString toJsonString(const Json::Value& value);

    // int, long and unsigned int in base 10, float and double as decimal numbers (0 for a text
    // that does not start with one); bool false only for "false"; std::string copied.
    template <class T>
    static T fromString(const std::string& text);
};

template <>
int JsonConverter::fromString<int>(const std::string& text);
template <>
long JsonConverter::fromString<long>(const std::string& text);
template <>
unsigned int JsonConverter::fromString<unsigned int>(const std::string& text);
template <>
float JsonConverter::fromString<float>(const std::string& text);
template <>
double JsonConverter::fromString<double>(const std::string& text);
template <>
bool JsonConverter::fromString<bool>(const std::string& text);
template <>
std::string JsonConverter::fromString<std::string>(const std::string& text);

// The text as a JSON string literal.
std::string jsonQuoted(const std::string& text);

class BridgeConverter {
public:
    // "#RRGGBB" or "#RRGGBBAA" (either case) as 0xRRGGBBAA, #RRGGBB with full alpha. Anything
    // else, a non-hexadecimal digit included, leaves ok false and answers 255.
    static uint32_t colorToInt(const std::string& colour, bool& ok);
};

}  // namespace norvaso::sdk_core
