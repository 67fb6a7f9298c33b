#pragma once

#include <filesystem>
#include <string>
#include <vector>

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
struct RequestLine {
    int lineNumber = 0;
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

// Replays the lines through processInterfaceRequest; one message per line whose reply differs
// or after which the engine lock is still held.
std::vector<std::string> replayRequestTable(SceneHarness& harness,
                                            const std::vector<RequestLine>& lines);

// The request tables in testdata/scene/requests/, sorted by name.
std::vector<std::filesystem::path> requestTables(const std::filesystem::path& sourceDir);

}  // namespace norvaso::sdk_core::testing
