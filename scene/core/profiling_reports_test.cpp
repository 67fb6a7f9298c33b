#include "scene/core/profiling_reports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <json/reader.h>
#include <json/writer.h>

#include "scene/core/quorvel.h"
#include "scene/testing/scene_fakes.h"

namespace norvaso::sdk_core {
namespace {

// Host ticks are nanoseconds on this platform, so a tick count below is also a time.
static_assert(std::is_same_v<std::chrono::steady_clock::period, std::nano>);

// True when jq, the independent reader, accepts the text and the filter holds for it.
bool jqHolds(const std::string& json, const std::string& filter) {
    char name[] = "/tmp/profiling_reportXXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return false;
    close(fd);
    std::ofstream(name) << json;
    const std::string command = "jq -e '" + filter + "' " + name + " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    std::remove(name);
    return status == 0;
}

// A console generator whose clock the test sets.
class ClockedConsole : public FastConsoleReportGenerator {
public:
    uint64_t at = 0;

protected:
    uint64_t now() const override { return at; }
};

class ProfilingReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.clearAllEvents();
        store.init();
        start = store.getStartTime();
    }
    void TearDown() override { store.clearAllEvents(); }
    void duration(const std::string& name, uint64_t beginNs, uint64_t endNs, bool ended = true) {
        store.getDurations()[name] =
            ProfilingStoreDuration{start + beginNs, start + endNs, std::this_thread::get_id(), ended};
    }

    ProfilingStore& store = ProfilingStore::getInstance();
    uint64_t start = 0;
    testing::SceneHarness scene;
};

TEST_F(ProfilingReportTest, AnEmptyStoreGivesTheBareSkeletons) {
    const std::string detailed = DetailedReportGenerator(scene.engine()).generateReport(store);
    EXPECT_TRUE(jqHolds(detailed,
                        R"(.duration.platform.view == [{"name":"view"}] and )"
                        R"(.duration.platform.services == [] and )"
                        R"(.duration.core.drawables.imageDrawables == [] and )"
                        R"(.duration.core.drawables.models == [] and .duration.core.tracker == [] and )"
                        R"(.metaInformation.sdkPlatform == "recording" and )"
                        R"(.metaInformation.deviceName == "recording-device" and )"
                        R"(.metaInformation.sdkVersion == ")" +
                            QuorvelBuildVersion() + "\""))
        << detailed;
    const std::string console = FastConsoleReportGenerator().generateReport(store);
    EXPECT_EQ(console, R"({"callCount":[],"duration":[],"fps":[]})");
    EXPECT_TRUE(jqHolds(console, R"(. == {"callCount":[],"fps":[],"duration":[]})"));
}

TEST_F(ProfilingReportTest, DurationsAreGroupedByAreaObjectAndStep) {
    duration("core.tracker.t1.update", 1000000, 3500000);
    duration("core.tracker.t1.init", 0, 500000);
    duration("core.trackerX", 2000000, 2000000);
    duration("core.tracker.t2", 0, 1000000);
    duration("platform.view.load", 4000000, 6000000);
    duration("platform.services.camera.start", 0, 1000000);
    duration("core.drawables.models.m1.load", 0, 1000000);
    duration("other.t1.update", 0, 1000000);
    const int32_t thread = static_cast<int32_t>(std::hash<std::thread::id>()(std::this_thread::get_id()));
    const std::string report = DetailedReportGenerator(scene.engine()).generateReport(store);
    const std::string record = R"({"thread_id":)" + std::to_string(thread);
    EXPECT_TRUE(jqHolds(
        report,
        R"(.duration.core.tracker | length == 3 and )"
        R"((map(select(.name == "t1"))[0] == {"name":"t1","update":)" + record +
            R"(,"begin":1,"end":3.5},"init":)" + record +
            R"(,"begin":0,"end":0.5}}) and )"
            R"((map(select(.name == "core.trackerX"))[0] | .trackerX.begin == 2 and .trackerX.end == 2) and )"
            R"((map(select(.name == "core.tracker.t2"))[0] | has("t2")))"))
        << report;
    EXPECT_TRUE(jqHolds(report, R"(.duration.platform.view == [{"name":"view","load":)" + record +
                                    R"(,"begin":4,"end":6}}])"))
        << report;
    EXPECT_TRUE(jqHolds(report, R"(.duration.platform.services[0].name == "camera" and )"
                                R"(.duration.core.drawables.models[0].name == "m1" and )"
                                R"(.duration.core.drawables.imageDrawables == [])"))
        << report;
}

TEST_F(ProfilingReportTest, TheWrittenReportIsTheValueTheHelpersBuild) {
    duration("core.tracker.t1.update", 1000000, 3500001);
    duration("core.tracker.t1.name", 0, 7);  // a step that shares the object's "name" member
    duration("core.tracker.q\"x\n.a", 5, 9);
    duration("core.tracker.t1.zeta", 1, 2);
    duration("core.trackerX", 2000000, 2000000);
    duration("platform.view.a", 1, 3);
    duration("platform.view.z", 1, 3);
    duration("platform.services.camera.start", 0, 1000000);
    DetailedReportGenerator generator(scene.engine());
    Json::Value expected(Json::objectValue);
    expected["duration"] = generator.generateDurationReportObject(store);
    expected["metaInformation"] = generator.generateMetaInformationReportObject();
    Json::Value written;
    const std::string text = generator.generateReport(store);
    ASSERT_TRUE(Json::Reader().parse(text, written)) << text;
    EXPECT_EQ(written, expected) << text;
    // Members in the writer's order too.
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    EXPECT_EQ(text, Json::writeString(compact, expected));
    EXPECT_TRUE(jqHolds(text, "."));
}

TEST_F(ProfilingReportTest, LongDurationsKeepTheirLength) {
    // An hour of ticks: the conversion to nanoseconds must not wrap.
    EXPECT_EQ(ProfilingStore::getDuration(5, 5 + 3600000000000ULL), 3600000000000ULL);
    store.getDurations()["long"] =
        ProfilingStoreDuration{0, 30000000000ULL, std::this_thread::get_id(), true};
    EXPECT_TRUE(jqHolds(FastConsoleReportGenerator().generateReport(store),
                        R"(.duration == ["long: 30000ms"])"));
}

TEST_F(ProfilingReportTest, ConsoleLinesForCountsRatesAndCompletedDurations) {
    store.registerSingleEventOfType("calls", ProfilingStoreEventType::CountedEvent);
    store.registerSingleEventOfType("calls", ProfilingStoreEventType::CountedEvent);
    store.getSingleEvents()["frames"] = 30;
    store.getSingleEvents()["idle"] = 0;
    store.getDurations()["step"] = ProfilingStoreDuration{0, 1234567, std::this_thread::get_id(), true};
    store.getDurations()["open"] = ProfilingStoreDuration{0, 0, std::thread::id(), false};

    ClockedConsole console;
    const uint64_t last = store.getLastProcessingTime();
    console.at = last + 500000000;
    const std::string report = console.generateReport(store);
    EXPECT_TRUE(jqHolds(report, R"(.callCount == ["calls: 2"] and )"
                                R"((.fps | sort) == ["frames: 60", "idle: 0"] and )"
                                R"(.duration == ["step: 1.23457ms"])"))
        << report;
    EXPECT_EQ(store.getSingleEvents()["frames"], 0u);
    EXPECT_EQ(store.getLastProcessingTime(), last + 500000000);

    // No time since the last report: a rate of 0, not an infinite one.
    store.getSingleEvents()["frames"] = 5;
    const Json::Value lines = console.generateProfilingReportForEventType(0, store);
    ASSERT_EQ(lines.size(), 2u);
    for (const Json::Value& line : lines) EXPECT_EQ(line.asString().substr(line.asString().size() - 3), ": 0");
}

}  // namespace
}  // namespace norvaso::sdk_core
