// Handles are made on many threads while maps load on the loader's: new indices and the raise
// past loaded ones must never hand out one index twice nor leave the counter behind an index in
// use.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "vision/base/binary_stream_testing.h"
#include "vision/map/key_frame.h"
#include "vision/map/map_point.h"

namespace ostrel {
namespace {

template <typename Handle>
struct Keys;
template <>
struct Keys<KeyFrame> {
    static constexpr const char* index = "frameIndex";
    static constexpr const char* record = "frameData";
    static constexpr int kCreated = 4000;
};
template <>
struct Keys<MapPoint> {
    static constexpr const char* index = "pointIndex";
    static constexpr const char* record = "pointData";
    static constexpr int kCreated = 20000;
};

template <typename Handle>
class RecordIndexStress : public ::testing::Test {};

using HandleTypes = ::testing::Types<KeyFrame, MapPoint>;
TYPED_TEST_SUITE(RecordIndexStress, HandleTypes);

TYPED_TEST(RecordIndexStress, CreationAndLoadingNeverReuseAnIndex) {
    using Handle = TypeParam;
    constexpr int kCreators = 4, kLoaders = 2, kLoads = 100000;
    std::atomic<std::int32_t>& counter = Indexable<Handle>::_counter;
    counter = std::max(counter.load(), 0) + 1000;

    std::atomic<bool> go{false};
    std::vector<std::vector<std::int32_t>> created(kCreators), loaded(kLoaders);
    std::vector<std::thread> threads;
    for (int t = 0; t < kCreators; ++t) {
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < Keys<Handle>::kCreated; ++i) created[t].push_back(Handle().index);
        });
    }
    for (int t = 0; t < kLoaders; ++t) {
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kLoads; ++i) {
                // Indices just at or above the counter, so that raises meet new indices. Most go
                // straight to the raise the load path ends in, to make the meetings frequent.
                const std::int32_t stored = counter.load() + i % 2;
                if (i % 16 != 0) {
                    Indexable<Handle>::raiseCounterPast(stored);
                    continue;
                }
                std::map<std::string, Variant> members{
                    {Keys<Handle>::index, Variant(stored)},
                    {Keys<Handle>::record, testing::handle(1, testing::composite({}))}};
                Handle handle(nullptr);
                SerializerCache cache;
                handle.fromCompositeData(members, cache);
                loaded[t].push_back(handle.index);
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();

    std::vector<std::int32_t> all;
    for (const auto& list : created) all.insert(all.end(), list.begin(), list.end());
    const std::size_t createdCount = all.size();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an index was handed out twice";
    for (const auto& list : loaded) all.insert(all.end(), list.begin(), list.end());
    EXPECT_EQ(createdCount, static_cast<std::size_t>(kCreators * Keys<Handle>::kCreated));
    EXPECT_GT(counter.load(), *std::max_element(all.begin(), all.end()));
}

}  // namespace
}  // namespace ostrel
