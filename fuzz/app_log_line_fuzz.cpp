// Any bytes as what a world puts into a line of the headless program's log (a JSON value when
// they read as one, and always as a text beside it): the line written is bounded whatever came,
// no text in it is longer than a log text may be, and a password member never shows its value.
#include <json/reader.h>
#include <json/writer.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/event_redaction.h"

namespace {

void checkTexts(const Json::Value& value) {
    if (value.isString()) {
        if (value.asString().size() > norvaso::app::kLogTextLimit) __builtin_trap();
    } else if (value.isObject()) {
        for (const std::string& name : value.getMemberNames()) {
            if (name.size() > norvaso::app::kLogTextLimit) __builtin_trap();
            if (name == "password" && value[name] != Json::Value("***")) __builtin_trap();
            checkTexts(value[name]);
        }
    } else if (value.isArray()) {
        for (const Json::Value& item : value) checkTexts(item);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Json::Value line(Json::objectValue);
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = 200;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string errors;
    try {
        if (reader->parse(text.data(), text.data() + text.size(), &parsed, &errors)) line["object"] = parsed;
    } catch (const Json::Exception&) {
    }
    line["json"] = text;
    const Json::Value bounded = norvaso::app::boundedLogValue(line);
    checkTexts(bounded);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    const std::string written = Json::writeString(writer, bounded);
    // Texts and names within their budgets, every other value a few bytes (nesting written out).
    if (written.size() > 2 * norvaso::app::kLogTextBudget + 64 * norvaso::app::kLogValueLimit) __builtin_trap();
    return 0;
}
