// The object trackers on the cup's path (cup_path_testing.h), material none of them was tuned on:
// the hybrid tracker through the failing light on frames described as the engine describes them
// for a hybrid map. NORVASO_CUP_FULL_PATH=1 (a Release run) follows the whole path with every
// object tracker, restarted at the truth after each loss and started once, and prints the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/capture.h"
#include "vision/compute/engine/random_generator.h"
#include "vision/objecttracking/gpu/gpu_edge_model_renderer.h"
#include "vision/objecttracking/tracking/cup_path_testing.h"
#include "vision/objecttracking/tracking/hybrid_tracker.h"
#include "vision/objecttracking/tracking/joint_template_edge_tracker.h"
#include "vision/objecttracking/tracking/template_model_tracker.h"
#include "vision/slam/localization/localizer.h"

namespace ostrel {
namespace {

class CupPath : public ::testing::Test {
protected:
    void SetUp() override {
        if (!norvaso::testing::haveProgram("povray") || !norvaso::testing::skimageImage("astronaut.png"))
            FAIL() << "POV-Ray or python3-skimage missing: scripts/install-deps installs them";
        ASSERT_TRUE(testing::cupMaterialAndMap().asRead) << "the cup could not be made, rendered, mapped and stored";
        installGpuEdgeModelRenderer();
    }
    void TearDown() override { setEdgeModelRendererFactory(nullptr); }

    static testing::CupFrames frames(int first, int last) {
        const std::optional<std::filesystem::path> dir =
            testing::cupWindow(testing::cupMaterialAndMap().cup, first, last);
        return {first, dir ? *dir : std::filesystem::path()};
    }
};

// Started at the cup's true pose in full light, the hybrid tracker follows it while the light
// fails to an eighth and a band of light crosses the picture, and on as the light comes back with
// a board over a part of the cup, every frame where the cup is: the frames as the engine describes
// them for a hybrid map (gradients of the blurred picture). Their model edges fell under the
// threshold made for full light as the light failed: with hundreds of feature points on the
// cup, the tracker lost it at a third of the light (the SDK's engine: frame 20 of the path, found
// again 40 frames later).
TEST_F(CupPath, TheHybridTrackerFollowsTheCupAsItsLightFails) {
    constexpr int kFirst = 10, kLast = 45;
    const testing::CupMaterial& material = testing::cupMaterialAndMap();
    const testing::CupFrames window = frames(kFirst, kLast);
    ASSERT_FALSE(window.dir.empty());
    Map map;
    map.copyDetachedFrom(*material.asRead);
    std::string lost, wrong;
    const testing::MugPathCounts counts = testing::followCupPath(
        material, kFirst, kLast, false,
        [&] { return std::make_unique<HybridTracker>(map, true, 7, nullptr, nullptr); }, false,
        [&](int i) { return testing::cupPathKeyFrame(material, window, i, true); },
        [&](int i, const std::optional<TooN::SE3<float>>& reported) {
            if (!reported) lost += " " + std::to_string(i);
        });
    std::cout << counts.row("hybrid tracker, failing light") << '\n';
    EXPECT_EQ(counts.wrong, 0) << counts.wrongFrames;
    EXPECT_EQ(counts.tracked, counts.frames) << "not reported at" << lost;
}

// The whole path with every object tracker: restarted at the true pose of a frame that shows some
// of the cup after each loss (a relocaliser that never errs), and started once.
TEST_F(CupPath, FullPathTable) {
    const char* full = std::getenv("NORVASO_CUP_FULL_PATH");
    if (full == nullptr || *full == '\0' || *full == '0') GTEST_SKIP() << "NORVASO_CUP_FULL_PATH=1 runs it";
    const testing::CupMaterial& material = testing::cupMaterialAndMap();
    constexpr int kLast = testing::kCupFrames - 1;
    const testing::CupFrames window = frames(0, kLast);
    ASSERT_FALSE(window.dir.empty());
    for (const bool engine : {false, true}) {
        std::map<int, KeyFrame> keyFrames;  // each frame read and described once for the trackers
        const auto key = [&](int i) -> KeyFrame {
            auto found = keyFrames.find(i);
            if (found == keyFrames.end())
                found = keyFrames.emplace(i, testing::cupPathKeyFrame(material, window, i, engine)).first;
            return found->second;
        };
        std::vector<std::pair<std::string, testing::MugPathCounts>> rows;
        for (const bool restart : {true, false}) {
            const std::string how = restart ? ", restarted" : ", started once";
            const auto follow = [&](const std::string& name, bool dropWhenLost,
                                    const std::function<std::unique_ptr<TrackerBase>(Map&)>& make) {
                Map map;
                map.copyDetachedFrom(*material.asRead);
                // Each wrong frame's depth error (the cup's centre, share of its true depth): the
                // faults seen were depth errors, each over a handful of frames.
                std::string depths;
                const auto depthOf = [&](int i, const std::optional<TooN::SE3<float>>& reported) {
                    if (!reported) return;
                    const TooN::SE3<float> truth = testing::cupSequenceFrame(material.cup, i).pose;
                    const auto [share, pixels] = testing::mugPoseError(material.cup, *reported, truth);
                    if (!(share > 0.05f || pixels > 20.0f)) return;
                    const float depth = (truth * material.cup.centre())[2];
                    char text[48];
                    std::snprintf(text, sizeof text, " %d (%+.1f %%)", i,
                                  100.0 * ((*reported * material.cup.centre())[2] - depth) / depth);
                    depths += text;
                };
                norvaso::testing::CapturedFd out(1);  // the template optimisers log every frame
                rows.emplace_back(name + how, testing::followCupPath(material, 0, kLast, restart, [&] {
                    return make(map);
                }, dropWhenLost, key, depthOf));
                rows.back().second.wrongFrames += " | depth:" + depths;
            };
            follow("template", true, [](Map& map) {
                return std::make_unique<TemplateModelTracker>(map, false, 0, nullptr, nullptr);
            });
            follow("joint template-edge", true, [](Map& map) {
                return std::make_unique<JointTemplateEdgeTracker>(map, false, 1, nullptr, nullptr);
            });
            follow("hybrid", false, [](Map& map) {
                return std::make_unique<HybridTracker>(map, true, 7, nullptr, nullptr);
            });
        }
        std::cout << (engine ? "frames as the engine describes them\n" : "frames as the tests describe them\n")
                  << testing::MugPathCounts::header() << '\n';
        for (const auto& [name, counts] : rows) std::cout << counts.row(name) << " wrong:" << counts.wrongFrames << '\n';
    }
    // What the relocaliser makes of each frame of the two returns (the board sliding off, the
    // view turning back): how soon a tracker can start again is bounded by its first find. The
    // image motion during the exposure is the blur the frame carries.
    Localizer localizer(false);
    for (const auto& [from, to] : {std::pair{testing::kCupUncoveringFrom, testing::kCupOrbitFrom - 1},
                                   std::pair{testing::kCupLeavingFrom + 12, kLast}}) {
        for (int i = from; i <= to; ++i) {
            KeyFrame keyFrame = testing::cupPathKeyFrame(material, window, i, false);
            const TooN::SE3<float> truth = testing::cupSequenceFrame(material.cup, i).pose;
            NVRandGen::configure(NVRandGen::SeedFixed);
            const Result3D found = localizer.localize(keyFrame, material.collection, {}, false, std::nullopt);
            std::printf("relocalising frame %d (%.0f %% of the cup in view, blur %.0f px): ", i,
                        100.0 * testing::cupShown(material.cup, i), testing::cupSequenceFrame(material.cup, i).blurX);
            if (found.found) {
                const auto [share, pixels] = testing::mugPoseError(material.cup, found.pose, truth);
                std::printf("found, %.1f %% and %.0f px off\n", 100.0 * share, pixels);
            } else {
                std::printf("not found (%d matches)\n", found.matchCount);
            }
        }
    }
}

}  // namespace
}  // namespace ostrel
