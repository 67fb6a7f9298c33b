#include "sdk/foundation/logging_manager.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "testsupport/capture.h"

namespace norvaso::common_code {
namespace {

class RecordingWriter : public LoggingManagerConsoleWriter {
public:
    explicit RecordingWriter(std::vector<std::string>* lines) : lines_(lines) {}
    void writeMessageToConsole(int level, const std::string& message) override {
        lines_->push_back(std::to_string(level) + ":" + message);
    }

private:
    std::vector<std::string>* lines_;
};

TEST(LoggingManagerTest, CountsUsersAndCreatesOnlyOnce) {
    std::vector<std::string> lines;
    int factoryCalls = 0;
    auto factory = [&] {
        ++factoryCalls;
        return std::make_unique<RecordingWriter>(&lines);
    };
    ASSERT_EQ(LoggingManager::getInstance(), nullptr);
    EXPECT_TRUE(LoggingManager::createInstance(factory));
    EXPECT_FALSE(LoggingManager::createInstance(factory));
    EXPECT_EQ(factoryCalls, 1);

    LoggingManager::getInstance()->logMessage("hello", 2, std::bitset<2>("11"));
    EXPECT_EQ(lines, std::vector<std::string>{"2:hello"});

    LoggingManager::destroyInstance();
    EXPECT_NE(LoggingManager::getInstance(), nullptr);
    LoggingManager::destroyInstance();
    EXPECT_EQ(LoggingManager::getInstance(), nullptr);
}

TEST(LoggingManagerTest, FailingFactoriesLeaveNoUserBehind) {
    EXPECT_THROW(LoggingManager::createInstance({}), std::bad_function_call);
    EXPECT_THROW(LoggingManager::createInstance(
                     []() -> std::unique_ptr<LoggingManagerConsoleWriter> {
                         throw std::runtime_error("no console");
                     }),
                 std::runtime_error);
    // Had either call counted a user, this would not create.
    EXPECT_TRUE(LoggingManager::createInstance([] { return std::make_unique<iOSConsoleWriter>("x"); }));
    LoggingManager::destroyInstance();
    EXPECT_EQ(LoggingManager::getInstance(), nullptr);
}

TEST(LoggingManagerTest, PrintStackTraceReturns) {
    testing::CapturedOutput output;
    LoggingManager::printStackTrace();
    EXPECT_NE(output.out().find("backtrace() returned "), std::string::npos);
}

}  // namespace
}  // namespace norvaso::common_code
