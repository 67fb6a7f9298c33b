#pragma once

// The input loop the tracking-bench fuzz targets share: the input is read as lines, a line
// starting with '!' is an event of the target's scripted tracker ("!<op> <n> <rest>"), any
// other line is a world request. After every line the engine lock must be free and the
// target's checks hold; at the end every script text sent to the page must be one call
// expression.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "scene/core/quorvel_engine.h"
#include "scene/testing/statement_checker.h"

namespace norvaso::sdk_core::testing {

// "!<op> <n> <rest>": the number is capped so that hostile digits cannot overflow it.
struct TrackingEvent {
    char op = 0;
    unsigned long n = 0;
    std::string rest;
};

inline bool parseTrackingEvent(const std::string& line, TrackingEvent& event) {
    if (line.size() < 2) return false;
    event.op = line[1];
    std::size_t at = 2;
    while (at < line.size() && line[at] == ' ') ++at;
    event.n = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9' && event.n < 1000000) {
        event.n = event.n * 10 + static_cast<unsigned long>(line[at++] - '0');
    }
    if (at < line.size() && line[at] == ' ') ++at;
    event.rest = line.substr(at);
    return true;
}

// Every object an interface lists is the engine's object of that id.
template <class Interface>
void checkAgreement(QuorvelEngine& engine, Interface& interface) {
    EngineLockGuard guard(engine);
    for (const auto& [id, object] : interface.getObjects()) {
        if (engine.getObject(id) != object || object->getId() != id) std::abort();
    }
}

// `onEvent(const TrackingEvent&)` runs the target's events, `afterLine()` its checks, and
// `beforeStatements()` what must run before the scripts are read (queued calls). Only the
// calling thread's hold of the engine lock is checked: a target may keep a second thread asking.
template <class Scene, class OnEvent, class AfterLine, class BeforeStatements>
void runTrackingInput(Scene& scene, const std::uint8_t* data, std::size_t size, OnEvent&& onEvent,
                      AfterLine&& afterLine, BeforeStatements&& beforeStatements) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        const std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        if (line[0] == '!') {
            TrackingEvent event;
            if (parseTrackingEvent(line, event)) onEvent(event);
        } else {
            scene.harness.request(line);
        }
        if (scene.engine().lockDepthOfCurrentThread() != 0) std::abort();
        afterLine();
    }
    beforeStatements();
    for (const std::string& statement : scene.scripts()) {
        const StatementCheck check = checkStatement(statement);
        if (!check.ok) {
            std::fprintf(stderr, "not one call expression: %s\n%s\n", statement.c_str(), check.error.c_str());
            std::abort();
        }
    }
    scene.clearScripts();
    scene.harness.log.clear();
}

template <class Scene, class OnEvent, class AfterLine>
void runTrackingInput(Scene& scene, const std::uint8_t* data, std::size_t size, OnEvent&& onEvent,
                      AfterLine&& afterLine) {
    runTrackingInput(scene, data, size, std::forward<OnEvent>(onEvent), std::forward<AfterLine>(afterLine), [] {});
}

}  // namespace norvaso::sdk_core::testing
