// The hybrid tracker end to end on its second rendered model: assimp-testmodels' textured spider
// on a floor of printed text along a camera path that turns smoothly, swings fast, hides the
// spider partly behind a board and turns away from it (render_model_on_floor.py). Its map
// places the features of a few views with their true poses on the mesh by casting their rays;
// the edge model is the mesh's creases. A stand-in for the engine starts a tracker of type 3 at
// the true pose of a frame and drives it with the edge renderer on the GPU layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vision/objecttracking/gpu/gpu_edge_model_renderer.h"
#include "vision/objecttracking/tracking/hybrid_spider_sequence_testing.h"
#include "vision/objecttracking/tracking/hybrid_tracker.h"
#include "vision/slam/init_result.h"

namespace ostrel {
namespace {

using testing::sequenceVector;

TEST(SpiderMapRays, CrossATriangleWhereTheFormulaSaysAndMissItOtherwise) {
    // The triangle (0,0,2), (2,0,2), (0,2,2) in the plane z = 2.
    const auto a = sequenceVector(0, 0, 2), b = sequenceVector(2, 0, 2), c = sequenceVector(0, 2, 2);
    struct Case {
        const char* what;
        testing::SequenceVec3 origin, direction;
        std::optional<float> distance;
    };
    const Case cases[] = {
        {"inside, along z", sequenceVector(0.5f, 0.5f, 0), sequenceVector(0, 0, 1), 2.0f},
        {"inside, slanted, half-length direction", sequenceVector(0, 0, 0), sequenceVector(0.25f, 0.25f, 0.5f), 4.0f},
        {"from behind the face", sequenceVector(0.5f, 0.5f, 5), sequenceVector(0, 0, -1), 3.0f},
        {"past the long edge", sequenceVector(1.2f, 1.2f, 0), sequenceVector(0, 0, 1), std::nullopt},
        {"beside a corner", sequenceVector(-0.1f, 0.5f, 0), sequenceVector(0, 0, 1), std::nullopt},
        {"parallel to the face", sequenceVector(0.5f, 0.5f, 2), sequenceVector(1, 0, 0), std::nullopt},
        {"face behind the origin", sequenceVector(0.5f, 0.5f, 3), sequenceVector(0, 0, 1), std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::optional<float> t = testing::rayTriangleDistance(k.origin, k.direction, a, b, c);
        ASSERT_EQ(t.has_value(), k.distance.has_value());
        if (t) {
            EXPECT_NEAR(*t, *k.distance, 1e-6f);
        }
    }
    // A mesh of that face and a square (two triangles of one face) nearer the origin: the ray
    // through both meets the nearer one.
    Mesh mesh;
    for (const auto& p : {a, b, c, sequenceVector(0, 0, 1), sequenceVector(1, 0, 1), sequenceVector(1, 1, 1),
                          sequenceVector(0, 1, 1)}) {
        Vertex v;
        v.position = p;
        mesh.vertices.push_back(v);
    }
    Polygon triangle, square;
    triangle.vertexIndices = {0, 1, 2};
    square.vertexIndices = {3, 4, 5, 6};
    mesh.faces = {triangle, square};
    const std::optional<float> both = testing::rayMeshDistance(mesh, sequenceVector(0.8f, 0.1f, 0), sequenceVector(0, 0, 1));
    ASSERT_TRUE(both);
    EXPECT_NEAR(*both, 1.0f, 1e-6f);
    const std::optional<float> far = testing::rayMeshDistance(mesh, sequenceVector(1.5f, 0.2f, 0), sequenceVector(0, 0, 1));
    ASSERT_TRUE(far);
    EXPECT_NEAR(*far, 2.0f, 1e-6f);
}

class HybridTrackerSpiderMaterial : public ::testing::Test {
protected:
    void SetUp() override {
        if (!norvaso::testing::haveProgram("povray") || !norvaso::testing::skimageImage("text.png"))
            FAIL() << "POV-Ray or python3-skimage missing: scripts/install-deps installs them";
        ASSERT_TRUE(testing::spiderMaterialAndMap().collection) << "the spider could not be rendered, mapped and stored";
        installGpuEdgeModelRenderer();
    }
    void TearDown() override { setEdgeModelRendererFactory(nullptr); }

    static KeyFrame frame(int i) {
        return testing::sequenceKeyFrame(testing::sequenceFile(testing::spiderMaterialAndMap().frames, i));
    }

    static TooN::SE3<float> reportedPose(const TargetState& state) {
        TooN::Matrix<3, 3, float> R;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) R(r, c) = state.targetMatrix[static_cast<std::size_t>(4 * c + r)];
        return TooN::SE3<float>(TooN::SO3<float>(R),
                                sequenceVector(state.targetMatrix[12], state.targetMatrix[13], state.targetMatrix[14]));
    }
};

// The engine's way through the sequence, with the truth standing in for the relocaliser: a
// tracker of type 3 started at the true pose on any frame that shows some of the spider, followed
// until it gives up, started again on the next such frame.
// The smooth turn: the spider's dark texture gives few ORB features among the frame's 512, most
// of which lie on the printed floor: 52 of the 802 map points selected are inliers at frame 0, 86
// of 500 at frame 1, less than the fifth of the selection a textured object shows. Its edges fit
// (178 and 174 of 186 edge points are inliers), and edges that fit that well carry the pose: the
// tracker follows the whole turn from its one start, every frame within 0.6 % of the size.
// The fast swing (up to 24 pixels of image motion per frame, blurred over 6 to 12): the motion
// model's prediction misses by up to 20 pixels when the swing speeds up, slows down or turns
// back; the pose found stays within 3.2 % of the size (most frames within 1 %, the features'
// median image residual within 2 pixels), and two turning frames are lost (43: the pose found
// was 10 % off, and only half the edges fitted; 45, on the second frame after a start: 4 % off,
// with few feature inliers and 81 % of its edges fitting, short of the 85 % that lets edges
// carry a pose: with 80 % it would be reported).
// The board: the tracker finds only 4 to 18 feature inliers behind it (at right poses), but 85
// to 89 % of the edges fit, which carries the pose; it follows the spider behind the board
// within 1 %.
// Leaving: the view turns away faster and faster (up to 45 pixels per frame, blurred over 22);
// at 22 pixels per frame, with the spider still in full view, the pose (0.8 % off) fits 80 % of
// its edges and 59 of the 74 points found: tracked. The next frame, 2.4 % off, fits 69 % of its
// edges and is lost; started again on each later frame, on the blurred, partly shown spider, the
// tracker gives up at once.
// No frame reports a pose more than 3.2 % off, and none while nothing of the spider shows.
TEST_F(HybridTrackerSpiderMaterial, FollowsTheSpiderAlongItsPathAndReportsItsLosses) {
    // On a copy of the map as read: the trackers' mappers add to the map they run on.
    Map map;
    map.copyDetachedFrom(*testing::spiderMaterialAndMap().asRead);
    ASSERT_GT(map.points.size(), 50u) << "the views' features should lie on the spider";
    std::unique_ptr<HybridTracker> tracker;
    int whole = 0, trackedWhole = 0, withinOnePercent = 0, turnWithinOnePercent = 0, trackedPartly = 0;
    float worst = 0.0f, worstPartly = 0.0f;
    std::vector<int> starts, losses;
    for (int i = 0; i < testing::kSpiderFrames; ++i) {
        SCOPED_TRACE(i);
        KeyFrame keyFrame = frame(i);
        const TooN::SE3<float> truth = testing::spiderFrame(i);
        const testing::SpiderVisibility visible = testing::spiderVisibility(i);
        whole += visible == testing::SpiderVisibility::Whole ? 1 : 0;
        if (tracker == nullptr && visible != testing::SpiderVisibility::None) {
            tracker = std::make_unique<HybridTracker>(map, true, 7, nullptr, nullptr);
            tracker->init(640, 480, testing::sequenceMetadata());
            InitResult result;
            result.type = 3;
            result.pose = truth;
            result.keyFrame = std::make_shared<KeyFrame>(keyFrame);
            tracker->initTracking(result);
            starts.push_back(i);
        }
        if (tracker == nullptr) continue;
        tracker->prepareForNextFrame(Layer<unsigned char>());
        const bool active = tracker->run(keyFrame);
        const TargetState& state = tracker->getTargetState();
        if (state.isTracked) {
            EXPECT_NE(visible, testing::SpiderVisibility::None) << "reported where nothing of the spider shows";
            const float error = testing::spiderPoseError(reportedPose(state), truth);
            if (visible == testing::SpiderVisibility::Whole) {
                ++trackedWhole;
                withinOnePercent += error < 0.01f ? 1 : 0;
                turnWithinOnePercent += error < 0.01f && i < testing::kSpiderFastFrom ? 1 : 0;
                worst = std::max(worst, error);
                EXPECT_LT(error, 0.04f) << "a tracked pose must be right";
            } else {
                ++trackedPartly;
                worstPartly = std::max(worstPartly, error);
                EXPECT_LT(error, 0.02f) << "a pose tracked on a partly hidden spider must be right";
            }
        }
        if (!active) {
            EXPECT_FALSE(state.isTracked);
            losses.push_back(i);
            tracker.reset();
        }
    }
    const auto list = [](const std::vector<int>& frames) {
        std::string text;
        for (const int f : frames) text += " " + std::to_string(f);
        return text;
    };
    std::cout << "hybrid tracker, spider: " << map.points.size() << " map points; " << trackedWhole << " of " << whole
              << " wholly visible frames tracked, " << withinOnePercent << " within 1 % of the size (" << turnWithinOnePercent
              << " of the turn's " << testing::kSpiderFastFrom << "), worst error " << worst * 100.0f << " %; "
              << trackedPartly << " partly visible frames tracked, worst error " << worstPartly * 100.0f
              << " %; started at" << list(starts) << ", lost at" << list(losses) << std::endl;
    // The poses are the same in every run and build; the bounds leave a frame or two for another
    // renderer or compiler.
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.front(), 0);
    ASSERT_GE(starts.size(), 2u);
    EXPECT_EQ(starts[1], 44) << "the smooth turn and the fast swing up to its turning frame are followed from one start";
    // A frame of slack for another renderer or compiler.
    EXPECT_GE(turnWithinOnePercent, testing::kSpiderFastFrom - 1);
    // 51 of the 53 wholly visible frames tracked, 44 within 1 %.
    EXPECT_GE(trackedWhole, 49);
    EXPECT_GE(withinOnePercent, 42);
    // The board covers 42 % of the view from frame 48 to 55: the tracker started at 46 follows
    // the spider behind it (every such frame within 1 %) and on into the leaving turn.
    EXPECT_GE(trackedPartly, testing::kSpiderSettledFrom - testing::kSpiderPartlyHiddenFrom - 1);
    EXPECT_TRUE(std::none_of(losses.begin(), losses.end(), [](int f) {
        return f >= testing::kSpiderPartlyHiddenFrom && f <= testing::kSpiderLeavingFrom;
    }));
    // Leaving: the last tracker ends before the spider has gone (it is lost at frame 61, 2.4 %
    // off, when the view turns 30 pixels per frame and only 69 % of the edges fit).
    const auto leavingLoss =
        std::find_if(losses.begin(), losses.end(), [](int f) { return f >= testing::kSpiderLeavingFrom; });
    ASSERT_NE(leavingLoss, losses.end());
    EXPECT_GE(*leavingLoss, testing::kSpiderLeavingFrom + 1) << "the turn's first, slow frames are followed";
    EXPECT_EQ(testing::spiderVisibility(testing::kSpiderFrames - 1), testing::SpiderVisibility::None);
    EXPECT_EQ(tracker, nullptr) << "the spider has left the view";
}

// A frame taken from a map view's own pose: the view's features are found where the map put
// them, to the last bit, and the robust scale estimated from their residuals is next to nothing.
// The edges, placed on the image to a pixel at best, must still count: the tracker keeps the pose
// with its edge inliers instead of losing the object on the most accurate frame it can see.
TEST_F(HybridTrackerSpiderMaterial, KeepsTheEdgesOfAFrameAtAMapViewsOwnPose) {
    const std::vector<TooN::SE3<float>> views = testing::spiderMapViews();
    for (const std::size_t v : {std::size_t{2}, std::size_t{9}}) {
        SCOPED_TRACE(v);
        Map map;
        map.copyDetachedFrom(*testing::spiderMaterialAndMap().asRead);
        HybridTracker tracker(map, true, 8, nullptr, nullptr);
        tracker.init(640, 480, testing::sequenceMetadata());
        KeyFrame keyFrame = testing::sequenceKeyFrame(
            testing::sequenceFile(testing::spiderMaterialAndMap().frames, testing::kSpiderFrames + static_cast<int>(v)));
        InitResult result;
        result.type = 3;
        result.pose = views[v];
        result.keyFrame = std::make_shared<KeyFrame>(keyFrame);
        tracker.initTracking(result);
        tracker.prepareForNextFrame(Layer<unsigned char>());
        EXPECT_TRUE(tracker.run(keyFrame));
        ASSERT_TRUE(tracker.getTargetState().isTracked);
        EXPECT_LT(testing::spiderPoseError(reportedPose(tracker.getTargetState()), views[v]), 0.01f);
        const std::size_t edgeInliers = static_cast<std::size_t>(std::count_if(
            tracker.frameEdgePoints.begin(), tracker.frameEdgePoints.end(), [](const auto& p) { return p->isInlier; }));
        EXPECT_GT(edgeInliers, tracker.frameEdgePoints.size() / 2);
        std::cout << "map view " << v << ": sigma limit " << tracker.sigmaLimit << ", " << edgeInliers << " of "
                  << tracker.frameEdgePoints.size() << " edge points inliers" << std::endl;
    }
}

}  // namespace
}  // namespace ostrel
