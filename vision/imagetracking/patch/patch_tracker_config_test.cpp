// Set-up and configuration of the patch tracker: the effort adaptation, power modes and the
// bounds on what configuration texts ask for.
#include <gtest/gtest.h>

#include <sstream>

#include "vision/base/configuration_store.h"
#include "vision/config/configuration_file_loader.h"
#include "vision/imagetracking/patch/patch_tracking_testing.h"

namespace ostrel {
namespace {

using namespace ostrel::testing;

// Applies a configuration text for the length of a test; every parameter returns to its default
// afterwards.
class ConfigurationText {
public:
    explicit ConfigurationText(const std::string& keys) {
        std::istringstream text(R"({"Version": 1, "ImageTrackerConfiguration": {)" + keys + "}}");
        EXPECT_TRUE(loadConfigurationFile(text).success);
    }
    ~ConfigurationText() { ConfigurationStore::reset(); }
};

std::unique_ptr<PatchTracker> trackerWith(bool lowPower, bool cylinder = false) {
    auto tracker = std::make_unique<PatchTracker>(camera640(), "t_1", 1, 1, ImageTrackerConfiguration(lowPower, cylinder),
                                                  PatchTracker::HandOverCallback());
    if (cylinder) tracker->model->targetType = 1;
    return tracker;
}

struct Amounts {
    int coarse, fine, coarseRadius, fineRadius;
};

void expectAmounts(const PatchTracker& t, Amounts want, const std::string& what) {
    EXPECT_EQ(want.coarse, t.coarsePointCount) << what;
    EXPECT_EQ(want.fine, t.finePointCount) << what;
    EXPECT_EQ(want.coarseRadius, t.coarseRadius) << what;
    EXPECT_EQ(want.fineRadius, t.fineRadius) << what;
}

// The default presets are 40/90 points (normal) and 35/53 (low power), radii 5 in both.
TEST(PatchTrackerConfig, EffortFollowsTheFrameTimeBetweenThePresets) {
    struct Case {
        const char* what;
        float frameTime;
        int calls;
        double meanMotion;  // motionShift = clamp((speed - 0.04) / 0.08, -0.5, 0.5)
        float effort;
        Amounts amounts;
    };
    const Case cases[] = {
        {"20 ms keeps the effort", 20.0f, 3, 0.04, 1.0f, {40, 90, 5, 5}},
        {"50 ms for many frames: low-power amounts", 50.0f, 6, 0.04, 0.0f, {35, 53, 5, 5}},
        {"35 ms once", 35.0f, 1, 0.04, 0.5f, {38, 72, 5, 5}},
        {"35 ms once, fast motion", 35.0f, 1, 0.08, 0.5f, {39, 71, 5, 5}},
        {"35 ms once, no motion", 35.0f, 1, 0.0, 0.5f, {37, 73, 5, 5}},
        {"fast motion at full effort stays within the normal preset", 10.0f, 1, 0.08, 1.0f, {40, 90, 5, 5}},
    };
    for (const Case& c : cases) {
        auto t = trackerWith(false);
        t->config.USE_DYNAMIC_CONFIG = true;
        t->frameCount = 5;
        t->motionModel.meanMotion = c.meanMotion;
        for (int i = 0; i < c.calls; ++i) t->setTrackingConfig(c.frameTime);
        EXPECT_FLOAT_EQ(c.effort, t->effort) << c.what;
        expectAmounts(*t, c.amounts, c.what);
    }
}

TEST(PatchTrackerConfig, NoAdaptationWithoutDynamicConfigOrBeforeTheFifthFrame) {
    auto fixed = trackerWith(false);
    fixed->frameCount = 20;
    fixed->setTrackingConfig(50.0f);
    EXPECT_EQ(1.0f, fixed->effort);
    expectAmounts(*fixed, {40, 90, 5, 5}, "without USE_DYNAMIC_CONFIG");

    auto early = trackerWith(false);
    early->config.USE_DYNAMIC_CONFIG = true;
    early->frameCount = 4;
    early->setTrackingConfig(50.0f);
    EXPECT_EQ(1.0f, early->effort);
    expectAmounts(*early, {40, 90, 5, 5}, "frame 4");
}

// The presets' differences come from the configuration in force at each call: a text applied
// between two calls moves the counts at once.
TEST(PatchTrackerConfig, DifferencesFollowAConfigurationTextAppliedLater) {
    auto t = trackerWith(false);
    t->config.USE_DYNAMIC_CONFIG = true;
    t->frameCount = 5;
    t->motionModel.meanMotion = 0.04;
    t->setTrackingConfig(20.0f);
    expectAmounts(*t, {40, 90, 5, 5}, "defaults");
    {
        const ConfigurationText text(R"("COARSEPOINTS": 55, "FINEPOINTS": 120, "COARSERADIUS": 7)");
        t->setTrackingConfig(20.0f);
        expectAmounts(*t, {55, 120, 7, 5}, "after the text");
    }
}

// Counts index buffers of MAX_NUM_PATCHES patches: whatever a text asks for stays within them;
// patch sizes below 1 take the default of 8.
TEST(PatchTrackerConfig, CountsStayWithinMaxNumPatchesAndSizesBelowOneTakeTheDefault) {
    const ConfigurationText text(
        R"("COARSEPOINTS": 900, "FINEPOINTS": -7, "MAX_NUM_PATCHES": 300, "PATCH_SIZE_COARSE": 0, "NUM_INIT_POINTS": 5000)");
    auto t = trackerWith(false);
    EXPECT_EQ(300, t->maxPatches);
    EXPECT_EQ(8, t->patchSize);
    EXPECT_EQ(300u * 64u, t->patchBuffers[0].size());
    EXPECT_EQ(300u * 64u, t->patchBuffers[1].size());
    EXPECT_EQ(300, t->coarsePointCount);
    EXPECT_EQ(0, t->finePointCount);

    t->config.USE_DYNAMIC_CONFIG = true;
    t->frameCount = 5;
    t->setTrackingConfig(5.0f);
    EXPECT_LE(t->coarsePointCount, 300);
    EXPECT_GE(t->finePointCount, 0);
    t->setLowPowerMode(false);
    EXPECT_EQ(300, t->coarsePointCount);
    EXPECT_EQ(0, t->finePointCount);
}

TEST(PatchTrackerConfig, NegativeMaxNumPatchesGivesEmptyBuffersAndNoPoints) {
    const ConfigurationText text(R"("MAX_NUM_PATCHES": -4)");
    auto t = trackerWith(false);
    EXPECT_EQ(0, t->maxPatches);
    EXPECT_TRUE(t->patchBuffers[0].empty());
    EXPECT_EQ(0, t->coarsePointCount);
    EXPECT_EQ(0, t->finePointCount);
}

// A power-mode change sets the amounts the next frame uses; the target keeps its own type's
// values (a cylinder its 150 fine points), and the patch buffers stay as built.
TEST(PatchTrackerConfig, PowerModeSwitchesTheAmountsAndKeepsTheTargetType) {
    auto t = trackerWith(true);
    expectAmounts(*t, {35, 53, 5, 5}, "built in low power");
    const std::size_t buffer = t->patchBuffers[0].size();
    t->setLowPowerMode(false);
    expectAmounts(*t, {40, 90, 5, 5}, "normal");
    EXPECT_EQ(buffer, t->patchBuffers[0].size());

    auto cylinder = trackerWith(false, true);
    EXPECT_EQ(150, cylinder->finePointCount);
    cylinder->setLowPowerMode(true);
    EXPECT_EQ(53, cylinder->finePointCount);
    cylinder->setLowPowerMode(false);
    EXPECT_EQ(150, cylinder->finePointCount);
    EXPECT_EQ(1u, cylinder->config.MATCHING_ALGO_FINE);  // no template refinement for a cylinder
}

// Built, started from a recognition result, reset: the states of the tracker's life.
TEST(PatchTrackerConfig, StartAndReset) {
    const Material& m = material();
    Model2d model = m.model;
    auto t = startedTracker(model, m.still.truth[0].pose);
    EXPECT_TRUE(t->isTrackerActive());
    EXPECT_TRUE(t->isFirstRun());
    EXPECT_EQ(4u, t->targetPyramid.levels.size());
    EXPECT_EQ(160, t->targetPyramid.levels[1].width);
    EXPECT_TRUE(t->targetMaskPyramid.levels.empty());
    EXPECT_EQ(1, t->getTargetState().serialNumber);
    EXPECT_EQ("astronaut_1", t->getUniqueTargetName());

    t->metricScale = 0.3;
    t->targetInWorldKnown = true;
    t->reset();
    EXPECT_TRUE(t->needsSetup);
    EXPECT_EQ(-1.0, t->metricScale);
    EXPECT_FALSE(t->targetInWorldKnown);
    KeyFrame frame = keyFrameOf(greyImage(m.still.frames[0]), camera640());
    t->firstRun = false;
    prepare(*t, frame);
    EXPECT_FALSE(t->needsSetup);
    EXPECT_TRUE(t->firstRun);
    EXPECT_EQ(0, t->frameCount);
}

}  // namespace
}  // namespace ostrel
