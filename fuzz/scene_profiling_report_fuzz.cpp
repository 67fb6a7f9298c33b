// Profiling event names and times from the input into a fresh store, then both reports. The
// input is a series of records: a kind byte, a length-prefixed name and two 64-bit times; the
// kind files a duration (completed or not, on this thread or none), a call count or a frame
// counter. Each report must parse as strict JSON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <json/reader.h>

#include "scene/core/profiling_reports.h"
#include "scene/testing/scene_fakes.h"

namespace {

using namespace norvaso::sdk_core;

bool parses(const std::string& text) {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    return reader->parse(text.data(), text.data() + text.size(), &value, nullptr) &&
           value.isObject();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static norvaso::sdk_core::testing::SceneHarness* harness =
        new norvaso::sdk_core::testing::SceneHarness();
    ProfilingStore& store = ProfilingStore::getInstance();
    store.clearAllEvents();
    store.init();
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t kind = data[at++];
        const size_t length = data[at++];
        const size_t take = length < size - at ? length : size - at;
        const std::string name(reinterpret_cast<const char*>(data + at), take);
        at += take;
        uint64_t times[2] = {0, 0};
        for (uint64_t& t : times) {
            if (at + sizeof t <= size) {
                std::memcpy(&t, data + at, sizeof t);
                at += sizeof t;
            }
        }
        switch (kind % 4) {
        case 0:
        case 1:
            store.getDurations()[name] = ProfilingStoreDuration{
                times[0], times[1], kind & 0x10 ? std::this_thread::get_id() : std::thread::id(),
                kind % 4 == 0};
            break;
        case 2: store.getCountedEvents()[name] = static_cast<uint32_t>(times[0]); break;
        default:
            store.getSingleEvents()[name] = static_cast<uint32_t>(times[0]);
            if (kind & 0x20) store.setLastProcessingTime(times[1]);
            break;
        }
    }
    const std::string detailed = DetailedReportGenerator(harness->engine()).generateReport(store);
    if (!parses(detailed)) {
        std::fprintf(stderr, "detailed report does not parse: %s\n", detailed.c_str());
        std::abort();
    }
    const std::string console = FastConsoleReportGenerator().generateReport(store);
    if (!parses(console)) {
        std::fprintf(stderr, "console report does not parse: %s\n", console.c_str());
        std::abort();
    }
    harness->platform.clear();
    harness->log.clear();
    return 0;
}
