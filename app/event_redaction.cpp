#include "app/event_redaction.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string>

namespace norvaso::app {
namespace {

constexpr const char* kMasked = "***";
// Nested JSON texts are parsed only this deep, and a hostile nesting of objects stops here too:
// the log is written from every thread of a run and must not recurse without bound.
constexpr int kMaxDepth = 64;

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isSecretName(const std::string& name) {
    static const std::array<const char*, 4> kNames = {"clienttoken", "token", "authorization", "password"};
    const std::string key = lowered(name);
    return std::find(kNames.begin(), kNames.end(), key) != kNames.end();
}

bool isHeaderName(const std::string& name) { return lowered(name) == "headers"; }

Json::Value mask(const Json::Value& value, int depth, bool& changed);

Json::Value maskText(const Json::Value& value, int depth, bool& changed) {
    const std::string& text = value.asString();
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || (text[first] != '{' && text[first] != '[')) return value;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["stackLimit"] = kMaxDepth;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors)) return value;
    } catch (const Json::Exception&) {
        // Nested past the reader's limit (it throws there): deeper than any request, so the
        // whole text stays out of the log.
        changed = true;
        return Json::Value(kMasked);
    }
    bool inner = false;
    Json::Value masked = mask(parsed, depth + 1, inner);
    if (!inner) return value;
    changed = true;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return Json::Value(Json::writeString(writer, masked));
}

Json::Value mask(const Json::Value& value, int depth, bool& changed) {
    if (depth > kMaxDepth) {
        // Deeper than any request a world sends: kept out of the log as a whole.
        changed = true;
        return Json::Value(kMasked);
    }
    if (value.isObject()) {
        Json::Value out(Json::objectValue);
        for (const std::string& name : value.getMemberNames()) {
            if (isSecretName(name) || isHeaderName(name)) {
                out[name] = kMasked;
                changed = true;
            } else {
                out[name] = mask(value[name], depth + 1, changed);
            }
        }
        return out;
    }
    if (value.isArray()) {
        Json::Value out(Json::arrayValue);
        for (const Json::Value& item : value) out.append(mask(item, depth + 1, changed));
        return out;
    }
    if (value.isString()) return maskText(value, depth, changed);
    return value;
}

}  // namespace

Json::Value maskSecretMembers(const Json::Value& value) {
    bool changed = false;
    return mask(value, 0, changed);
}

}  // namespace norvaso::app
