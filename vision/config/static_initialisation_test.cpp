// Parameters, configuration objects and the instant target name read from the static
// initialisers of another file (static_initialisation_second_unit.cpp, linked ahead of the
// configuration library, so its initialisers run before the library's own): they already hold
// their defaults, whatever the order in which files are initialised.
#include <gtest/gtest.h>

#include <string>

#include "vision/config/configuration_testing.h"
#include "vision/config/instant_target_name.h"
#include "vision/config/static_initialisation_second_unit.h"

namespace ostrel {
namespace {

TEST(StaticInitialisationTest, ParametersHoldTheirDefaultsForEarlierInitialisers) {
    const second_unit::SeenAtLoad& seen = second_unit::seenAtLoad();
    EXPECT_EQ(seen.coarsePoints, 40);
    EXPECT_EQ(seen.poseLossSigma, 1.4826);
    EXPECT_EQ(seen.flatnessScale, 0.026000000000000002);
    EXPECT_TRUE(testing::sameValues(OSTREL_TESTING_MEMBERS_OF(seen.tracker, OSTREL_IMAGE_TRACKER_CONFIGURATION_KEYS),
                                    testing::defaultsOf<ImageTrackerConfiguration>()));
    EXPECT_EQ(seen.planeDetectionOutlierFactor, 3.0);
}

TEST(StaticInitialisationTest, BeforeAnyTextEveryCurrentValueIsItsDefault) {
    // No object of these classes has been built since the program loaded, so their current
    // values are still the load-time ones.
    EXPECT_TRUE(testing::sameValues(OSTREL_TESTING_CURRENT_OF(TravimoConfiguration, OSTREL_TRAVIMO_CONFIGURATION_KEYS),
                                    testing::defaultsOf<TravimoConfiguration>()));
    EXPECT_TRUE(testing::sameValues(
        OSTREL_TESTING_CURRENT_OF(TrackingPointManager, OSTREL_TRACKING_POINT_MANAGER_KEYS),
        testing::defaultsOf<TrackingPointManager>()));
    const ModelBasedTrackerConfiguration object;
    EXPECT_TRUE(testing::sameValues(OSTREL_TESTING_MEMBERS_OF(object, OSTREL_MODEL_BASED_TRACKER_CONFIGURATION_KEYS),
                                    testing::defaultsOf<ModelBasedTrackerConfiguration>()));
    // And every class registered itself by the time main ran (the loader, linked below, links
    // them all).
    std::map<std::string, Variant> members;
    SerializerCache cache;
    ConfigurationStore::currentConfig().toCompositeData(members, cache);
    EXPECT_EQ(members.size(), 9u);
}

TEST(StaticInitialisationTest, ATextReachesObjectsBuiltAfterIt) {
    ASSERT_TRUE(testing::apply(R"({"Version": 1, "ImageTrackerConfiguration": {"COARSEPOINTS": 30}})").success);
    EXPECT_EQ(ImageTrackerConfiguration(false, false).COARSEPOINTS, 30);
    EXPECT_EQ(second_unit::seenAtLoad().tracker.COARSEPOINTS, 40);
    ConfigurationStore::reset();
}

TEST(StaticInitialisationTest, EveryFileHasItsOwnCopyOfTheInstantTargetName) {
    const second_unit::SeenAtLoad& seen = second_unit::seenAtLoad();
    EXPECT_EQ(seen.instantTargetName, "instant");
    EXPECT_EQ(INSTANT_TARGET_NAME, "instant");
    EXPECT_EQ(INSTANT_TARGET_NAME.size(), 7u);
    EXPECT_NE(seen.instantTargetNameCopy, &INSTANT_TARGET_NAME);
}

}  // namespace
}  // namespace ostrel
