#include "vision/imagetracking/order_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <random>

namespace ostrel {
namespace {

// Every rank of every list equals the sorted list's element there: intensities with ties, out of
// range ends and fractions; non-negative values over many octaves with zeros and the largest float.
TEST(OrderStatisticsTest, RanksAreThoseOfTheSortedValues) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    OrderStatistics order;
    for (const std::size_t n : {1u, 2u, 3u, 7u, 64u, 1001u}) {
        SCOPED_TRACE(n);
        std::vector<float> intensities(n), positive(n);
        for (std::size_t i = 0; i < n; ++i) {
            const float u = uniform(random);
            intensities[i] = u < 0.3f ? float(int(256 * uniform(random)))
                             : u < 0.35f ? (u < 0.32f ? -0.5f : 255.5f)
                                         : 255.0f * uniform(random);
            positive[i] = u < 0.1f ? 0.0f : u < 0.2f ? FLT_MAX : std::pow(10.0f, 12.0f * uniform(random) - 6.0f);
        }
        std::vector<float> sortedIntensities = intensities, sortedPositive = positive;
        std::sort(sortedIntensities.begin(), sortedIntensities.end());
        std::sort(sortedPositive.begin(), sortedPositive.end());
        for (std::size_t rank = 0; rank < n; ++rank) {
            const std::size_t ranks[3] = {rank, n - 1 - rank, rank / 2};
            float at[3];
            order.intensitiesOfRanks(intensities, ranks, at, 3);
            for (int i = 0; i < 3; ++i) ASSERT_EQ(at[i], sortedIntensities[ranks[i]]) << ranks[i];
            ASSERT_EQ(order.nonNegativeOfRank(positive, rank), sortedPositive[rank]) << rank;
        }
    }
}

}  // namespace
}  // namespace ostrel
