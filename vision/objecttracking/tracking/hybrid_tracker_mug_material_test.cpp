// The hybrid tracker on a mug of our own making (make_textured_mug.py): a photograph printed
// around a round body, a plain lid and a plain handle, on the printed floor
// (render_model_on_floor.py). The light dims and moves while the view turns around the mug; then
// a board slides over it until it is hidden and slides back. A stand-in for the engine starts a
// tracker of type 3 at the true pose of a frame that shows some of the mug, and drives it with
// the edge renderer on the GPU layer until it gives up; two trackers of the mug's map run on two
// threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vision/objecttracking/gpu/gpu_edge_model_renderer.h"
#include "vision/objecttracking/tracking/hybrid_mug_sequence_testing.h"
#include "vision/objecttracking/tracking/hybrid_tracker.h"
#include "vision/slam/init_result.h"

namespace ostrel {
namespace {

using testing::MugVisibility;

class HybridTrackerMugMaterial : public ::testing::Test {
protected:
    void SetUp() override {
        if (!norvaso::testing::haveProgram("povray") || !norvaso::testing::skimageImage("coffee.png"))
            FAIL() << "POV-Ray or python3-skimage missing: scripts/install-deps installs them";
        ASSERT_TRUE(testing::mugMaterialAndMap().asRead) << "the mug could not be made, rendered, mapped and stored";
        installGpuEdgeModelRenderer();
    }
    void TearDown() override { setEdgeModelRendererFactory(nullptr); }

    static TooN::SE3<float> reportedPose(const TargetState& state) {
        TooN::Matrix<3, 3, float> R;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) R(r, c) = state.targetMatrix[static_cast<std::size_t>(4 * c + r)];
        return TooN::SE3<float>(TooN::SO3<float>(R), testing::sequenceVector(state.targetMatrix[12], state.targetMatrix[13],
                                                                             state.targetMatrix[14]));
    }
};

// From frame kDimFrom of the turn the light dims step by step to an eighth while a band of light
// crosses the picture, with sensor noise; the board stage is seen in full light.
constexpr int kDimFrom = 6;

float lightLevel(int i) {
    if (i < kDimFrom || i >= testing::kMugBoardFrom) return 1.0f;
    return std::max(0.12f, 1.0f - 0.05f * static_cast<float>(i - kDimFrom + 1));
}

// Every frame the tracker reports tracked is right (within 5 % of the mug's size and 20 pixels
// where it shows), and none is reported while nothing of the mug shows; the mug in full view is
// followed in most frames, within 1 % while the light is good.
TEST_F(HybridTrackerMugMaterial, FramesReportedTrackedInFailingLightAndBehindTheBoardAreRight) {
    const testing::MugMaterial& material = testing::mugMaterialAndMap();
    Map map;
    map.copyDetachedFrom(*material.asRead);
    ASSERT_GT(map.points.size(), 50u) << "the views' features should lie on the mug";
    std::unique_ptr<HybridTracker> tracker;
    int whole = 0, tracked = 0, withinOnePercent = 0, withinTenPixels = 0, wrong = 0, hidden = 0;
    int trackedWhole = 0, goodLightWithinOnePercent = 0;
    float worst = 0.0f, worstPixels = 0.0f;
    std::string starts, losses;
    for (int i = 0; i < testing::kMugFrames; ++i) {
        SCOPED_TRACE(i);
        const float level = lightLevel(i);
        KeyFrame keyFrame = testing::dimmedKeyFrame(
            testing::sequenceFile(material.frames, i), level,
            1.2f - 1.4f * static_cast<float>(i) / static_cast<float>(testing::kMugBoardFrom), static_cast<std::uint32_t>(i));
        const TooN::SE3<float> truth = testing::mugSequenceFrame(material.mug, i).pose;
        const MugVisibility visible = testing::mugVisibility(material.mug, i);
        whole += visible == MugVisibility::Whole ? 1 : 0;
        if (tracker == nullptr && visible != MugVisibility::None) {
            tracker = std::make_unique<HybridTracker>(map, true, 7, nullptr, nullptr);
            tracker->init(640, 480, testing::sequenceMetadata());
            InitResult result;
            result.type = 3;
            result.pose = truth;
            result.keyFrame = std::make_shared<KeyFrame>(keyFrame);
            tracker->initTracking(result);
            starts += " " + std::to_string(i);
        }
        if (tracker == nullptr) continue;
        tracker->prepareForNextFrame(Layer<unsigned char>());
        const bool active = tracker->run(keyFrame);
        const TargetState& state = tracker->getTargetState();
        if (state.isTracked) {
            ++tracked;
            const auto [error, pixels] = testing::mugPoseError(material.mug, reportedPose(state), truth);
            worst = std::max(worst, error);
            worstPixels = std::max(worstPixels, pixels);
            withinOnePercent += error < 0.01f ? 1 : 0;
            withinTenPixels += pixels < 10.0f ? 1 : 0;
            trackedWhole += visible == MugVisibility::Whole ? 1 : 0;
            goodLightWithinOnePercent += error < 0.01f && level >= 0.5f && visible == MugVisibility::Whole ? 1 : 0;
            const bool right = error <= 0.05f && pixels <= 20.0f;
            wrong += right ? 0 : 1;
            hidden += visible == MugVisibility::None ? 1 : 0;
            EXPECT_TRUE(right) << "reported tracked " << error * 100.0f << " % and " << pixels << " px off at light "
                               << level;
            EXPECT_NE(visible, MugVisibility::None) << "reported where nothing of the mug shows";
        }
        if (!active) {
            EXPECT_FALSE(state.isTracked);
            losses += " " + std::to_string(i);
            tracker.reset();
        }
    }
    std::cout << "hybrid tracker, mug: " << map.points.size() << " map points; " << tracked << " frames tracked ("
              << trackedWhole << " of " << whole << " in full view), " << withinOnePercent << " within 1 %, "
              << withinTenPixels << " within 10 px, " << wrong << " more than 5 % or 20 px off, " << hidden
              << " while hidden; worst " << worst * 100.0f << " %, " << worstPixels << " px; started at" << starts
              << ", lost at" << losses << std::endl;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(hidden, 0);
    EXPECT_GE(trackedWhole, whole / 2);
    // While the light is still at half or more, the mug in full view is followed within 1 %.
    EXPECT_GE(goodLightWithinOnePercent, kDimFrom + 4);
}

// Two trackers of one map, each driven on a thread of its own, on the same key frames (each frame
// read and described once, as a start hands both the frame it was found on): both follow the mug
// from their first frame, and a tracker whose run gives up is not run again, as the engine drops
// it. Each draws its model edges on a context it owns (sharing the map's edge model, each pass
// failed on the context the other thread held and both lost the object at once, saying
// nothing). Each matched the frame's features marking them used, so the one that came second to
// a frame found the features it needed taken: one of the two, or both when they matched at once,
// lost the mug on its first frame and stopped.
TEST_F(HybridTrackerMugMaterial, TwoTrackersOfOneMapOnTwoThreadsBothFollowTheMug) {
    const testing::MugMaterial& material = testing::mugMaterialAndMap();
    Map map;
    map.copyDetachedFrom(*material.asRead);
    constexpr int kFrames = HybridTracker::kVerificationFrames + 2;
    std::vector<KeyFrame> frames;
    for (int i = 0; i < kFrames; ++i)
        frames.push_back(testing::dimmedKeyFrame(testing::sequenceFile(material.frames, i), lightLevel(i),
                                                 1.2f - 1.4f * static_cast<float>(i) /
                                                            static_cast<float>(testing::kMugBoardFrom),
                                                 static_cast<std::uint32_t>(i)));
    std::array<std::unique_ptr<HybridTracker>, 2> trackers;
    for (std::size_t t = 0; t < trackers.size(); ++t) {
        trackers[t] = std::make_unique<HybridTracker>(map, true, 7 + static_cast<int>(t), nullptr, nullptr);
        trackers[t]->init(640, 480, testing::sequenceMetadata());
        InitResult result;
        result.type = 3;
        result.pose = testing::mugSequenceFrame(material.mug, 0).pose;
        result.keyFrame = std::make_shared<KeyFrame>(frames[0]);
        trackers[t]->initTracking(result);
        EXPECT_TRUE(trackers[t]->gpuStatus().success);
    }
    std::array<std::vector<float>, 2> errors;
    const auto follow = [&](std::size_t t) {
        for (int i = 0; i < kFrames; ++i) {
            trackers[t]->prepareForNextFrame(Layer<unsigned char>());
            const bool active = trackers[t]->run(frames[static_cast<std::size_t>(i)]);
            const TargetState& state = trackers[t]->getTargetState();
            errors[t].push_back(state.isTracked ? testing::mugPoseError(material.mug, reportedPose(state),
                                                                        testing::mugSequenceFrame(material.mug, i).pose)
                                                      .first
                                                : std::numeric_limits<float>::infinity());
            if (!active) return;
        }
    };
    std::thread second(follow, 1);
    follow(0);
    second.join();
    for (std::size_t t = 0; t < trackers.size(); ++t) {
        ASSERT_EQ(errors[t].size(), static_cast<std::size_t>(kFrames)) << "tracker " << t << " gave up";
        for (std::size_t i = 0; i < errors[t].size(); ++i)
            EXPECT_LT(errors[t][i], 0.01f) << "tracker " << t << ", frame " << i;
    }
}

}  // namespace
}  // namespace ostrel
