// Applying configuration texts: every outcome of the loader in one table, each case applied over
// an earlier successful text, so that every case also shows what remains of that text.
#include "vision/config/configuration_file_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "testsupport/capture.h"
#include "vision/config/configuration_testing.h"

namespace ostrel {
namespace {

using testing::ConfigurationTest;
using testing::Values;

// Effective value of every parameter, as "Class.KEY".
Values allEffectiveValues() {
    Values all;
    testing::forEachClass([&all](auto tag) {
        using X = typename decltype(tag)::type;
        for (const auto& [key, value] : testing::effectiveValuesOf<X>())
            all[std::string(ConfigurationStore::Defaults<X>::compositeName) + "." + key] = value;
    });
    return all;
}

Values allDefaults() {
    Values all;
    testing::forEachClass([&all](auto tag) {
        using X = typename decltype(tag)::type;
        for (const auto& [key, value] : testing::defaultsOf<X>())
            all[std::string(ConfigurationStore::Defaults<X>::compositeName) + "." + key] = value;
    });
    return all;
}

int overriddenParameters() {
    int count = 0;
    testing::forEachClass([&count](auto tag) { count += testing::overriddenCount<typename decltype(tag)::type>(); });
    return count;
}

struct LoadCase {
    const char* what;
    std::string text;
    int code;        // 0: success
    Values changes;  // effective values that differ from the defaults afterwards
};

const char* kEarlierText = R"({"Version": 1, "LocalizerConfiguration": {"NUMBER_OF_COVISIBLE_KFS": 8}})";

std::vector<LoadCase> loadCases() {
    const auto tracker = [](const char* keys) {
        return std::string(R"({"Version": 1, "ImageTrackerConfiguration": {)") + keys + "}}";
    };
    return {
        // Success: every parameter in force, the text's value where it names one.
        {"version only", R"({"Version": 1})", 0, {}},
        {"version null", R"({"Version": null})", 0, {}},
        {"version of another kind", R"({"Version": {"major": 2}, "CVConfig": {"MASKING_SCALE_EXP": 2}})", 0,
         {{"CVConfig.MASKING_SCALE_EXP", Variant(2u)}}},
        {"comments", "// tuned\n{\"Version\": 1, /* mask */ \"CVConfig\": {\"MASKING_SCALE_EXP\": 1}}", 0,
         {{"CVConfig.MASKING_SCALE_EXP", Variant(1u)}}},
        {"one key of one class", tracker(R"("FINEPOINTS": 70)"), 0,
         {{"ImageTrackerConfiguration.FINEPOINTS", Variant(70)}}},
        {"null class member", R"({"Version": 1, "TravimoConfiguration": null})", 0, {}},
        {"unknown class, unknown key, key in other case",
         R"({"Version": 1, "Nothing": {"FINEPOINTS": 1}, "CVConfig": {"NOPE": 3},
             "ImageTrackerConfiguration": {"finepoints": 70}, "imageTrackerConfiguration": {"FINEPOINTS": 71}})",
         0, {}},
        {"a real for an int is truncated toward zero", tracker(R"("COARSEPOINTS": 41.9, "FINEPOINTS": -41.9)"), 0,
         {{"ImageTrackerConfiguration.COARSEPOINTS", Variant(41)},
          {"ImageTrackerConfiguration.FINEPOINTS", Variant(-41)}}},
        {"numbers for bools, a bool for an int, ints for reals",
         tracker(R"("WHITE_AS_TRANSPARENT": 0, "USE_DYNAMIC_CONFIG": 2, "MIN_INLIERS": true,
                    "POSE_LOSS_SIGMA_2D": 2, "FINE_INLIER_RATIO": 0.1, "MATCHING_ALGO_FINE": 1.0)"),
         0,
         {{"ImageTrackerConfiguration.WHITE_AS_TRANSPARENT", Variant(false)},
          {"ImageTrackerConfiguration.USE_DYNAMIC_CONFIG", Variant(true)},
          {"ImageTrackerConfiguration.MIN_INLIERS", Variant(1)},
          {"ImageTrackerConfiguration.POSE_LOSS_SIGMA_2D", Variant(2.0)},
          {"ImageTrackerConfiguration.FINE_INLIER_RATIO", Variant(0.1f)},
          {"ImageTrackerConfiguration.MATCHING_ALGO_FINE", Variant(1u)}}},
        // Sizes and counts that index buffers are taken as given; their readers bound them.
        {"sizes and counts as given", tracker(R"("MAX_NUM_PATCHES": -5, "COARSEPOINTS": 100000, "PATCH_SIZE_COARSE": 0)"),
         0,
         {{"ImageTrackerConfiguration.MAX_NUM_PATCHES", Variant(-5)},
          {"ImageTrackerConfiguration.COARSEPOINTS", Variant(100000)},
          {"ImageTrackerConfiguration.PATCH_SIZE_COARSE", Variant(0)}}},
        // Not JSON.
        {"empty text", "", 1, {}},
        {"truncated object", R"({"Version": 1, "CVConfig": {"MASKING_SCALE_EXP": 2})", 1, {}},
        {"nesting beyond the reader's limit", std::string(5000, '[') + std::string(5000, ']'), 1, {}},
        // No "Version".
        {"empty object", "{}", 2, {}},
        {"version in lower case", R"({"version": 1, "CVConfig": {"MASKING_SCALE_EXP": 2}})", 2, {}},
        {"null root", "null", 2, {}},
        // Values of a kind that cannot become what they stand for.
        {"array root", R"([{"Version": 1}])", 3, {}},
        {"string root", R"("Version")", 3, {}},
        {"number root", "12", 3, {}},
        {"class member a number", R"({"Version": 1, "CVConfig": 5})", 3, {}},
        {"class member an array", R"({"Version": 1, "CVConfig": [1]})", 3, {}},
        {"string for an int", tracker(R"("COARSEPOINTS": "abc")"), 3, {}},
        {"string for a bool", tracker(R"("USE_DYNAMIC_CONFIG": "yes")"), 3, {}},
        {"object for a double", tracker(R"("POSE_LOSS_SIGMA_2D": {})"), 3, {}},
        {"negative for an unsigned", R"({"Version": 1, "CVConfig": {"MASKING_SCALE_EXP": -1}})", 3, {}},
        {"int out of range", tracker(R"("COARSEPOINTS": 1e20)"), 3, {}},
        {"a bad value after good ones",
         R"({"Version": 1, "CVConfig": {"MASKING_SCALE_EXP": 2},
             "ImageTrackerConfiguration": {"FINEPOINTS": 70, "COARSEPOINTS": [1]}})",
         3, {}},
    };
}

const char* messageOf(int code) {
    switch (code) {
        case 1:
            return "invalid json file given";
        case 2:
            return "no file version number was given";
        default:
            return "invalid configuration value";
    }
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

using ConfigurationFileLoaderTest = ConfigurationTest;

TEST_F(ConfigurationFileLoaderTest, EveryOutcome) {
    const Values defaults = allDefaults();
    const int parameters = static_cast<int>(defaults.size());
    for (const LoadCase& c : loadCases()) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testing::apply(kEarlierText).success);
        ASSERT_EQ(LocalizerConfiguration(false).NUMBER_OF_COVISIBLE_KFS, 8);

        norvaso::testing::CapturedOutput output;
        const norvaso::sdk::CallStatus status = testing::apply(c.text);
        const std::string logged = output.err() + output.out();

        // A failed text leaves every default in force, and so does a text without the earlier key.
        EXPECT_TRUE(testing::sameValues(allEffectiveValues(), testing::with(defaults, c.changes)));
        if (c.code == 0) {
            EXPECT_TRUE(status.success);
            EXPECT_EQ(status.error.getCode(), 0);
            EXPECT_EQ(logged, "");
            EXPECT_EQ(overriddenParameters(), parameters);
            EXPECT_TRUE(ConfigurationStore::currentConfig().isUnhidden());
        } else {
            EXPECT_FALSE(status.success);
            EXPECT_EQ(status.error.getCode(), c.code);
            EXPECT_EQ(status.error.getDomain(), "ConfigurationInterface");
            EXPECT_EQ(status.error.getMessage(), messageOf(c.code));
            EXPECT_EQ(status.error.getUnderlyingError(), nullptr);
            EXPECT_EQ(occurrences(logged, messageOf(c.code)), 1u) << logged;
            EXPECT_EQ(occurrences(logged, "\n"), 1u) << logged;
            EXPECT_EQ(overriddenParameters(), 0);
            EXPECT_FALSE(ConfigurationStore::currentConfig().isUnhidden());
        }
    }
}

TEST_F(ConfigurationFileLoaderTest, ReadersAtTheMomentOfUseSeeATextAtTheirNextRead) {
    using Recognition = ConfigurationStore::Defaults<ImageRecognitionConfiguration>;
    const ImageTrackerConfiguration before(false, false);
    EXPECT_EQ(Recognition::NVC_RECO_THRES.effectiveValue(), 100);
    ASSERT_TRUE(testing::apply(R"({"Version": 1,
        "ImageRecognitionConfiguration": {"NVC_RECO_THRES": 90, "INLIER_FACTOR": 1.5},
        "ImageTrackerConfiguration": {"FINEPOINTS": 70}})")
                    .success);
    EXPECT_EQ(Recognition::NVC_RECO_THRES.effectiveValue(), 90);
    EXPECT_EQ(Recognition::INLIER_FACTOR.effectiveValue(), 1.5f);
    EXPECT_EQ(before.FINEPOINTS, 90);
    EXPECT_EQ(ImageTrackerConfiguration(false, false).FINEPOINTS, 70);

    // The next text starts from the defaults again, also for what a component set itself.
    ConfigurationStore::Defaults<CVConfig>::MASKING_SCALE_EXP.setOverride(2);
    ASSERT_TRUE(testing::apply(R"({"Version": 1})").success);
    EXPECT_EQ(Recognition::NVC_RECO_THRES.effectiveValue(), 100);
    EXPECT_EQ(CVConfig().MASKING_SCALE_EXP, 0u);
}

}  // namespace
}  // namespace ostrel
