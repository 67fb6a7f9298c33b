#include "sdk/foundation/timer.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <thread>

#include "sdk/foundation/profiling_store.h"
#include "testsupport/temp_dir.h"

namespace norvaso::common_code {
namespace {

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override { Timer::resetEventList(); }
    void TearDown() override { Timer::resetEventList(); }
};

TEST_F(TimerTest, OnlyNamedTimersRecordEvents) {
    {
        Timer unnamed;
        unnamed.stop();
    }
    EXPECT_TRUE(Timer::getEventList().empty());
    {
        Timer named(category::Tracking, "track", "t1", "t2", true);
        named.stop();
        named.stop();
        EXPECT_EQ(Timer::getEventList().size(), 2u);
    }
    EXPECT_EQ(Timer::getEventList().size(), 2u);  // already stopped: the destructor adds nothing
    {
        Timer running(category::Tracking, "running", "", "", true);
    }
    const auto events = Timer::getEventList();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "track");
    EXPECT_EQ(events[0].text1, "t1");
    EXPECT_EQ(events[0].category, category::Tracking);
    EXPECT_EQ(events[0].thread.rfind("0x", 0), 0u);
    EXPECT_GE(events[0].duration, 0.0);
    EXPECT_EQ(events[2].name, "running");

    Timer stopped(category::Tracking, "never", "", "", false);
    EXPECT_TRUE(stopped.isStopped());
}

TEST_F(TimerTest, ElapsedStopsButContinueFormsKeepRunning) {
    Timer timer;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(timer.getElapsedTimeInMicroSecContinue(), 0.0);
    EXPECT_FALSE(timer.isStopped());
    const double ms = timer.getElapsedTimeInMilliSec();
    EXPECT_TRUE(timer.isStopped());
    EXPECT_GE(ms, 2.0);
    EXPECT_DOUBLE_EQ(timer.getElapsedTimeInMilliSec(), ms);  // stopped: no longer grows
    EXPECT_DOUBLE_EQ(timer.getElapsedTimeInSec(), ms * 0.001);
    timer.reset();
    EXPECT_FALSE(timer.isStopped());
}

TEST_F(TimerTest, ConversionsAndTimeStrings) {
    EXPECT_EQ(Timer::nanoSecondsToTimeString(3723.5e9), "01:02:03.500000");
    EXPECT_EQ(Timer::nanoSecondsToTimeString(0), "00:00:00.000000");
    EXPECT_EQ(Timer::toMilliSeconds(std::chrono::microseconds(2999)), 2);
}

TEST_F(TimerTest, ExportGroupsByNameAndReadsBackAsJson) {
    testing::TempDir dir;
    for (int i = 0; i < 3; ++i) {
        Timer timer(category::Tracking, "a_b_c", "", "", true);
    }
    Timer::logInstantEvent("instant", true, "x", "y");
    const std::string path = dir.str() + "/run.v1";
    std::filesystem::create_directory(path);
    Timer::exportTimingFromStats(path);

    std::ifstream in(path + "/timing.json");
    ASSERT_TRUE(in.good());
    Json::Value document;
    Json::CharReaderBuilder builder;
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(builder, in, &document, &errors)) << errors;
    EXPECT_EQ(document["name"].asString(), "run");
    ASSERT_EQ(document["timing"].size(), 2u);
    const Json::Value& first = document["timing"][0];
    EXPECT_EQ(first["type"].asString(), "a::b_c");
    ASSERT_EQ(first["values"].size(), 4u);
    EXPECT_EQ(first["values"][0]["type"].asString(), "count");
    EXPECT_EQ(first["values"][0]["value"].asUInt(), 3u);
    EXPECT_EQ(first["values"][1]["type"].asString(), "max");
    EXPECT_EQ(first["values"][2]["type"].asString(), "mean");
    EXPECT_EQ(first["values"][3]["type"].asString(), "min");
    EXPECT_LE(first["values"][3]["value"].asDouble(), first["values"][2]["value"].asDouble());
    EXPECT_LE(first["values"][2]["value"].asDouble(), first["values"][1]["value"].asDouble());
    EXPECT_EQ(document["timing"][1]["type"].asString(), "instant");
    EXPECT_EQ(document["timing"][1]["values"][1]["value"].asDouble(), 1.0);

    Timer::exportTimingFromStats(dir.str() + "/missing/folder");  // skipped silently
}

TEST(ProfilingStoreTest, CountersAndDurations) {
    using sdk_core::ProfilingStore;
    using Type = sdk_core::ProfilingStoreEventType;
    ProfilingStore& store = ProfilingStore::getInstance();
    store.clearAllEvents();
    store.registerSingleEventOfType("frame", Type::SingleEvent);
    store.registerSingleEventOfType("frame", Type::SingleEvent);
    store.registerSingleEventOfType("call", Type::CountedEvent);
    store.registerSingleEventOfType("ignored", Type::Duration);
    EXPECT_EQ(store.getSingleEvents().at("frame"), 2u);
    EXPECT_EQ(store.getCountedEvents().at("call"), 1u);
    EXPECT_EQ(store.getDurations().count("ignored"), 0u);

    store.endEventOfType("never-begun", Type::Duration);
    EXPECT_TRUE(store.getDurations().empty());
    store.beginEventOfType("render", Type::Duration);
    EXPECT_FALSE(store.getDurations().at("render").ended);
    store.endEventOfType("render", Type::Duration);
    const auto& render = store.getDurations().at("render");
    EXPECT_TRUE(render.ended);
    EXPECT_EQ(render.thread, std::this_thread::get_id());
    EXPECT_GE(render.end, render.begin);

    ProfilingStore::CounterMap counters;
    ProfilingStore::setCounterForEventInHashmap("x", counters, false);
    ProfilingStore::setCounterForEventInHashmap("x", counters, false);
    EXPECT_EQ(counters["x"], 2u);
    ProfilingStore::setCounterForEventInHashmap("x", counters, true);
    EXPECT_EQ(counters["x"], 0u);

    EXPECT_EQ(ProfilingStore::getDuration(100, 100), 0u);
    EXPECT_EQ(ProfilingStore::getDuration(0, 1000), 1000u);  // steady_clock ticks are nanoseconds

    struct Generator : sdk_core::ProfileReportGenerator {
        std::string generateReport(ProfilingStore& s) const override {
            return std::to_string(s.getSingleEvents().at("frame"));
        }
    };
    EXPECT_EQ(store.generateProfilingReportUsingGenerator(Generator()), "2");
    store.clearAllEvents();
    EXPECT_TRUE(store.getSingleEvents().empty());
}

}  // namespace
}  // namespace norvaso::common_code
