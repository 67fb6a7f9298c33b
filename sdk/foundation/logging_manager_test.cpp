#include "sdk/foundation/logging_manager.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "testsupport/capture.h"

namespace {

std::atomic<bool> g_symbolsFail{false};

}  // namespace

// Replaces the C library's backtrace_symbols for this test program (printStackTrace's call
// resolves to it), so that a test can make symbol resolution fail.
extern "C" char** backtrace_symbols(void* const* addresses, int count) noexcept {
    if (g_symbolsFail.load()) {
        errno = ENOMEM;
        return nullptr;
    }
    using Real = char** (*)(void* const*, int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "backtrace_symbols"));
    return real != nullptr ? real(addresses, count) : nullptr;
}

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

// Without symbols the raw return addresses are printed, one a line, and the process goes on.
TEST(LoggingManagerTest, PrintStackTraceWithoutSymbolsPrintsTheAddresses) {
    std::string printed;
    {
        testing::CapturedOutput output;
        g_symbolsFail = true;
        LoggingManager::printStackTrace();
        g_symbolsFail = false;
        printed = output.out();
    }
    std::istringstream lines(printed);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    std::smatch count;
    const std::regex header("backtrace\\(\\) returned (\\d+) addresses");
    ASSERT_TRUE(std::regex_match(line, count, header)) << line;
    int addresses = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, std::regex("0x[0-9a-f]+"))) << line;
        ++addresses;
    }
    EXPECT_GT(addresses, 0);
    EXPECT_EQ(addresses, std::stoi(count[1].str()));
}

}  // namespace
}  // namespace norvaso::common_code
