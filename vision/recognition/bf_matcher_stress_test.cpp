#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "vision/recognition/bf_matcher.h"

namespace ostrel {
namespace {

Layer<unsigned char> randomTable(int bytes, int rows, unsigned seed) {
    Layer<unsigned char> layer(bytes, rows, nullptr, FrameColorSpaceGreyscale);
    std::mt19937 random(seed);
    for (int i = 0; i < bytes * rows; ++i) layer.data[i] = static_cast<unsigned char>(random());
    return layer;
}

// One matcher instance, as the spatial matcher keeps it, serves several threads at once; the
// first use on every thread also races on the choice of the kernel path.
TEST(BFMatcherStress, OneInstanceServesManyThreads) {
    const BFMatcher matcher;
    for (const int bytes : {32, 64}) {
        const Layer<unsigned char> query = randomTable(bytes, 60, 1), train = randomTable(bytes, 80, 2);
        std::vector<std::vector<Match>> expected;
        std::vector<std::vector<std::vector<Match>>> results(6);
        std::vector<std::thread> threads;
        for (auto& result : results)
            threads.emplace_back([&] {
                for (int round = 0; round < 20; ++round) {
                    result.clear();
                    matcher.knnMatch(query, train, result, 2);
                }
            });
        for (std::thread& thread : threads) thread.join();
        ASSERT_TRUE(matcher.knnMatch(query, train, expected, 2));
        for (const auto& result : results) {
            ASSERT_EQ(result.size(), expected.size());
            for (std::size_t q = 0; q < result.size(); ++q)
                for (std::size_t i = 0; i < 2; ++i) {
                    EXPECT_EQ(result[q][i].trainIdx, expected[q][i].trainIdx);
                    EXPECT_EQ(result[q][i].distance, expected[q][i].distance);
                }
        }
    }
}

}  // namespace
}  // namespace ostrel
