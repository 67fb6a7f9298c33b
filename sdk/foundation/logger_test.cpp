#include "sdk/foundation/logger.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/capture.h"

namespace {

// The yields of the threads that asked to be counted.
std::atomic<int> g_countedYields{0};
thread_local bool t_countYields = false;

}  // namespace

// Replaces the C library's sched_yield for this test program (the logger's calls resolve to it)
// and counts; the yield itself still happens.
extern "C" int sched_yield() noexcept {
    if (t_countYields) ++g_countedYields;
    return static_cast<int>(::syscall(SYS_sched_yield));
}

namespace norvaso::common_code {
namespace {

using testing::CapturedOutput;

// Restores the process-wide logger settings each test changes.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        params_ = Logger::getParams();
        level_ = Logger::getLevel();
    }
    void TearDown() override {
        Logger::setParams(params_);
        Logger::setLevel(level_);
        Logger::setRegex("");
        Logger::removeAllWriters();
    }

private:
    std::uint32_t params_ = 0;
    int level_ = 0;
};

TEST_F(LoggerTest, InitialSettingsDropDebugAndDecorateInfoOnStdout) {
    EXPECT_EQ(Logger::getParams(), 7u);
    EXPECT_EQ(Logger::getLevel(), LoggerLevelInfo);
    CapturedOutput output;
    Logger::log(1, category::Runtime, "hidden %d", 1);
    Logger::log(2, category::Runtime, "shown %d", 2);
    EXPECT_EQ(output.err(), "");
    const std::string out = output.out();
    EXPECT_TRUE(std::regex_match(
        out, std::regex(R"(>Info: \[Runtime\]\[\d{2}:\d{2}:\d{2}\.\d{3}\.\d{3}\] > shown 2\n)")))
        << out;
}

TEST_F(LoggerTest, LevelsChooseNameAndStream) {
    Logger::setLevel(0);
    Logger::setParams(Logger::kEnabled | Logger::kDecorated);
    struct Case {
        int level;
        const char* name;
        bool toStderr;
    };
    const Case cases[] = {{1, "Debug", false},     {2, "Info", false},   {3, "Undefined", false},
                          {4, "Warning", true},    {8, "ERROR", true},   {5, "Undefined", false},
                          {9, "Undefined", false}, {0, "Undefined", false}};
    for (const Case& c : cases) {
        CapturedOutput output;
        Logger::log(c.level, category::Service, "x");
        const std::string expected = std::string(">") + c.name + ": [Service] > x\n";
        EXPECT_EQ(c.toStderr ? output.err() : output.out(), expected) << c.level;
        EXPECT_EQ(c.toStderr ? output.out() : output.err(), "") << c.level;
    }
}

TEST_F(LoggerTest, DisabledLoggingAndLowLevelsWriteNothing) {
    CapturedOutput output;
    Logger::setParams(Logger::kDecorated);
    Logger::log(8, category::Runtime, "off");
    Logger::setParams(Logger::kEnabled | Logger::kDecorated);
    Logger::setLevel(LoggerLevelError);
    Logger::log(4, category::Runtime, "below");
    EXPECT_EQ(output.out() + output.err(), "");
}

TEST_F(LoggerTest, UndecoratedLineIsTheBareTextWithoutNewline) {
    Logger::setParams(Logger::kEnabled | Logger::kTimeStamp | Logger::kThreadName);
    CapturedOutput output;
    Logger::log(2, category::Runtime, "bare %s", "text");
    Logger::log(2, category::Runtime, "|next");
    EXPECT_EQ(output.out(), "bare text|next");
}

TEST_F(LoggerTest, ThreadTextIsStablePerThreadAndDiffersBetweenThreads) {
    Logger::setParams(Logger::kEnabled | Logger::kDecorated | Logger::kThreadName);
    CapturedOutput output;
    Logger::log(2, category::Runtime, "a");
    Logger::log(2, category::Runtime, "b");
    std::thread([] { Logger::log(2, category::Runtime, "c"); }).join();
    const std::string out = output.out();
    const std::regex line(R"(>Info: \[Runtime\](\[thread:0x[0-9a-f]+\]) > ([abc])\n)");
    std::vector<std::string> threads;
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
        threads.push_back((*it)[1]);
    ASSERT_EQ(threads.size(), 3u) << out;
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_NE(threads[0], threads[2]);
}

TEST_F(LoggerTest, LongMessagesAreCutAt4095Bytes) {
    const std::string longText(10000, 'x');
    {
        Logger::setParams(Logger::kEnabled);
        CapturedOutput output;
        Logger::log(2, category::Runtime, "%s", longText.c_str());
        EXPECT_EQ(output.out(), std::string(4095, 'x'));
    }
    {
        Logger::setParams(Logger::kEnabled | Logger::kDecorated);
        CapturedOutput output;
        Logger::log(2, category::Runtime, "%s", longText.c_str());
        const std::string prefix = ">Info: [Runtime] > ";
        EXPECT_EQ(output.out(), prefix + std::string(4095 - prefix.size(), 'x') + "\n");
    }
}

TEST_F(LoggerTest, CategoryNames) {
    const std::pair<CategoryTag, const char*> cases[] = {
        {0x1, "Compute"},          {0x100, "Tracking"},      {0x10000, "CameraFrame"},
        {0x20000, "CloudRecognition"}, {0x200000, "JS"},     {0x20000000, "Runtime"},
        {0x40000000, "Services"},  {0x30, "CategoryTag"},    {0, "CategoryTag"},
        {0x400, "CategoryTag"},    {~CategoryTag{0}, "CategoryTag"}};
    for (const auto& [tag, name] : cases) EXPECT_STREQ(Logger::categoryTagToString(tag), name);
}

TEST_F(LoggerTest, WritersReceiveLinesMatchingTheirMask) {
    Logger::setLevel(1);
    Logger::setParams(Logger::kEnabled | Logger::kDecorated);
    std::vector<std::string> errors, all;
    Logger::addWriter(8, [&](const char* line) { errors.push_back(line); });
    Logger::addWriter(1 | 2 | 4 | 8, [&](const char* line) { all.push_back(line); });
    CapturedOutput output;
    Logger::log(8, category::Runtime, "bad");
    Logger::log(2, category::Runtime, "fine");
    EXPECT_EQ(errors, std::vector<std::string>{">ERROR: [Runtime] > bad"});
    EXPECT_EQ(all.size(), 2u);
}

TEST_F(LoggerTest, PrintWritesTextUnchanged) {
    CapturedOutput output;
    Logger::print(8, "raw %s text");
    Logger::print(2, "out");
    EXPECT_EQ(output.err(), "raw %s text\n");
    EXPECT_EQ(output.out(), "out\n");
}

TEST_F(LoggerTest, TraceFiltersByRegexAndPrefixesLocation) {
    Logger::setParams(Logger::kEnabled | Logger::kDecorated);
    CapturedOutput output;
    Logger::setRegex("track.*");
    Logger::trace(2, category::Tracking, "mapper", "file.cpp", "42", "skipped");
    Logger::trace(2, category::Tracking, "image_tracker", "file.cpp", "42", "n=%d", 3);
    EXPECT_EQ(output.out(), ">Info: [Tracking] > (file.cpp:42) n=3\n");
    Logger::setRegex("(");
    EXPECT_THROW(Logger::trace(2, category::Tracking, "x", "f", "1", "y"), std::regex_error);
}

TEST_F(LoggerTest, StartConfigurationMapsLevels) {
    const std::pair<int, int> cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}};
    for (const auto& [configured, level] : cases) {
        Logger::configure(true, configured);
        EXPECT_EQ(Logger::getLevel(), level);
    }
    Logger::configure(true, 7);
    EXPECT_EQ(Logger::getLevel(), 8);  // unknown values keep the level
    Logger::configure(false, 0);
    EXPECT_EQ(Logger::getParams() & Logger::kEnabled, 0u);
    EXPECT_EQ(Logger::getLevel(), 8);
    Logger::configure(true, 1);
    EXPECT_EQ(Logger::getParams() & Logger::kEnabled, Logger::kEnabled);
}

// A thread waiting for the stream lock yields rather than spinning on: here the holder is stuck
// in writing to a full pipe, and the waiter must give its processor away meanwhile.
TEST_F(LoggerTest, AThreadWaitingForTheStreamLockYields) {
    std::fflush(stdout);
    const int saved = ::dup(1);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::dup2(ends[1], 1), 1);
    // Fill the pipe, so the next write to standard output blocks.
    const int flags = ::fcntl(ends[1], F_GETFL);
    ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK);
    const std::string filler(4096, 'f');
    std::size_t filled = 0;
    for (ssize_t wrote; (wrote = ::write(ends[1], filler.data(), filler.size())) > 0;) {
        filled += static_cast<std::size_t>(wrote);
    }
    ::fcntl(ends[1], F_SETFL, flags);

    g_countedYields = 0;
    std::atomic<int> finished{0};
    std::vector<std::thread> loggers;
    for (const char* text : {"first", "second"}) {
        // Whichever takes the lock first blocks in its write while holding it.
        loggers.emplace_back([text, &finished] {
            t_countYields = true;
            Logger::log(LoggerLevelInfo, category::Runtime, "%s", text);
            ++finished;
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_countedYields.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int yields = g_countedYields.load();

    // Drain until both lines are out, then put standard output back.
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    std::string drained;
    char buffer[4096];
    while (finished.load() < 2) {
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got > 0) drained.append(buffer, static_cast<std::size_t>(got));
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread& logger : loggers) logger.join();
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
        drained.append(buffer, static_cast<std::size_t>(got));
    }
    ::dup2(saved, 1);
    ::close(saved);
    ::close(ends[0]);
    ::close(ends[1]);

    EXPECT_GT(yields, 0) << "the waiting thread spun without yielding";
    ASSERT_GT(drained.size(), filled);
    const std::string lines = drained.substr(filled);
    EXPECT_NE(lines.find(" > first"), std::string::npos) << lines;
    EXPECT_NE(lines.find(" > second"), std::string::npos) << lines;
}

}  // namespace
}  // namespace norvaso::common_code
