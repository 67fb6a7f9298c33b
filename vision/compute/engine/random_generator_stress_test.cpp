#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "vision/compute/engine/random_generator.h"

namespace {

// Threads drawing at once take each value of the sequence exactly once: together they draw
// exactly the values one thread would have drawn.
TEST(RandomGeneratorStressTest, ConcurrentDrawsShareOneSequence) {
    constexpr int kThreads = 8;
    constexpr int kDraws = 20000;
    NVRandGen::configure(NVRandGen::SeedFixed);
    std::vector<std::vector<std::uint32_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&drawn, i] {
            drawn[i].reserve(kDraws);
            for (int k = 0; k < kDraws; ++k) drawn[i].push_back(NVRandGen::_engine());
        });
    }
    for (auto& thread : threads) thread.join();

    std::vector<std::uint32_t> all;
    for (const auto& values : drawn) all.insert(all.end(), values.begin(), values.end());
    std::sort(all.begin(), all.end());

    NVRandEngine single;
    single.seed(1);
    std::vector<std::uint32_t> expected(kThreads * kDraws);
    for (auto& value : expected) value = single();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

}  // namespace
