#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sdk/foundation/classic_locale.h"

namespace norvaso::common_code {
namespace {

// Guards come and go on several threads while others format under the process locale; every
// guarded line must have a point and every unguarded one a comma.
TEST(ClassicLocaleStressTest, GuardsOnManyThreadsNeverLeakIntoEachOther) {
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "package locales-all";
    std::atomic<int> wrong{0};
    std::atomic<bool> stop{false};
    auto work = [&](bool guarded) {
        char text[32];
        while (!stop.load()) {
            if (guarded) {
                SetClassicLocale outer;
                SetClassicLocale inner;
                std::snprintf(text, sizeof text, "%.2f", 3.25);
                if (std::string(text) != "3.25") ++wrong;
            }
            std::snprintf(text, sizeof text, "%.2f", 3.25);
            if (std::string(text) != "3,25") ++wrong;
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) threads.emplace_back(work, i % 2 == 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop = true;
    for (std::thread& t : threads) t.join();
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace norvaso::common_code
