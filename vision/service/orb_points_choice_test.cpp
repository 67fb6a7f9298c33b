// How the engine detects features on a key frame, by its initializers' and trackers' modes.
#include <gtest/gtest.h>

#include "vision/service/orb_points_choice.h"

namespace ostrel {
namespace {

using Path = OrbPointsChoice::Path;

OrbTrackedDataset trackedDataset(TrackMode mode, bool active = true, bool extended = false, bool firstRun = false) {
    return {mode, active, active && extended, active && firstRun};
}

TEST(OrbPointsChoiceTest, ChoiceByTrackModesAndFlags) {
    struct Row {
        const char* what;
        OrbPointsInputs in;
        Path path;
        SubSampling subsampling;
        int budget, levels, code;
        bool maskMode, descriptors;
        double minimumCoverage;
        bool colorInvariant = false;
    };
    const auto inputs = [](std::vector<TrackMode> initializers, std::vector<OrbTrackedDataset> trackers) {
        OrbPointsInputs in;
        in.initializerModes = std::move(initializers);
        in.trackedDatasets = std::move(trackers);
        in.level0Width = 640;
        in.level0Height = 480;
        in.maskRectangle = {100, 50, 320, 240};
        return in;
    };
    const auto with = [](OrbPointsInputs in, auto change) {
        change(in);
        return in;
    };
    constexpr SubSampling half = SubSampling::Half, twoThirds = SubSampling::TwoThirds;
    const Row rows[] = {
        {"nothing", inputs({}, {}), Path::kNothing, half, 700, 6, 0, true, false, -1.0},
        {"low power: subsampling 2", with(inputs({}, {}), [](auto& i) { i.lowPower = true; }), Path::kNothing,
         twoThirds, 700, 6, 0, true, false, -1.0},
        {"image dataset: pyramid only, finest subsampling",
         with(inputs({}, {trackedDataset(TrackModeImageTarget)}), [](auto& i) { i.lowPower = true; }),
         Path::kPyramidOnly, half, 700, 6, 0, true, false, -1.0},
        {"instant initializer", inputs({TrackModeInstant}, {}), Path::kDescriptors, half, 1000, 6, 4, false, true, -1.0},
        {"SLAM descriptor initializer", inputs({TrackModeSlamDescriptor}, {}), Path::kDescriptors, half, 1000, 6, 3,
         false, true, -1.0},
        {"generic initializer", inputs({TrackModeGeneric}, {}), Path::kDescriptors, half, 900, 6, 1, false, true, -1.0},
        {"generic platform-pose initializer", inputs({TrackModeExternalPoseGeneric}, {}), Path::kDescriptors, half,
         900, 6, 1, false, true, -1.0},
        {"a later initializer overrides: generic after instant", inputs({TrackModeInstant, TrackModeGeneric}, {}),
         Path::kDescriptors, half, 900, 6, 1, false, true, -1.0},
        {"a later initializer overrides: instant after generic", inputs({TrackModeGeneric, TrackModeInstant}, {}),
         Path::kDescriptors, half, 1000, 6, 4, false, true, -1.0},
        {"map tracker: descriptors in mask mode", inputs({}, {trackedDataset(TrackModeMap)}), Path::kDescriptors,
         half, 700, 6, 0, true, true, -1.0},
        {"inactive map tracker: pyramid only", inputs({}, {trackedDataset(TrackModeMap, false)}),
         Path::kPyramidOnly, half, 700, 6, 0, true, false, -1.0},
        {"extended map tracker: no mask", inputs({}, {trackedDataset(TrackModeInstant, true, true)}),
         Path::kDescriptors, half, 700, 6, 0, false, true, -1.0},
        {"platform-pose map", inputs({}, {trackedDataset(TrackModeExternalPose)}), Path::kDescriptors, half, 1400, 5,
         1, false, true, -1.0},
        {"a map entry without trackers still builds the pyramid", inputs({}, {trackedDataset(TrackModeMap, false)}),
         Path::kPyramidOnly, half, 700, 6, 0, true, false, -1.0},
        {"first run of a map after a platform-pose map: levels back to 6",
         inputs({}, {trackedDataset(TrackModeExternalPose), trackedDataset(TrackModeMap, true, false, true)}),
         Path::kDescriptors, half, 1400, 6, 1, false, true, -1.0},
        {"HD tracking in mask mode: minimum coverage of the mask rectangle",
         with(inputs({}, {trackedDataset(TrackModeMap)}), [](auto& i) { i.hdTracking = true; }), Path::kDescriptors,
         half, 700, 6, 0, true, true, 0.25},
        {"HD tracking with an empty mask rectangle",
         with(inputs({}, {trackedDataset(TrackModeMap)}),
              [](auto& i) {
                  i.hdTracking = true;
                  i.maskRectangle = {640, 480, -640, -480};
              }),
         Path::kDescriptors, half, 700, 6, 0, true, true, -1.0},
        {"HD tracking without mask mode", with(inputs({TrackModeInstant}, {}), [](auto& i) { i.hdTracking = true; }),
         Path::kDescriptors, half, 1000, 6, 4, false, true, -1.0},
        {"hybrid trackers", with(inputs({}, {trackedDataset(TrackModeHybrid)}), [](auto& i) { i.hybrid = true; }),
         Path::kHybrid, half, 700, 6, 0, true, true, -1.0},
        {"hybrid with HD tracking: no coverage",
         with(inputs({}, {trackedDataset(TrackModeHybrid)}),
              [](auto& i) {
                  i.hybrid = true;
                  i.hdTracking = true;
              }),
         Path::kHybrid, half, 700, 6, 0, true, true, -1.0},
        {"colour-invariant target", with(inputs({}, {trackedDataset(TrackModeImageTarget)}),
                                         [](auto& i) { i.colorInvariant = true; }),
         Path::kPyramidOnly, half, 700, 6, 0, true, false, -1.0, true},
        {"colour invariance without trackers", with(inputs({TrackModeInstant}, {}), [](auto& i) { i.colorInvariant = true; }),
         Path::kDescriptors, half, 1000, 6, 4, false, true, -1.0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const OrbPointsChoice c = chooseOrbPoints(row.in);
        EXPECT_EQ(row.path, c.path);
        EXPECT_EQ(row.subsampling, c.subsampling);
        EXPECT_EQ(row.budget, c.budget);
        EXPECT_EQ(row.levels, c.levels);
        EXPECT_EQ(row.code, c.code);
        EXPECT_EQ(row.maskMode, c.maskMode);
        EXPECT_EQ(row.descriptors, c.descriptorsNeeded);
        EXPECT_DOUBLE_EQ(row.minimumCoverage, c.minimumCoverage);
        EXPECT_EQ(row.colorInvariant, c.colorInvariantPyramid);
    }
}

}  // namespace
}  // namespace ostrel
