#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <json/value.h>

#include "scene/testing/scene_fakes.h"

namespace norvaso::sdk_core::testing {

// One line of a request table (testdata/scene/requests/*.jsonl), a JSON object:
//   "request": the request as a page sends it (an object or a batch), or "text": the raw text;
//   "reply": the expected reply text; "frames": frames to run after it (default 0);
//   "advance": milliseconds the fake clock moves on before each of those frames (default 0);
//   "pause" / "resume": true to pause or resume the engine before the request;
//   "scripts": the script texts the engine hands the platform for the line (request and
//   frames), exactly and in order; "platform": the other platform calls, as
//   PlatformCall::text() writes them; "await": wait (at most 60 s) until the line has handed the
//   platform that many scripts and the engine lock is free before checking (answers of other
//   threads: downloads, unpacking). A column that is absent is not checked.
// In place of a request, a line may feed the platform's input: "touch": "began", "moved",
// "ended" or "cancelled" with "touches": [[id, x, y], ...] (the view's touch event), or "click":
// [x, y] (the page's click, for the next frame); "afterNs" advances the engine's clock first.
struct RequestLine {
    int lineNumber = 0;
    // Empty for a request line.
    std::string touchPhase;
    Json::Value touches;
    bool click = false;
    float clickX = 0.0f;
    float clickY = 0.0f;
    int64_t afterNs = 0;
    std::string text;
    std::string reply;
    int frames = 0;
    int awaitScripts = 0;
    int advanceMs = 0;
    bool pauseBefore = false;
    bool resumeBefore = false;
    bool checkScripts = false;
    std::vector<std::string> scripts;
    bool checkPlatform = false;
    std::vector<std::string> platform;
};

// The lines of a table; a line that does not read as such an object is an error (thrown as
// std::runtime_error with the file and line), so a broken table never passes silently.
std::vector<RequestLine> loadRequestTable(const std::filesystem::path& file);

// Hands a touch line's phase and touches to the platform's touch entry points.
using TouchFeeder = std::function<void(const std::string& phase, const Json::Value& touches)>;

// Replays the lines through processInterfaceRequest (touch lines through the feeder, which a
// table with touch lines needs); one message per line whose reply differs or after which the
// engine lock is still held.
std::vector<std::string> replayRequestTable(SceneHarness& harness,
                                            const std::vector<RequestLine>& lines,
                                            const TouchFeeder& feedTouches = {});

// The request tables in testdata/scene/requests/, sorted by name.
std::vector<std::filesystem::path> requestTables(const std::filesystem::path& sourceDir);

}  // namespace norvaso::sdk_core::testing
