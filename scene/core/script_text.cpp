#include "scene/core/script_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <json/reader.h>
#include <json/value.h>

#include "sdk/foundation/json_reading.h"

namespace norvaso::sdk_core::script_text {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The code point of the UTF-8 sequence at `p`, with its length in `length`; -1 for an invalid
// sequence, whose length is then that of its maximal subpart (at least 1).
int32_t decodeUtf8(const unsigned char* p, size_t available, size_t& length) {
    const unsigned char lead = p[0];
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    size_t needed = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    int32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        length = 1;
        return -1;
    }
    size_t i = 1;
    for (; i <= needed; ++i) {
        if (i >= available) {
            length = i;
            return -1;
        }
        const unsigned char byte = p[i];
        // Only the first continuation byte has the narrowed range.
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (byte < lo || byte > hi) {
            length = i;
            return -1;
        }
        code = (code << 6) | (byte & 0x3F);
    }
    length = i;
    return code;
}

void appendEscapedControl(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    switch (c) {
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

void appendJsonValue(std::string& out, const Json::Value& value) {
    switch (value.type()) {
        case Json::nullValue: out += "null"; return;
        case Json::intValue: appendInteger(out, value.asLargestInt()); return;
        case Json::uintValue: appendUnsigned(out, value.asLargestUInt()); return;
        case Json::realValue: appendJsonDouble(out, value.asDouble()); return;
        case Json::booleanValue: out += value.asBool() ? "true" : "false"; return;
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            value.getString(&begin, &end);
            appendStringLiteral(out, std::string_view(begin, static_cast<size_t>(end - begin)));
            return;
        }
        case Json::arrayValue: {
            out += '[';
            for (Json::Value::ArrayIndex i = 0; i < value.size(); ++i) {
                if (i != 0) out += ',';
                appendJsonValue(out, value[i]);
            }
            out += ']';
            return;
        }
        case Json::objectValue: {
            out += '{';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out += ',';
                first = false;
                const char* end = nullptr;
                const char* begin = it.memberName(&end);
                appendStringLiteral(out, std::string_view(begin, static_cast<size_t>(end - begin)));
                out += ':';
                appendJsonValue(out, *it);
            }
            out += '}';
            return;
        }
    }
}

}  // namespace

std::string logText(std::string_view text, size_t maxBytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(std::min(text.size(), maxBytes) + 8);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        const size_t mark = out.size();
        size_t length = 1;
        const int32_t code = p[i] < 0x80 ? p[i] : decodeUtf8(p + i, text.size() - i, length);
        if (code < 0) {
            out += kReplacement;
        } else if (code == '\n') {
            out += "\\n";
        } else if (code == '\r') {
            out += "\\r";
        } else if (code == '\t') {
            out += "\\t";
        } else if (code < 0x20 || code == 0x7F) {
            out += "\\x";
            out += kHex[code >> 4];
            out += kHex[code & 0x0F];
        } else if ((code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0x0F];
        } else {
            out.append(text.data() + i, length);
        }
        if (out.size() > maxBytes) {
            out.resize(mark);
            out += "...";
            return out;
        }
        i += length;
    }
    return out;
}

std::string repairUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        size_t length = 1;
        if (p[i] < 0x80) {
            out += static_cast<char>(p[i]);
        } else if (decodeUtf8(p + i, text.size() - i, length) < 0) {
            out += kReplacement;
        } else {
            out.append(text.data() + i, length);
        }
        i += length;
    }
    return out;
}

void appendStringLiteral(std::string& out, std::string_view text, char quote) {
    out += quote;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t runStart = 0;
    size_t i = 0;
    auto flush = [&] { out.append(text.data() + runStart, i - runStart); };
    while (i < size) {
        const unsigned char c = p[i];
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '\'') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            size_t length = 1;
            const int32_t code = decodeUtf8(p + i, size - i, length);
            if (code >= 0 && code != 0x2028 && code != 0x2029) {
                i += length;
                continue;
            }
            flush();
            if (code < 0) {
                out += kReplacement;
            } else {
                out += code == 0x2028 ? "\\u2028" : "\\u2029";
            }
            i += length;
            runStart = i;
            continue;
        }
        flush();
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\'') {
            // Harmless inside double quotes; escaped only where it would end the literal.
            out += quote == '\'' ? "\\u0027" : "'";
        } else {
            appendEscapedControl(out, c);
        }
        ++i;
        runStart = i;
    }
    flush();
    out += quote;
}

void appendGeneral(std::string& out, double value, int precision) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    char buffer[40];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, precision);
    out.append(buffer, result.ptr);
}

void appendInteger(std::string& out, int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

void appendUnsigned(std::string& out, uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

void appendJsonDouble(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "null";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-1e+9999" : "1e+9999";
        return;
    }
    char buffer[40];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 17);
    const std::string_view written(buffer, static_cast<size_t>(result.ptr - buffer));
    out += written;
    if (written.find('.') == std::string_view::npos && written.find('e') == std::string_view::npos) {
        out += ".0";
    }
}

std::string compactJsonOrEmptyObject(std::string_view text) {
    static const Json::CharReaderBuilder strict = [] {
        Json::CharReaderBuilder builder;
        Json::CharReaderBuilder::strictMode(&builder.settings_);
        builder["strictRoot"] = false;
        builder["failIfExtra"] = true;
        builder["rejectDupKeys"] = false;
        return builder;
    }();
    Json::Value root;
    if (text.empty() || !common_code::parseJsonIgnoringLocale(strict, std::string(text), root)) {
        return "{}";
    }
    std::string out;
    out.reserve(text.size());
    appendJsonValue(out, root);
    return out;
}

}  // namespace norvaso::sdk_core::script_text
