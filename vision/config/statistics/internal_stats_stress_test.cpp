#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vision/config/statistics/internal_stats.h"

namespace ostrel {
namespace {

// Threads look up overlapping sets of names at once, and write into the entries they get while
// others append: each name gets one entry, every thread sees that entry, and what one thread
// wrote into it is still there.
TEST(InternalStatsStressTest, IndexingFromSeveralThreadsGivesOneStableEntryPerName) {
    constexpr int kThreads = 8;
    constexpr int kNames = 300;
    InternalStats stats;
    std::vector<std::map<std::string, InternalStats::RefInfoEntry*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&stats, &seen, t] {
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < kNames; ++i) {
                    // Each thread walks the names from its own starting point.
                    const int n = (i + t * 37) % kNames;
                    const std::string name = "target" + std::to_string(n);
                    InternalStats::RefInfoEntry* entry = stats[name];
                    ASSERT_EQ(entry->idString, name);
                    // Names owned by this thread (n mod kThreads == t) are written only by it.
                    if (n % kThreads == t) entry->refInfo_3d.nbOfPoints = n;
                    auto [it, inserted] = seen[t].emplace(name, entry);
                    ASSERT_EQ(it->second, entry);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    ASSERT_EQ(stats.refInfoEntries.size(), static_cast<std::size_t>(kNames));
    std::set<std::string> names;
    for (const auto& entry : stats.refInfoEntries) names.insert(entry.idString);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kNames));
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
    for (const auto& [name, entry] : seen[0]) {
        const int n = std::stoi(name.substr(6));
        EXPECT_EQ(entry->refInfo_3d.nbOfPoints, n) << name;
    }
}

}  // namespace
}  // namespace ostrel
