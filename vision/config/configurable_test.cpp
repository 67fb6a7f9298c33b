// The mechanism every configuration class shares: overrides and resets, the class's composite
// written and read, objects as snapshots, and the current values their construction refreshes.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "vision/config/configuration_testing.h"

namespace ostrel {
namespace {

using testing::ConfigurationTest;
using testing::Values;
using Tracker = ConfigurationStore::Defaults<ImageTrackerConfiguration>;
using Recognition = ConfigurationStore::Defaults<ImageRecognitionConfiguration>;

Values writtenClass(const char* className) {
    std::map<std::string, Variant> members;
    SerializerCache cache;
    ConfigurationStore::currentConfig().toCompositeData(members, cache);
    const auto found = members.find(className);
    return found == members.end() ? Values{} : found->second.asComposite();
}

void readMembers(std::map<std::string, Variant> members) {
    SerializerCache cache;
    ConfigurationStore::currentConfig().fromCompositeData(members, cache);
}

using ConfigurableTest = ConfigurationTest;

TEST_F(ConfigurableTest, AResetPutsTheDefaultBackInForceAndKeepsTheOverrideValue) {
    Tracker::FINEPOINTS.setOverride(70);
    EXPECT_TRUE(Tracker::FINEPOINTS.isOverridden());
    EXPECT_EQ(Tracker::FINEPOINTS.effectiveValue(), 70);

    ConfigurationStore::reset();
    EXPECT_FALSE(Tracker::FINEPOINTS.isOverridden());
    EXPECT_EQ(Tracker::FINEPOINTS.effectiveValue(), 90);
    EXPECT_EQ(Tracker::FINEPOINTS.overrideValue(), 70);
    EXPECT_EQ(ImageTrackerConfiguration(false, false).FINEPOINTS, 90);
}

TEST_F(ConfigurableTest, WritingGivesEveryKeyAtItsEffectiveValue) {
    const Values defaults = testing::defaultsOf<ImageTrackerConfiguration>();
    EXPECT_TRUE(testing::sameValues(writtenClass("ImageTrackerConfiguration"), defaults));

    Tracker::NCC_THRESHOLD_FINE.setOverride(0.9);
    EXPECT_TRUE(testing::sameValues(writtenClass("ImageTrackerConfiguration"),
                                    testing::with(defaults, {{"NCC_THRESHOLD_FINE", Variant(0.9)}})));
    ConfigurationStore::reset();
    EXPECT_TRUE(testing::sameValues(writtenClass("ImageTrackerConfiguration"), defaults));
}

TEST_F(ConfigurableTest, ReadingSetsOnlyWhatTheCompositeHolds) {
    Tracker::FINEPOINTS.setOverride(70);
    Recognition::NUM_POINTS.setOverride(200);

    // No member of the class: its overrides stay.
    readMembers({{"CVConfig", Variant(std::map<std::string, Variant>{{"MASKING_SCALE_EXP", Variant(2u)}})}});
    EXPECT_EQ(Tracker::FINEPOINTS.effectiveValue(), 70);
    EXPECT_EQ(ConfigurationStore::Defaults<CVConfig>::MASKING_SCALE_EXP.effectiveValue(), 2u);

    // A member without a key: the key keeps its state, overridden or not; unknown keys are ignored.
    readMembers({{"ImageTrackerConfiguration",
                  Variant(std::map<std::string, Variant>{{"COARSEPOINTS", Variant(41)}, {"NOT_A_KEY", Variant(1)}})}});
    EXPECT_EQ(Tracker::FINEPOINTS.effectiveValue(), 70);
    EXPECT_EQ(Tracker::COARSEPOINTS.effectiveValue(), 41);
    EXPECT_FALSE(Tracker::COARSERADIUS.isOverridden());
    EXPECT_EQ(Recognition::NUM_POINTS.effectiveValue(), 200);

    // A member of another tag reads as 0 and is in force; a class member that is no composite
    // is ignored.
    readMembers({{"ImageTrackerConfiguration",
                  Variant(std::map<std::string, Variant>{{"FINEPOINTS", Variant(2.5)}, {"USE_DYNAMIC_CONFIG", Variant(1)}})},
                 {"ImageRecognitionConfiguration", Variant(7)}});
    EXPECT_TRUE(Tracker::FINEPOINTS.isOverridden());
    EXPECT_EQ(Tracker::FINEPOINTS.effectiveValue(), 0);
    EXPECT_TRUE(Tracker::USE_DYNAMIC_CONFIG.isOverridden());
    EXPECT_FALSE(Tracker::USE_DYNAMIC_CONFIG.effectiveValue());
    EXPECT_EQ(Recognition::NUM_POINTS.effectiveValue(), 200);
}

TEST_F(ConfigurableTest, ObjectsAreSnapshotsAndReadersAtTheMomentOfUseSeeEveryChange) {
    const ImageTrackerConfiguration before(false, false);
    const ImageRecognitionConfiguration recognitionBefore;
    Tracker::FINEPOINTS.setOverride(70);
    Recognition::NVC_RECO_THRES.setOverride(90);
    const ImageTrackerConfiguration after(false, false);

    EXPECT_EQ(before.FINEPOINTS, 90);
    EXPECT_EQ(after.FINEPOINTS, 70);
    EXPECT_EQ(recognitionBefore.NVC_RECO_THRES, 100);
    EXPECT_EQ(Recognition::NVC_RECO_THRES.effectiveValue(), 90);
}

// Current<X> holds what the most recent construction read from the parameters: a change shows
// in it only when the next object is built, and then at once, never a value cached earlier.
TEST_F(ConfigurableTest, ConstructionRefreshesTheCurrentValuesFromTheParameters) {
    using Current = ConfigurationStore::Current<ImageTrackerConfiguration>;
    const ImageTrackerConfiguration first(false, false);
    EXPECT_TRUE(testing::sameValues(OSTREL_TESTING_CURRENT_OF(ImageTrackerConfiguration,
                                                              OSTREL_IMAGE_TRACKER_CONFIGURATION_KEYS),
                                    testing::defaultsOf<ImageTrackerConfiguration>()));

    Tracker::FINEPOINTS.setOverride(70);
    Tracker::POSE_LOSS_SIGMA_2D.setOverride(2.5);
    EXPECT_EQ(Current::FINEPOINTS, 90);
    // The flags change the object, not the current values.
    const ImageTrackerConfiguration second(true, true);
    EXPECT_EQ(second.FINEPOINTS, 53);
    EXPECT_EQ(Current::FINEPOINTS, 70);
    EXPECT_EQ(Current::POSE_LOSS_SIGMA_2D, 2.5);

    ConfigurationStore::reset();
    EXPECT_EQ(Current::FINEPOINTS, 70);
    const ImageTrackerConfiguration third(false, false);
    EXPECT_EQ(Current::FINEPOINTS, 90);
    EXPECT_EQ(third.FINEPOINTS, 90);

    // The tracking-point manager is its own configured class: building one refreshes its weights.
    struct TrackingPointManagerBase : Configurable<TrackingPointManager, false> {};
    ConfigurationStore::Defaults<TrackingPointManager>::RESPONSE_FACTOR.setOverride(0.25);
    EXPECT_EQ(ConfigurationStore::Current<TrackingPointManager>::RESPONSE_FACTOR, 0.0);
    TrackingPointManagerBase manager;
    EXPECT_EQ(ConfigurationStore::Current<TrackingPointManager>::RESPONSE_FACTOR, 0.25);
    EXPECT_EQ(ConfigurationStore::Current<TrackingPointManager>::TRACKING_COUNT_FACTOR, 0.65);
}

TEST_F(ConfigurableTest, ImageTrackerFlagsReplaceTheirFixedSets) {
    const Values defaults = testing::defaultsOf<ImageTrackerConfiguration>();
    const Values lowPower = {{"COARSEPOINTS", Variant(35)}, {"COARSERADIUS", Variant(5)}, {"FINEPOINTS", Variant(53)},
                             {"FINERADIUS", Variant(5)}, {"NUM_INIT_POINTS", Variant(128)}};
    const Values cylinder = {{"FINEPOINTS", Variant(150)}, {"POSE_ESTIMATOR_2D", Variant(1)},
                             {"POSE_LOSS_SIGMA_2D", Variant(2.24)}, {"POSE_OUTLIER_THRESHOLD_2D", Variant(5.991)},
                             {"POSE_ITERATIONS_2D", Variant(30)}, {"MATCHING_ALGO_COARSE", Variant(1u)},
                             {"MATCHING_ALGO_FINE", Variant(1u)}};
    struct Case {
        bool lowPower, cylinder;
        Values expected;
    };
    const Case cases[] = {
        {false, false, defaults},
        {true, false, testing::with(defaults, lowPower)},
        {false, true, testing::with(defaults, cylinder)},
        {true, true, testing::with(testing::with(defaults, cylinder), lowPower)},
    };
    for (const Case& c : cases) {
        const ImageTrackerConfiguration object(c.lowPower, c.cylinder);
        EXPECT_TRUE(testing::sameValues(OSTREL_TESTING_MEMBERS_OF(object, OSTREL_IMAGE_TRACKER_CONFIGURATION_KEYS),
                                        c.expected))
            << "lowPower " << c.lowPower << " cylinder " << c.cylinder;
    }
    EXPECT_EQ(ImageTrackerConfiguration(true, true).FINEPOINTS, 53);

    // A text reaches the keys no flag replaces, whatever the flags.
    ASSERT_TRUE(testing::apply(R"({"Version": 1, "ImageTrackerConfiguration": {"FINEPOINTS": 70, "COARSE_MIN_INLIERS": 9}})")
                    .success);
    EXPECT_EQ(ImageTrackerConfiguration(false, false).FINEPOINTS, 70);
    EXPECT_EQ(ImageTrackerConfiguration(true, false).FINEPOINTS, 53);
    EXPECT_EQ(ImageTrackerConfiguration(false, true).FINEPOINTS, 150);
    EXPECT_EQ(ImageTrackerConfiguration(true, true).COARSE_MIN_INLIERS, 9);
}

TEST_F(ConfigurableTest, LowPowerLocalizerHdSlamTrackingAndExternalPosePresets) {
    // Without a text the low-power localizer equals the default column.
    const Values localizerDefaults = testing::defaultsOf<LocalizerConfiguration>();
    const LocalizerConfiguration lowPowerLocalizer(true);
    EXPECT_TRUE(testing::sameValues(OSTREL_TESTING_MEMBERS_OF(lowPowerLocalizer, OSTREL_LOCALIZER_CONFIGURATION_KEYS),
                                    localizerDefaults));

    // HD tracking differs from the defaults only in CALC_TARGET_OFFSET.
    const SlamDescriptorTrackerConfiguration hd(true);
    EXPECT_TRUE(testing::sameValues(OSTREL_TESTING_MEMBERS_OF(hd, OSTREL_SLAM_DESCRIPTOR_TRACKER_CONFIGURATION_KEYS),
                                    testing::with(testing::defaultsOf<SlamDescriptorTrackerConfiguration>(),
                                                  {{"CALC_TARGET_OFFSET", Variant(true)}})));

    // External pose: the default column with 5.0 and 5.5 for the two outlier factors.
    const ReconstructionConfiguration externalPose(true);
    const Values reconstructionDefaults = testing::defaultsOf<ReconstructionConfiguration>();
    const Values externalPoseValues =
        testing::with(reconstructionDefaults, {{"planePointsOutlierDistMaxVertRelativeToDistMaxVert", Variant(5.0)},
                                               {"planePointsOutlierExtendedDistMaxVertRelativeToDistMaxVert", Variant(5.5)}});
    EXPECT_TRUE(testing::sameValues(
        OSTREL_TESTING_MEMBERS_OF(externalPose, OSTREL_RECONSTRUCTION_CONFIGURATION_KEYS), externalPoseValues));

    // A text reaches only the keys the presets leave alone.
    ASSERT_TRUE(testing::apply(R"({"Version": 1,
        "LocalizerConfiguration": {"NUMBER_OF_COVISIBLE_KFS": 8},
        "SlamDescriptorTrackerConfiguration": {"FIXED_MAP_POSE_LOSS_FUNC": 2, "CALC_TARGET_OFFSET": false},
        "ReconstructionConfiguration": {"planePointsInliersMin": 12, "planeConfidenceFlatnessScale": 0.5},
        "TravimoConfiguration": {"MEAS_MATCHING_RANGE": 24, "MEAS_MATCHING_RATIO": 0.75},
        "ModelBasedTrackerConfiguration": {"FEATURE_ONLY_POSE": 1}})")
                    .success);
    EXPECT_EQ(LocalizerConfiguration(false).NUMBER_OF_COVISIBLE_KFS, 8);
    EXPECT_EQ(LocalizerConfiguration(true).NUMBER_OF_COVISIBLE_KFS, 5);
    EXPECT_EQ(SlamDescriptorTrackerConfiguration(false).FIXED_MAP_POSE_LOSS_FUNC, 2);
    EXPECT_FALSE(SlamDescriptorTrackerConfiguration(false).CALC_TARGET_OFFSET);
    EXPECT_EQ(SlamDescriptorTrackerConfiguration(true).FIXED_MAP_POSE_LOSS_FUNC, 3);
    EXPECT_TRUE(SlamDescriptorTrackerConfiguration(true).CALC_TARGET_OFFSET);
    EXPECT_EQ(ReconstructionConfiguration(false).planePointsInliersMin, 12);
    EXPECT_EQ(ReconstructionConfiguration(false).planeConfidenceFlatnessScale, 0.5);
    const ReconstructionConfiguration externalPoseAfterText(true);
    EXPECT_TRUE(testing::sameValues(
        OSTREL_TESTING_MEMBERS_OF(externalPoseAfterText, OSTREL_RECONSTRUCTION_CONFIGURATION_KEYS), externalPoseValues));
    EXPECT_EQ(TravimoConfiguration().MEAS_MATCHING_RANGE, 24);
    EXPECT_EQ(TravimoConfiguration().MEAS_MATCHING_RATIO, 0.75f);
    EXPECT_EQ(ModelBasedTrackerConfiguration().FEATURE_ONLY_POSE, 1);
}

TEST_F(ConfigurableTest, MaskingScaleExponentBringsTheWidthTo640OrLess) {
    const std::pair<int, unsigned int> cases[] = {{0, 0},    {-5, 0},   {320, 0},  {640, 0},  {641, 1},
                                                  {1280, 1}, {1281, 2}, {1920, 2}, {2560, 2}, {3840, 3}};
    for (const auto& [width, exponent] : cases) EXPECT_EQ(maskingScaleExponent(width), exponent) << width;

    // The engine service stores it itself; a CVConfig built afterwards holds it.
    EXPECT_EQ(CVConfig().MASKING_SCALE_EXP, 0u);
    ConfigurationStore::Defaults<CVConfig>::MASKING_SCALE_EXP.setOverride(maskingScaleExponent(1280));
    const CVConfig config;
    EXPECT_EQ(config.MASKING_SCALE_EXP, 1u);
    EXPECT_EQ(1280 >> config.MASKING_SCALE_EXP, 640);
}

}  // namespace
}  // namespace ostrel
