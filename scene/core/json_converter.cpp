#include "scene/core/json_converter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include <json/writer.h>

namespace norvaso::sdk_core {
namespace {

// What a text stream in the classic locale writes in its default notation at `precision`
// significant digits (printf's %g), whatever the process locale.
template <class T>
JsonString streamed(T value, int precision) {
    if (!std::isfinite(value)) {
        return JsonString("null");
    }
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::general,
                                       precision);
    return JsonString(std::string(text, written.ptr));
}

const Json::StreamWriterBuilder& compactWriter() {
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        return b;
    }();
    return builder;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

template <class T>
T parsedNumber(const std::string& text) {
    T value{};
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin != end && (*begin == ' ' || *begin == '\t' || *begin == '\n')) {
        ++begin;
    }
    if (begin != end && *begin == '+') {
        ++begin;
    }
    std::from_chars(begin, end, value);
    return value;
}

}  // namespace

JsonString JsonConverter::toJsonString(bool value) {
    return JsonString(value ? "true" : "false");
}

JsonString JsonConverter::toJsonString(int value) {
    return JsonString(std::to_string(value));
}

JsonString JsonConverter::toJsonString(unsigned int value) {
    return JsonString(std::to_string(value));
}

JsonString JsonConverter::toJsonString(long value) {
    return JsonString(std::to_string(value));
}

JsonString JsonConverter::toJsonString(float value) {
    return streamed(value, 6);
}

JsonString JsonConverter::toJsonString(double value) {
    return streamed(value, 8);
}

JsonString JsonConverter::toJsonString(const std::string& value) {
    return JsonString(jsonQuoted(value));
}

JsonString JsonConverter::toJsonString(const Json::Value& value) {
    return JsonString(Json::writeString(compactWriter(), value));
}

template <>
int JsonConverter::fromString<int>(const std::string& text) {
    return parsedNumber<int>(text);
}
template <>
long JsonConverter::fromString<long>(const std::string& text) {
    return parsedNumber<long>(text);
}
template <>
unsigned int JsonConverter::fromString<unsigned int>(const std::string& text) {
    return parsedNumber<unsigned int>(text);
}
template <>
float JsonConverter::fromString<float>(const std::string& text) {
    return parsedNumber<float>(text);
}
template <>
double JsonConverter::fromString<double>(const std::string& text) {
    return parsedNumber<double>(text);
}
template <>
bool JsonConverter::fromString<bool>(const std::string& text) {
    return text != "false";
}
template <>
std::string JsonConverter::fromString<std::string>(const std::string& text) {
    return text;
}

std::string jsonQuoted(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

uint32_t BridgeConverter::colorToInt(const std::string& colour, bool& ok) {
    ok = true;
    std::string text = colour;
    if (text.size() == 7) {
        text += "FF";
    }
    if (text.size() == 9 && text[0] == '#') {
        uint32_t value = 0;
        for (size_t i = 1; i < 9; ++i) {
            const char c = text[i];
            if (!isHexDigit(c)) {
                // A colour with a bad digit is as invalid as one of the wrong length; reading
                // only up to it would report some other colour as valid.
                ok = false;
                return 255;
            }
            const uint32_t digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            value = value << 4 | digit;
        }
        return value;
    }
    ok = false;
    return 255;
}

}  // namespace norvaso::sdk_core
