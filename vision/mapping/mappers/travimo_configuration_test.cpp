// The configuration a mapper takes: the measurement search radius and the copy taken once.
// Apart from the pool tests: a configuration reset before them leaves the engine's pool unable
// to run their tasks (still to be found).
#include <gtest/gtest.h>

#include "vision/config/configuration_testing.h"
#include "vision/mapping/mappers/travimo.h"

namespace ostrel {
namespace {

using MapperConfiguration = testing::ConfigurationTest;

TEST_F(MapperConfiguration, SearchRadiusFollowsTheFixedFlag) {
    struct Case {
        bool fixed;
        float scale;
        int radius;
    };
    for (const Case c : {Case{true, 1.0f, 17}, Case{false, 1.0f, 16}, Case{true, 2.0f, 18}, Case{false, 2.0f, 32}}) {
        TravimoConfiguration config;
        config.MEAS_MATCHING_FIXED = c.fixed;
        EXPECT_EQ(Travimo::measurementSearchRadius(config, TooN::makeVector(c.scale, c.scale)), c.radius)
            << "fixed " << c.fixed << " scale " << c.scale;
    }
}

TEST_F(MapperConfiguration, ATextAppliedAfterConstructionDoesNotReachTheMapper) {
    Map map;
    const Travimo before(map, nullptr, true, 1);
    EXPECT_EQ(before.configuration().MEAS_MATCHING_RANGE, 16);
    ASSERT_TRUE(testing::apply(R"({"Version": 1,
        "TravimoConfiguration": {"MEAS_MATCHING_RANGE": 24, "MEAS_MATCHING_RATIO": 0.75}})")
                    .success);
    const Travimo after(map, nullptr, true, 2);
    EXPECT_EQ(before.configuration().MEAS_MATCHING_RANGE, 16);
    EXPECT_EQ(before.configuration().MEAS_MATCHING_RATIO, 0.82f);
    EXPECT_EQ(after.configuration().MEAS_MATCHING_RANGE, 24);
    EXPECT_EQ(after.configuration().MEAS_MATCHING_RATIO, 0.75f);
}

}  // namespace
}  // namespace ostrel
