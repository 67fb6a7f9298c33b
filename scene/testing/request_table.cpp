#include "scene/testing/request_table.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <json/reader.h>
#include <json/writer.h>

namespace norvaso::sdk_core::testing {

std::vector<RequestLine> loadRequestTable(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    Json::CharReaderBuilder reader;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    std::vector<RequestLine> lines;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) {
            continue;
        }
        Json::Value entry;
        std::string errors;
        std::unique_ptr<Json::CharReader> parser(reader.newCharReader());
        const bool parsedWell =
            parser->parse(line.data(), line.data() + line.size(), &entry, &errors) &&
            entry.isObject();
        // Read through a constant reference: indexing a missing key must not add it.
        const Json::Value& e = entry;
        const bool input = parsedWell && (e.isMember("touch") || e.isMember("click"));
        const bool touchLine = input && e["touch"].isString() && e["touches"].isArray() &&
                               !e.isMember("click");
        const bool clickLine = input && !e.isMember("touch") && e["click"].isArray() &&
                               e["click"].size() == 2 && e["click"][0].isNumeric() &&
                               e["click"][1].isNumeric();
        const bool requestLine = parsedWell && !input && e["reply"].isString() &&
                                 (e.isMember("request") != e.isMember("text"));
        if (!touchLine && !clickLine && !requestLine) {
            throw std::runtime_error(file.string() + ":" + std::to_string(number) +
                                     ": not a request, touch or click line " + errors);
        }
        RequestLine parsed;
        parsed.lineNumber = number;
        if (requestLine) {
            parsed.text = entry.isMember("text") ? entry["text"].asString()
                                                 : Json::writeString(writer, entry["request"]);
            parsed.reply = entry["reply"].asString();
        } else if (touchLine) {
            parsed.touchPhase = entry["touch"].asString();
            parsed.touches = entry["touches"];
            parsed.text = Json::writeString(writer, entry);
        } else {
            parsed.click = true;
            parsed.clickX = entry["click"][0].asFloat();
            parsed.clickY = entry["click"][1].asFloat();
            parsed.text = Json::writeString(writer, entry);
        }
        parsed.afterNs = entry.get("afterNs", 0).asInt64();
        parsed.frames = entry.get("frames", 0).asInt();
        parsed.awaitScripts = entry.get("await", 0).asInt();
        parsed.advanceMs = entry.get("advance", 0).asInt();
        parsed.pauseBefore = entry.get("pause", false).asBool();
        parsed.resumeBefore = entry.get("resume", false).asBool();
        for (const char* column : {"scripts", "platform"}) {
            if (!entry.isMember(column)) {
                continue;
            }
            const Json::Value& texts = entry[column];
            bool valid = texts.isArray();
            std::vector<std::string> read;
            for (Json::Value::ArrayIndex i = 0; valid && i < texts.size(); ++i) {
                valid = texts[i].isString();
                if (valid) read.push_back(texts[i].asString());
            }
            if (!valid) {
                throw std::runtime_error(file.string() + ":" + std::to_string(number) + ": \"" +
                                         column + "\" is not an array of texts");
            }
            if (std::string(column) == "scripts") {
                parsed.checkScripts = true;
                parsed.scripts = std::move(read);
            } else {
                parsed.checkPlatform = true;
                parsed.platform = std::move(read);
            }
        }
        lines.push_back(std::move(parsed));
    }
    return lines;
}

std::vector<std::string> replayRequestTable(SceneHarness& harness,
                                            const std::vector<RequestLine>& lines,
                                            const TouchFeeder& feedTouches) {
    std::vector<std::string> failures;
    for (const RequestLine& line : lines) {
        if (line.pauseBefore) {
            harness.quorvel().pause();
        }
        if (line.resumeBefore) {
            harness.quorvel().resume();
        }
        harness.platform.clear();
        harness.clock->advanceNanoseconds(line.afterNs);
        if (!line.touchPhase.empty()) {
            if (!feedTouches) {
                failures.push_back("line " + std::to_string(line.lineNumber) +
                                   ": a touch line, but no way to feed touches");
            } else {
                feedTouches(line.touchPhase, line.touches);
            }
        } else if (line.click) {
            harness.engine().setScreenWasTouchedAtPosition(line.clickX, line.clickY, true);
        } else if (const std::string reply = harness.request(line.text).getText();
                   reply != line.reply) {
            failures.push_back("line " + std::to_string(line.lineNumber) + ": " + line.text +
                               " replied '" + reply + "', expected '" + line.reply + "'");
        }
        for (int i = 0; i < line.frames; ++i) {
            harness.clock->advanceMicroseconds(int64_t{line.advanceMs} * 1000);
            harness.frame();
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Then until the thread that answered has let the engine lock go.
        while ((harness.platform.scripts().size() < static_cast<size_t>(line.awaitScripts) ||
                (line.awaitScripts > 0 && harness.engine().lockDepthForTesting() != 0)) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        auto compare = [&](const char* what, const std::vector<std::string>& got,
                           const std::vector<std::string>& expected) {
            if (got == expected) {
                return;
            }
            std::string message = "line " + std::to_string(line.lineNumber) + ": " + what + " [";
            for (const std::string& text : got) {
                message += "\n  " + text;
            }
            message += "\n], expected [";
            for (const std::string& text : expected) {
                message += "\n  " + text;
            }
            failures.push_back(message + "\n]");
        };
        if (line.checkScripts) {
            compare("scripts", harness.platform.scripts(), line.scripts);
        }
        if (line.checkPlatform) {
            compare("platform calls", harness.platform.platformCalls(), line.platform);
        }
        if (harness.engine().lockDepthForTesting() != 0) {
            failures.push_back("line " + std::to_string(line.lineNumber) +
                               ": the engine lock is still held");
        }
    }
    return failures;
}

std::vector<std::filesystem::path> requestTables(const std::filesystem::path& sourceDir) {
    std::vector<std::filesystem::path> tables;
    for (const auto& entry :
         std::filesystem::directory_iterator(sourceDir / "testdata/scene/requests")) {
        if (entry.path().extension() == ".jsonl") {
            tables.push_back(entry.path());
        }
    }
    std::sort(tables.begin(), tables.end());
    return tables;
}

}  // namespace norvaso::sdk_core::testing
