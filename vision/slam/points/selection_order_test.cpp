// The partial order of the selection passes: moveLargestToFront must leave exactly the k largest
// in front whatever its sample picks as the pivot.
#include "vision/slam/points/selection_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace ostrel::selection {
namespace {

// The front k of `values` after the move, and the k largest, each sorted.
void expectLargestInFront(std::vector<std::uint64_t> values, std::size_t from, std::size_t k) {
    std::vector<std::uint64_t> expected(values.begin() + static_cast<std::ptrdiff_t>(from), values.end());
    std::sort(expected.begin(), expected.end(), std::greater<>());
    expected.resize(k);
    const std::vector<std::uint64_t> before(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(from));
    std::vector<std::uint64_t> scratch;
    moveLargestToFront(values, from, k, scratch);
    std::vector<std::uint64_t> front(values.begin() + static_cast<std::ptrdiff_t>(from),
                                     values.begin() + static_cast<std::ptrdiff_t>(from + k));
    std::sort(front.begin(), front.end(), std::greater<>());
    EXPECT_EQ(front, expected);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), values.begin()));  // nothing before `from` moves
}

TEST(MoveLargestToFront, KeepsTheLargestWhereverThePivotFalls) {
    struct Case {
        std::string shape;
        std::size_t n, from, k;
    };
    const Case cases[] = {
        {"random", 3000, 0, 397}, {"random", 3000, 397, 397}, {"random", 500, 0, 46},  {"random", 200, 0, 30},
        {"random", 1000, 0, 300}, {"ascending", 3000, 0, 397}, {"descending", 3000, 0, 397},
        {"equal", 2000, 0, 100},  // every value alike: none exceeds the pivot
        {"sampleHigh", 3000, 0, 397},  // the sampled places hold the largest: few exceed the pivot
        {"sampleLow", 3000, 0, 397},   // they hold the smallest: most exceed it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape + " n " + std::to_string(c.n) + " from " + std::to_string(c.from) + " k " +
                     std::to_string(c.k));
        std::mt19937_64 random(c.n + c.k);
        std::vector<std::uint64_t> values(c.n);
        for (std::size_t i = 0; i < c.n; ++i) {
            values[i] = c.shape == "ascending"    ? i
                        : c.shape == "descending" ? c.n - i
                        : c.shape == "equal"      ? 7
                                                  : random() % 100000;
        }
        const std::size_t rest = c.n - c.from;
        for (std::size_t s = 0; s < 64; ++s) {
            std::uint64_t& sampled = values[c.from + s * rest / 64];
            if (c.shape == "sampleHigh") sampled = 1000000 + s;
            if (c.shape == "sampleLow") sampled = s;
        }
        expectLargestInFront(values, c.from, c.k);
    }
}

}  // namespace
}  // namespace ostrel::selection
