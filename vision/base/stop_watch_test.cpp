#include "vision/base/stop_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vision/base/s_compare.h"

namespace ostrel {
namespace {

TEST(StopWatchTest, MeasuresFromStartOrFromTheLastReading) {
    StopWatch watch;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const float first = watch.seconds(true);
    EXPECT_GE(first, 0.03f);
    const float lap = watch.seconds(true);
    EXPECT_LT(lap, first);
    EXPECT_GE(watch.seconds(false), first);
    EXPECT_GE(watch.millis(false), first * 1000.f);
    EXPECT_GE(watch.nanos(false), first * 1e9f);
}

struct Indexed {
    int index;
};

}  // namespace

template <>
struct s_compare<Indexed> {
    bool operator()(const Indexed& a, const Indexed& b) const { return a.index < b.index; }
};

namespace {

TEST(SCompareTest, PairsAreOrderedByTheirFirstElement) {
    const s_compare<std::pair<Indexed, Indexed>> less;
    EXPECT_TRUE(less({{1}, {9}}, {{2}, {0}}));
    EXPECT_FALSE(less({{2}, {0}}, {{1}, {9}}));
    EXPECT_FALSE(less({{1}, {0}}, {{1}, {9}}));
}

}  // namespace
}  // namespace ostrel
