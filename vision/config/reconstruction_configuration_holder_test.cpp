// The configuration plane detection reads: the load-time object until the flag changes, the
// external-pose object after it, and objects already taken never change.
#include "vision/config/reconstruction_configuration_holder.h"

#include <gtest/gtest.h>

#include "vision/config/configuration_testing.h"
#include "vision/config/reconstruction.h"

namespace ostrel {
namespace {

using ReconstructionConfigurationHolderTest = testing::ConfigurationTest;

TEST_F(ReconstructionConfigurationHolderTest, OnlyAChangeOfTheFlagPutsANewObjectInForce) {
    ASSERT_TRUE(testing::apply(R"({"Version": 1, "ReconstructionConfiguration": {"planePointsInliersMin": 12}})").success);
    ReconstructionConfigurationHolder holder;

    // Until a posed frame: the object built when the program loaded, which no text reaches.
    const auto atStart = holder.current();
    EXPECT_EQ(atStart, ReconstructionConfigurationHolder::loadTimeConfiguration());
    EXPECT_FALSE(holder.externalPose());
    EXPECT_EQ(atStart->planePointsOutlierDistMaxVertRelativeToDistMaxVert, 3.0);
    EXPECT_EQ(atStart->planePointsOutlierExtendedDistMaxVertRelativeToDistMaxVert, 4.0);
    EXPECT_EQ(atStart->planePointsInliersMin, 8);
    holder.select(false);
    EXPECT_EQ(holder.current(), atStart);

    // The first posed frame selects the external-pose values; later ones keep the same object.
    holder.select(true);
    const auto posed = holder.current();
    EXPECT_TRUE(holder.externalPose());
    EXPECT_EQ(posed->planePointsOutlierDistMaxVertRelativeToDistMaxVert, 5.0);
    EXPECT_EQ(posed->planePointsOutlierExtendedDistMaxVertRelativeToDistMaxVert, 5.5);
    EXPECT_EQ(posed->planePointsInliersMin, 8);
    holder.select(true);
    EXPECT_EQ(holder.current(), posed);
    // What a pass took before stays as it was.
    EXPECT_EQ(atStart->planePointsOutlierDistMaxVertRelativeToDistMaxVert, 3.0);

    // Back to false: an object of the parameters in force now.
    holder.select(false);
    EXPECT_EQ(holder.current()->planePointsInliersMin, 12);
    EXPECT_EQ(posed->planePointsOutlierDistMaxVertRelativeToDistMaxVert, 5.0);
}

}  // namespace
}  // namespace ostrel
