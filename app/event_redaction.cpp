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

enum class TextParse { Parsed, NotJson, TooDeep };

// The JSON reader refuses a nesting deeper than its stack limit by throwing, not by failing.
TextParse parseText(const std::string& text, Json::Value& parsed) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["stackLimit"] = kMaxDepth;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        return reader->parse(text.data(), text.data() + text.size(), &parsed, &errors) ? TextParse::Parsed
                                                                                       : TextParse::NotJson;
    } catch (const Json::Exception&) {
        return TextParse::TooDeep;
    }
}

Json::Value mask(const Json::Value& value, int depth, bool& changed);

Json::Value maskText(const Json::Value& value, int depth, bool& changed) {
    const std::string& text = value.asString();
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || (text[first] != '{' && text[first] != '[')) return value;
    Json::Value parsed;
    switch (parseText(text, parsed)) {
        case TextParse::Parsed: break;
        case TextParse::NotJson: return value;
        case TextParse::TooDeep:
            // Nested deeper than any request a world sends, and unread: kept out as a whole.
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

namespace {

// Cuts every text in `value` to the summary's limit, at the start of a UTF-8 character.
void cutLongTexts(Json::Value& value) {
    if (value.isString()) {
        const std::string text = value.asString();
        if (text.size() <= kBridgeSummaryTextLimit) return;
        std::size_t end = kBridgeSummaryTextLimit;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        value = text.substr(0, end) + "...";
    } else if (value.isObject() || value.isArray()) {
        for (auto& member : value) cutLongTexts(member);
    }
}

Json::Value summarizeRequest(const Json::Value& request) {
    Json::Value entry(Json::objectValue);
    if (!request.isObject()) {
        entry["unreadable"] = true;
        return entry;
    }
    const Json::Value& method = request["is"];
    entry["method"] = method.isString() ? method.asString() : std::string();
    Json::Value args(Json::objectValue);
    for (const std::string& name : request.getMemberNames()) {
        if (name == "is" || name == "callType") continue;
        if (name == "objectId") {
            entry["objectId"] = request[name];
            continue;
        }
        args[name] = request[name];
    }
    Json::Value masked = maskSecretMembers(args);
    cutLongTexts(masked);
    entry["args"] = masked;
    cutLongTexts(entry["objectId"]);
    if (entry["objectId"].isNull()) entry.removeMember("objectId");
    return entry;
}

}  // namespace

namespace {

bool looksLikeJson(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && (text[first] == '{' || text[first] == '[');
}

// A text longer than `limit` bytes cut to at most that many (never below the marker), at the
// start of a UTF-8 character and ending in "...": cutting a cut text again changes nothing.
std::string cutText(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit > 3 ? limit - 3 : 0;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "...";
}

// One walk over a value that never goes past the line's budgets: the work and the copy are
// bounded by them, not by what a world sent.
class LogBounds {
  public:
    // Pass 1: the shape. Texts that are JSON are kept whole (up to the parse limit) for the
    // masking that follows; other texts are cut at once.
    Json::Value shape(const Json::Value& value, int depth) {
        ++values_;
        if (depth > kMaxDepth) return Json::Value(kMasked);
        if (value.isString()) {
            const std::string& text = value.asString();
            if (looksLikeJson(text)) {
                return text.size() > kLogParseLimit ? Json::Value(kMasked) : value;
            }
            return Json::Value(cutText(text, kLogTextLimit));
        }
        if (value.isObject()) {
            Json::Value out(Json::objectValue);
            Json::ArrayIndex kept = 0;
            const Json::ArrayIndex all = value.size();
            for (auto it = value.begin(); it != value.end() && kept < kLogEntryLimit && values_ < kLogValueLimit;
                 ++it, ++kept) {
                // Names count against the line's text too (cut names that meet keep the last).
                std::string name = cutText(it.name(), std::min(kLogTextLimit, std::max<std::size_t>(nameLeft_, 3)));
                nameLeft_ -= std::min(nameLeft_, name.size());
                out[name] = shape(*it, depth + 1);
            }
            if (kept < all) out["..."] = all - kept;
            return out;
        }
        if (value.isArray()) {
            Json::Value out(Json::arrayValue);
            Json::ArrayIndex kept = 0;
            for (; kept < value.size() && kept < kLogEntryLimit && values_ < kLogValueLimit; ++kept) {
                out.append(shape(value[kept], depth + 1));
            }
            if (kept < value.size()) {
                Json::Value rest(Json::objectValue);
                rest["omitted"] = value.size() - kept;
                out.append(rest);
            }
            return out;
        }
        return value;
    }

    // Pass 3, after the masking: every text within the limits of one text and of the line.
    void cut(Json::Value& value) {
        if (value.isString()) {
            const std::string text = value.asString();
            const std::size_t limit = std::min(kLogTextLimit, textLeft_);
            std::string kept = cutText(text, limit);
            textLeft_ -= std::min(textLeft_, kept.size());
            if (kept.size() != text.size()) value = std::move(kept);
        } else if (value.isObject() || value.isArray()) {
            for (auto& member : value) cut(member);
        }
    }

  private:
    std::size_t values_ = 0;
    std::size_t nameLeft_ = kLogTextBudget;
    std::size_t textLeft_ = kLogTextBudget;
};

}  // namespace

Json::Value boundedLogValue(const Json::Value& value) {
    LogBounds bounds;
    Json::Value shaped = bounds.shape(value, 0);
    Json::Value masked = maskSecretMembers(shaped);
    bounds.cut(masked);
    return masked;
}

Json::Value summarizeBridgeRequests(const std::string& text) {
    Json::Value entries(Json::arrayValue);
    Json::Value parsed;
    if (parseText(text, parsed) != TextParse::Parsed || !(parsed.isObject() || parsed.isArray())) {
        Json::Value entry(Json::objectValue);
        entry["unreadable"] = static_cast<Json::UInt64>(text.size());
        entries.append(entry);
        return entries;
    }
    if (parsed.isObject()) {
        entries.append(summarizeRequest(parsed));
        return entries;
    }
    for (Json::ArrayIndex i = 0; i < parsed.size() && i < kBridgeSummaryRequestLimit; ++i) {
        entries.append(summarizeRequest(parsed[i]));
    }
    if (parsed.size() > kBridgeSummaryRequestLimit) {
        Json::Value rest(Json::objectValue);
        rest["omitted"] = parsed.size() - kBridgeSummaryRequestLimit;
        entries.append(rest);
    }
    return entries;
}

}  // namespace norvaso::app
