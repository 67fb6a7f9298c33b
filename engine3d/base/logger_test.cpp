#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "engine3d/base/logger.h"
#include "engine3d/testing/engine_state.h"

namespace gameplay {
namespace {

struct Delivered {
    Logger::Level level;
    std::string text;
};
std::vector<Delivered> gDelivered;

void record(Logger::Level level, const char* text) { gDelivered.push_back({level, text}); }

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::resetEngineState();
        gDelivered.clear();
    }
    void TearDown() override { testkit::resetEngineState(); }
};

TEST_F(LoggerTest, LevelsRouteToTheirCallbackWhileEnabled) {
    Logger::set(Logger::LEVEL_WARN, record);
    Logger::log(Logger::LEVEL_WARN, "%d apples", 3);
    Logger::log(Logger::LEVEL_INFO, "to print, which writes nothing");
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].level, Logger::LEVEL_WARN);
    EXPECT_EQ(gDelivered[0].text, "3 apples");

    // Disabled: nothing arrives; enabled again: the callback set before is back.
    Logger::setEnabled(Logger::LEVEL_WARN, false);
    EXPECT_FALSE(Logger::isEnabled(Logger::LEVEL_WARN));
    Logger::log(Logger::LEVEL_WARN, "dropped");
    EXPECT_EQ(gDelivered.size(), 1u);
    Logger::setEnabled(Logger::LEVEL_WARN, true);
    Logger::log(Logger::LEVEL_WARN, "back");
    ASSERT_EQ(gDelivered.size(), 2u);
    EXPECT_EQ(gDelivered[1].text, "back");

    // A script function name silences the level and clears the callback; a callback set
    // afterwards takes over again.
    Logger::set(Logger::LEVEL_WARN, "onLog");
    Logger::log(Logger::LEVEL_WARN, "to no script engine");
    EXPECT_EQ(gDelivered.size(), 2u);
    Logger::set(Logger::LEVEL_WARN, record);
    Logger::log(Logger::LEVEL_WARN, "again");
    EXPECT_EQ(gDelivered.size(), 3u);
}

TEST_F(LoggerTest, LongMessagesArriveWholeAndUnformattableOnesAreDropped) {
    Logger::set(Logger::LEVEL_ERROR, record);
    for (const std::size_t length : {1023u, 1024u, 5000u, 300000u}) {
        const std::string text(length, 'x');
        Logger::log(Logger::LEVEL_ERROR, "<%s>", text.c_str());
        ASSERT_FALSE(gDelivered.empty());
        EXPECT_EQ(gDelivered.back().text, "<" + text + ">") << length;
    }

    // A wide character the C locale cannot convert makes every formatting fail: the buffer
    // stops growing at 1 MiB and the message is dropped.
    gDelivered.clear();
    const wchar_t unconvertible[] = {0x20AC, 0};
    Logger::log(Logger::LEVEL_ERROR, "%ls", unconvertible);
    EXPECT_TRUE(gDelivered.empty());
}

}  // namespace
}  // namespace gameplay
