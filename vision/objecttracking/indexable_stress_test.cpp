#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "vision/objecttracking/mesh.h"

namespace ostrel {
namespace {

// Meshes are read on several threads at once (a recognition worker, the tracking step), each
// making sub-meshes: the shared counter must still give every construction its own number.
TEST(SubMeshDataIndexStress, ConcurrentConstructionsTakeDistinctNumbers) {
    constexpr int kThreads = 8, kEach = 2000;
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&seen, t] {
            for (int i = 0; i < kEach; ++i) seen[t].push_back(SubMeshData().index);
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<int> all;
    for (const std::vector<int>& numbers : seen) {
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
        all.insert(numbers.begin(), numbers.end());
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace ostrel
