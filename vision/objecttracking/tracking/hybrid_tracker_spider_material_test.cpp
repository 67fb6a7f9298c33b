// The hybrid tracker end to end on its second rendered model: assimp-testmodels' textured spider
// on a floor of printed text along a smooth camera path (render_model_on_floor.py). Its map
// places the features of a few views with their true poses on the mesh by casting their rays;
// the edge model is the mesh's creases. A stand-in for the engine starts a tracker of type 3 at
// the true pose of the first frame and drives it with the edge renderer on the GPU layer.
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
            GTEST_SKIP() << "POV-Ray or python3-skimage missing";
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
// tracker of type 3 started at the true pose, followed until it gives up, started again on the
// next frame. The spider's dark texture gives few ORB features among the frame's 512, most of
// which lie on the printed floor: 52 of the 802 map points selected are inliers at frame 0, 86 of
// 500 at frame 1, less than the fifth of the selection a textured object shows. Its edges fit
// (178 and 174 of 186 edge points are inliers), and edges that fit that well carry the pose: the
// tracker follows the whole turn from its one start, every frame within 0.6 % of the size.
TEST_F(HybridTrackerSpiderMaterial, FollowsTheSpiderAlongItsSmoothTurn) {
    // On a copy of the map as read: the trackers' mappers add to the map they run on.
    Map map;
    map.copyDetachedFrom(*testing::spiderMaterialAndMap().asRead);
    ASSERT_GT(map.points.size(), 50u) << "the views' features should lie on the spider";
    std::unique_ptr<HybridTracker> tracker;
    int tracked = 0, withinOnePercent = 0;
    float worst = 0.0f;
    std::string starts, losses;
    for (int i = 0; i < testing::kSpiderFrames; ++i) {
        SCOPED_TRACE(i);
        KeyFrame keyFrame = frame(i);
        const TooN::SE3<float> truth = testing::spiderFrame(i);
        if (tracker == nullptr) {
            tracker = std::make_unique<HybridTracker>(map, true, 7, nullptr, nullptr);
            tracker->init(640, 480, testing::sequenceMetadata());
            InitResult result;
            result.type = 3;
            result.pose = truth;
            result.keyFrame = std::make_shared<KeyFrame>(keyFrame);
            tracker->initTracking(result);
            starts += " " + std::to_string(i);
        }
        tracker->prepareForNextFrame(Layer<unsigned char>());
        const bool active = tracker->run(keyFrame);
        const TargetState& state = tracker->getTargetState();
        if (state.isTracked) {
            const float error = testing::spiderPoseError(reportedPose(state), truth);
            ++tracked;
            withinOnePercent += error < 0.01f ? 1 : 0;
            worst = std::max(worst, error);
            EXPECT_LT(error, 0.03f) << "a tracked pose must be right";
        }
        if (!active) {
            EXPECT_FALSE(state.isTracked);
            losses += " " + std::to_string(i);
            tracker.reset();
        }
    }
    std::cout << "hybrid tracker, spider: " << map.points.size() << " map points; " << tracked << " of "
              << testing::kSpiderFrames << " frames tracked, " << withinOnePercent
              << " within 1 % of the size; worst error " << worst * 100.0f << " %; started at" << starts
              << ", lost at" << losses << std::endl;
    EXPECT_EQ(starts, " 0") << "the spider is never lost";
    EXPECT_EQ(tracked, testing::kSpiderFrames);
    // A frame of slack for another renderer or compiler.
    EXPECT_GE(withinOnePercent, testing::kSpiderFrames - 1);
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
