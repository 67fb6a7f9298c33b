#include "sdk/foundation/value_types.h"

#include <gtest/gtest.h>

namespace norvaso {
namespace {

struct EnabledTag {};

TEST(ValueTypesTest, PlainRecords) {
    EXPECT_EQ(sdk::Rectangle<int>(), sdk::Rectangle<int>(0, 0, 0, 0));
    const sdk::Rectangle<int> r(1, 2, 3, 4);
    EXPECT_EQ(r.x + r.width, 4);
    EXPECT_EQ(sdk::Timestamp(), sdk::Timestamp(0, 0));
    EXPECT_EQ(sdk::Timestamp(5, 1000000000).timescale, 1000000000);
    EXPECT_EQ(sdk::Unit<int>::Millimeter(250).getValue(), 250);
    EXPECT_EQ(sdk::Point3D<float>(1, 2, 3).z, 3);
    EXPECT_EQ(sdk::Scale2D<float>(), sdk::Scale2D<float>(0, 0));
}

TEST(ValueTypesTest, ParameterOptionReadsOnAsTrue) {
    using Enabled = common_code::ParameterOption<EnabledTag>;
    EXPECT_TRUE(Enabled::On.isOn());
    EXPECT_FALSE(Enabled::Off.isOn());
    EXPECT_TRUE(static_cast<bool>(Enabled::On));
    EXPECT_NE(Enabled::On, Enabled::Off);
}

}  // namespace
}  // namespace norvaso
