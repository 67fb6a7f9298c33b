// Building configuration objects must not touch the heap: the patch tracker builds a CVConfig
// each time it draws its tracking mask and ImageTrackerConfigurations when it adapts to the
// frame time. This binary replaces the global allocation functions to count allocations.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "vision/config/configuration_testing.h"

namespace {
std::atomic<long> allocations{0};

void* countedAllocation(std::size_t size, std::size_t alignment) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    void* block = alignment > alignof(std::max_align_t)
                      ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                      : std::malloc(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
}  // namespace

void* operator new(std::size_t size) { return countedAllocation(size, 0); }
void* operator new[](std::size_t size) { return countedAllocation(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return countedAllocation(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAllocation(size, std::size_t(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try { return countedAllocation(size, 0); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try { return countedAllocation(size, 0); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace ostrel {
namespace {

using ConfigurationAllocationTest = testing::ConfigurationTest;

TEST_F(ConfigurationAllocationTest, BuildingConfigurationObjectsAllocatesNothing) {
    // With overrides in force too, as after a configuration text.
    ASSERT_TRUE(testing::apply(R"({"Version": 1, "ImageTrackerConfiguration": {"FINEPOINTS": 70},
                                   "CVConfig": {"MASKING_SCALE_EXP": 1}})")
                    .success);
    const long before = allocations.load();
    long sum = 0;
    for (int i = 0; i < 100; ++i) {
        const CVConfig mask;
        sum += mask.MASKING_SCALE_EXP;
        for (const bool lowPower : {false, true}) {
            for (const bool cylinder : {false, true}) sum += ImageTrackerConfiguration(lowPower, cylinder).FINEPOINTS;
        }
        sum += LocalizerConfiguration(i % 2 == 0).NUMBER_OF_COVISIBLE_KFS;
        sum += SlamDescriptorTrackerConfiguration(i % 2 == 0).KLT_RADIUS;
        sum += ModelBasedTrackerConfiguration().MATCHING_RADIUS;
        sum += TravimoConfiguration().MEAS_MATCHING_RANGE;
        sum += ReconstructionConfiguration(i % 2 == 0).planePointsInliersMin;
        sum += ImageRecognitionConfiguration().NUM_POINTS;
        sum += ConfigurationStore::Defaults<ImageRecognitionConfiguration>::NUM_INLIERS.effectiveValue();
    }
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_GT(sum, 0);

    // The counter does see allocations.
    const long beforeCheck = allocations.load();
    delete new int(sum != 0);
    EXPECT_EQ(allocations.load() - beforeCheck, 1);
}

}  // namespace
}  // namespace ostrel
