// The template tracker, the joint template-edge tracker and the hybrid tracker on the mug's whole
// path (mug_path_counts_testing.h): each frame counted as tracked, within 1 % of the mug's size,
// within 10 pixels, wrong (more than 5 % or 20 pixels off) or reported while nothing of the mug is
// in the picture. By default the frames that show each stage; NORVASO_MUG_FULL_PATH=1 follows the
// whole path (a Release run) and prints the same table.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/capture.h"
#include "vision/objecttracking/gpu/gpu_edge_model_renderer.h"
#include "vision/objecttracking/tracking/hybrid_tracker.h"
#include "vision/objecttracking/tracking/joint_template_edge_tracker.h"
#include "vision/objecttracking/tracking/mug_path_counts_testing.h"
#include "vision/objecttracking/tracking/template_model_tracker.h"

namespace ostrel {
namespace {

struct TrackerRun {
    const char* name;
    int wrongPercent;  // the share of the frames reported tracked that may be wrong
    testing::MugPathCounts counts;
};

// The three trackers over the path's windows, run once per program; the table printed. Empty
// when the material could not be made.
const std::vector<TrackerRun>& mugPathRuns() {
    static const std::vector<TrackerRun> runs = [] {
        std::vector<TrackerRun> made;
        const testing::MugMaterial& material = testing::mugMaterialAndMap();
        if (!material.asRead) return made;
        installGpuEdgeModelRenderer();
        const std::vector<testing::MugWindow> windows = testing::mugPathWindows();
        std::map<int, KeyFrame> frames;  // each frame read and described once for the three
        const auto key = [&](int i) -> KeyFrame {
            auto found = frames.find(i);
            if (found == frames.end()) found = frames.emplace(i, testing::mugPathKeyFrame(material, i)).first;
            return found->second;
        };
        Map hybridMap, templateMap, jointMap;
        hybridMap.copyDetachedFrom(*material.asRead);
        templateMap.copyDetachedFrom(*material.asRead);
        jointMap.copyDetachedFrom(*material.asRead);
        {
            norvaso::testing::CapturedFd out(1);  // the template optimisers log every frame
            made.push_back({"template tracker", 2, testing::followMugPath(material, windows, [&] {
                                return std::make_unique<TemplateModelTracker>(templateMap, false, 0, nullptr, nullptr);
                            }, true, key)});
            made.push_back({"joint template-edge tracker", 2, testing::followMugPath(material, windows, [&] {
                                return std::make_unique<JointTemplateEdgeTracker>(jointMap, false, 1, nullptr, nullptr);
                            }, true, key)});
        }
        made.push_back({"hybrid tracker", 1, testing::followMugPath(material, windows, [&] {
                            return std::make_unique<HybridTracker>(hybridMap, true, 7, nullptr, nullptr);
                        }, false, key)});
        setEdgeModelRendererFactory(nullptr);
        std::cout << testing::MugPathCounts::header() << '\n';
        for (const TrackerRun& run : made) std::cout << run.counts.row(run.name) << '\n';
        std::cout << std::flush;
        return made;
    }();
    return runs;
}

class MugPathCounts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!norvaso::testing::haveProgram("povray") || !norvaso::testing::skimageImage("coffee.png"))
            FAIL() << "POV-Ray or python3-skimage missing: scripts/install-deps installs them";
        ASSERT_FALSE(mugPathRuns().empty()) << "the mug could not be made, rendered, mapped and stored";
    }
};

// No tracker reports the mug while nothing of it is in the picture (the template trackers did on
// 20 frames of a user's path: their optimisers converge on the start pose), and each follows the
// mug in full view on at least half of the frames, so that a tracker that reports nothing
// cannot pass.
TEST_F(MugPathCounts, NoTrackerReportsTheMugWhileItIsOutOfThePicture) {
    int whole = 0;
    const testing::MugMaterial& material = testing::mugMaterialAndMap();
    for (const testing::MugWindow& w : testing::mugPathWindows())
        for (int i = w.first; i <= w.last; ++i)
            whole += testing::mugVisibility(material.mug, i) == testing::MugVisibility::Whole ? 1 : 0;
    for (const TrackerRun& run : mugPathRuns()) {
        SCOPED_TRACE(run.name);
        EXPECT_EQ(run.counts.outOfView, 0);
        EXPECT_GE(run.counts.tracked, whole / 2);
    }
}

// Of the frames the hybrid tracker reports tracked at most 1 % are wrong. Where most of the mug
// has left the picture in blurred, fast motion the pose the remaining edges and features give
// turns about them (frames 58 and 75 of the whole path, 28 and 33 px off, were reported while
// their fit looked like that of the right frames around them); the pose's own uncertainty at the
// mesh's corners is what tells them apart (25 to 32 px against 12 px at most on right frames).
// The CI windows hold frame 75. Left: on the whole path the sanitizer build (clang) reports 1 of
// 51 wrong, frame 57 (4.5 %, 24 px), whose corners the features still pin to 10 px, as right
// frames' (the Release build: 0 of 51).
TEST_F(MugPathCounts, FewFramesTheHybridTrackerReportsTrackedAreWrong) {
    for (const TrackerRun& run : mugPathRuns()) {
        if (std::string(run.name) != "hybrid tracker") continue;
        EXPECT_TRUE(run.counts.wrongWithin(run.wrongPercent))
            << run.counts.wrong << " of " << run.counts.tracked << " wrong:" << run.counts.wrongFrames;
        return;
    }
    FAIL() << "the hybrid tracker did not run";
}

// The template tracker that has followed the mug from the path's start (through the board, which
// loses it for a few frames) follows the fast swing through its turn, frame kMugFastFrom + 5,
// where the motion reverses from 34 px a frame. There the motion model's prediction overshoots by
// about 30 px and the alignment, falling back, stopped 23 px off (the sanitizer build: 20 and
// 59 px off on that frame and the next), poses the verification does not tell from right ones;
// the tracker now aligns such a frame again from the last pose and keeps the better-correlated
// pose (3 to 8 px off in both builds).
TEST_F(MugPathCounts, TheTemplateTrackerFollowsTheSwingThroughItsTurn) {
    const testing::MugMaterial& material = testing::mugMaterialAndMap();
    Map map;
    map.copyDetachedFrom(*material.asRead);
    testing::MugPathCounts counts;
    {
        norvaso::testing::CapturedFd out(1);  // the optimiser logs every frame
        counts = testing::followMugPath(material, {{0, testing::kMugFastFrom + 6}}, [&] {
            return std::make_unique<TemplateModelTracker>(map, false, 0, nullptr, nullptr);
        }, true, [&](int i) { return testing::mugPathKeyFrame(material, i); });
    }
    EXPECT_EQ(counts.wrong, 0) << counts.wrongFrames;
    EXPECT_GE(counts.tracked, 35);
    std::cout << counts.row("template tracker, 0 to 46") << '\n';
}

// Of the frames a template tracker reports tracked at most 2 % are wrong (the hybrid tracker's
// bound is the test above). On these windows the template tracker reported frame 43 (10 %, 49 px)
// in both builds: the second frame of a window that starts it at rest in the middle of the swing,
// where the 51 px motion lies beyond the alignment's basin and 0.60 to 0.61 of its cells agreed;
// since a pose needs 0.65 of them (TemplateTrackerBase) it is lost there and started again. On the
// whole path (NORVASO_MUG_FULL_PATH=1) the template tracker reports 1 of 53 wrong in both builds
// (frame 55, 34 to 37 px, the view turning away in blur, 0.72 to 0.76 of its cells agreeing as
// right frames' do), the joint tracker 1 of 57 (Release: frame 48, 21 px) and 0 of 57 (sanitizer
// build; it had reported 4 of 58 from frame 49 on, whose cells agreed by 0.649, just under the
// bound). On the blurred turning away right and wrong frames overlap in every measure tried: the
// whole correlation (wrong 0.66 to 0.76, right from 0.74), the share of agreeing cells, the
// gradient at the samples against the template's, how far the samples let the box's corners stray.
TEST_F(MugPathCounts, FewFramesReportedTrackedAreWrong) {
    for (const TrackerRun& run : mugPathRuns()) {
        if (std::string(run.name) == "hybrid tracker") continue;
        SCOPED_TRACE(run.name);
        EXPECT_TRUE(run.counts.wrongWithin(run.wrongPercent))
            << run.counts.wrong << " of " << run.counts.tracked << " wrong:" << run.counts.wrongFrames;
    }
}

}  // namespace
}  // namespace ostrel
