#include "sdk/foundation/classic_locale.h"

#include <gtest/gtest.h>

#include <barrier>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace norvaso::common_code {
namespace {

std::string printed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Puts the process under a locale with a decimal comma for the test's duration.
class ClassicLocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
            GTEST_FAIL() << "de_DE.UTF-8 is missing (package locales-all)";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(ClassicLocaleTest, GuardedThreadUsesAPointWhileAnotherKeepsItsComma) {
    ASSERT_EQ(printed(1.5), "1,5");
    std::barrier guarded(2), released(2);
    std::string insideGuard, otherDuringGuard, afterGuard, otherAfterGuard;
    double parsed = 0;

    std::thread withGuard([&] {
        {
            SetClassicLocale guard;
            guarded.arrive_and_wait();
            insideGuard = printed(1.5);
            parsed = std::strtod("2.25", nullptr);
            released.arrive_and_wait();
        }
        afterGuard = printed(1.5);
    });
    std::thread without([&] {
        guarded.arrive_and_wait();
        otherDuringGuard = printed(1.5);
        released.arrive_and_wait();
        otherAfterGuard = printed(1.5);
    });
    withGuard.join();
    without.join();

    EXPECT_EQ(insideGuard, "1.5");
    EXPECT_EQ(parsed, 2.25);
    EXPECT_EQ(afterGuard, "1,5");
    EXPECT_EQ(otherDuringGuard, "1,5");
    EXPECT_EQ(otherAfterGuard, "1,5");
    // The process-wide setting was never touched.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8");
}

TEST_F(ClassicLocaleTest, NestedGuardsRestoreInReverseOrder) {
    {
        SetClassicLocale outer;
        {
            SetClassicLocale inner;
            EXPECT_EQ(printed(0.5), "0.5");
        }
        EXPECT_EQ(printed(0.5), "0.5");
    }
    EXPECT_EQ(printed(0.5), "0,5");
}

}  // namespace
}  // namespace norvaso::common_code
