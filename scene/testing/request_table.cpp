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
        if (!parser->parse(line.data(), line.data() + line.size(), &entry, &errors) ||
            !entry.isObject() || !entry["reply"].isString() ||
            (entry.isMember("request") == entry.isMember("text"))) {
            throw std::runtime_error(file.string() + ":" + std::to_string(number) +
                                     ": not a request line " + errors);
        }
        RequestLine parsed;
        parsed.lineNumber = number;
        parsed.text = entry.isMember("text") ? entry["text"].asString()
                                             : Json::writeString(writer, entry["request"]);
        parsed.reply = entry["reply"].asString();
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
                                            const std::vector<RequestLine>& lines) {
    std::vector<std::string> failures;
    for (const RequestLine& line : lines) {
        if (line.pauseBefore) {
            harness.quorvel().pause();
        }
        if (line.resumeBefore) {
            harness.quorvel().resume();
        }
        harness.platform.clear();
        const std::string reply = harness.request(line.text).getText();
        if (reply != line.reply) {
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
