// Building configuration objects must not touch the heap: the patch tracker builds a CVConfig
// each time it draws its tracking mask and ImageTrackerConfigurations when it adapts to the
// frame time. This binary links the allocation counter.
#include <gtest/gtest.h>

#include "testsupport/allocation_counter.h"
#include "vision/config/configuration_testing.h"

namespace ostrel {
namespace {

using ConfigurationAllocationTest = testing::ConfigurationTest;

TEST_F(ConfigurationAllocationTest, BuildingConfigurationObjectsAllocatesNothing) {
    // With overrides in force too, as after a configuration text.
    ASSERT_TRUE(testing::apply(R"({"Version": 1, "ImageTrackerConfiguration": {"FINEPOINTS": 70},
                                   "CVConfig": {"MASKING_SCALE_EXP": 1}})")
                    .success);
    const long before = ::norvaso::testing::allocationCount();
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
    EXPECT_EQ(::norvaso::testing::allocationCount() - before, 0);
    EXPECT_GT(sum, 0);

    // The counter does see allocations.
    const long beforeCheck = ::norvaso::testing::allocationCount();
    delete new int(sum != 0);
    EXPECT_EQ(::norvaso::testing::allocationCount() - beforeCheck, 1);
}

}  // namespace
}  // namespace ostrel
