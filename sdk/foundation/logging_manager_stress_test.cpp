// The instance pointer is read without the manager's mutex while its first and last users
// create and destroy it; ThreadSanitizer sees any unsynchronised access.
#include "sdk/foundation/logging_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace norvaso::common_code {
namespace {

TEST(LoggingManagerStress, GetInstanceWhileUsersComeAndGo) {
    std::atomic<bool> done{false};
    std::atomic<long> seen{0};
    std::thread reader([&] {
        while (!done.load()) {
            if (LoggingManager::getInstance() != nullptr) ++seen;
        }
    });
    for (int round = 0; round < 2000; ++round) {
        LoggingManager::createInstance([] { return std::make_unique<iOSConsoleWriter>("stress"); });
        LoggingManager::destroyInstance();
    }
    done = true;
    reader.join();
    EXPECT_EQ(LoggingManager::getInstance(), nullptr);
}

}  // namespace
}  // namespace norvaso::common_code
