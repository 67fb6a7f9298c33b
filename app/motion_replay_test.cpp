#include "app/motion_replay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace {

namespace fs = std::filesystem;
using norvaso::motion::CMDeviceMotion;
using norvaso::motion::CMMotionManager;
using norvaso::motion::OperationQueue;

std::string sample(double time, const char* attitude = "1,0,0,0,1,0,0,0,1") {
    return std::to_string(time) + "," + attitude + ",2,90,0,0,-1\n";
}

// What the run refuses, beyond the sensor stand-in's own line checks: attitudes that are no
// rotation (they would skew or mirror the world) and recordings without a sample.
TEST(HostMotionReplay, RecordingsThatCannotPlayAreRefusedWithTheLine) {
    const struct {
        std::string text;
        std::string says;
    } cases[] = {
        {"", "no samples"},
        {"# only a comment\n\nerror,0,101\n", "no samples"},
        {sample(0) + "# turn\n" + sample(0.1, "2,0,0,0,2,0,0,0,2"), "line 3: the attitude is not a rotation"},
        {sample(0, "1,0,0,0,1,0,0,0,-1"), "line 1: the attitude is not a rotation"},  // a mirror
        {sample(0, "0,0,0,0,0,0,0,0,0"), "line 1: the attitude is not a rotation"},
        {sample(0, "1,0,0,0,1,0,0,0,1e300"), "line 1: the attitude is not a rotation"},
        {sample(0) + "0.1,1,0,0,0,1,0,0,0,nan,2,90,0,0,-1\n", "line 2: field 10"},
        {sample(0.5) + sample(0.25), "line 2: the time runs backwards"},
        {"garbage\n", "line 1: a sample row has 15 fields"},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_FALSE(NVHostMotionReplay::parse(c.text, &problem)) << c.text;
        EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    }
    // A turn of 90 degrees about the vertical, written to six decimals, plays.
    std::string problem;
    const auto turned = NVHostMotionReplay::parse(sample(0) + sample(0.1, "0,-1,0,1,0,0,0,0,1") +
                                                      sample(0.2, "0.707107,-0.707107,0,0.707107,0.707107,0,0,0,1"),
                                                  &problem);
    ASSERT_TRUE(turned) << problem;
    EXPECT_EQ(turned->rowCount(), 3u);
}

TEST(HostMotionReplay, FilesAreNamedWhenRefused) {
    const fs::path folder = fs::temp_directory_path() / ("host_motion_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const struct {
        std::string name;
        std::string text;      // written unless empty
        std::uintmax_t bytes;  // a sparse file of this size when not 0
        std::string says;
    } cases[] = {
        {"missing.csv", "", 0, "cannot be opened"},
        {"", "", 0, "not a regular file"},  // the folder itself
        {"bad.csv", sample(0) + sample(0.1) + "0.2,1,0\n", 0, "bad.csv: Motion replay line 3"},
        {"huge.csv", "", 300u << 20, "not a regular file of a readable size"},
    };
    for (const auto& c : cases) {
        const fs::path path = folder / c.name;
        if (!c.text.empty()) std::ofstream(path) << c.text;
        if (c.bytes != 0) {
            std::ofstream(path).close();
            fs::resize_file(path, c.bytes);
        }
        std::string problem;
        EXPECT_FALSE(NVHostMotionReplay::load(path.string(), &problem)) << c.name;
        EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
        EXPECT_NE(problem.find(path.string()), std::string::npos) << problem;
    }
    fs::remove_all(folder);
}

// In lock-step the rows go out by the recording's times, counted from the tick at which a sensor
// first took one: nothing is spent before a sensor runs, and two runs see the same samples.
TEST(HostMotionReplay, LockStepHandsOutRowsByTheirTimesOnceASensorRuns) {
    std::string problem;
    auto replay = NVHostMotionReplay::parse(
        "10," "1,0,0,0,1,0,0,0,1,2,90,0,0,-1\n"
        "error,10.01,101\n" +
            sample(10.02) + sample(10.04) + sample(10.5),
        &problem);
    ASSERT_TRUE(replay) << problem;
    replay->install(true);
    replay->advanceTo(0.0);  // no sensor yet
    EXPECT_EQ(replay->handedOut(), 0u);

    OperationQueue queue("motion replay test");
    CMMotionManager manager;
    std::mutex mutex;
    std::vector<double> seen;  // sample times; -code for errors
    manager.startDeviceMotionUpdatesUsingReferenceFrame(
        norvaso::motion::kReferenceFrameXArbitraryZVertical, &queue,
        [&](const CMDeviceMotion* motion, const norvaso::foundation::PlatformError* error) {
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back(motion ? motion->timestamp : -error->code());
        });
    replay->advanceTo(1.0);  // the recording's clock starts: its first row
    EXPECT_EQ(replay->handedOut(), 1u);
    replay->advanceTo(1.03);  // rows up to 0.03 s in
    EXPECT_EQ(replay->handedOut(), 3u);
    replay->advanceTo(1.2);
    EXPECT_EQ(replay->handedOut(), 4u);
    replay->advanceTo(9.0);
    replay->advanceTo(10.0);  // past the end: nothing more
    EXPECT_EQ(replay->handedOut(), 5u);
    manager.stopDeviceMotionUpdates();
    NVHostMotionReplay::uninstall();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(seen, (std::vector<double>{10, -101, 10.02, 10.04, 10.5}));
}

}  // namespace
