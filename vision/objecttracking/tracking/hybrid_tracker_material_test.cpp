// The hybrid tracker end to end on rendered material: assimp-testmodels' box with a photograph on
// each face, standing on a floor of printed text, rendered by POV-Ray along a known camera path
// (testdata/objecttracking/render_sequence.py): smooth, then fast with blur, tilted and far, close,
// partly and then wholly hidden by a board, and finally panned out of view. The object map is
// made from other views of the same scene with their true poses (ORB features on the box, the
// edge model from box.obj's creases), written with the collection writer and read back. A stand-
// in for the engine relocalises (the relocaliser's result starts a tracker of type 3) and drives
// the tracker with the edge renderer on the GPU layer, from the frame that was relocalised on.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "vision/base/free_image_for_the_run.h"
#include "vision/objecttracking/gpu/gpu_edge_model_renderer.h"
#include "vision/objecttracking/tracking/hybrid_sequence_testing.h"
#include "vision/objecttracking/tracking/hybrid_tracker.h"
#include "vision/slam/init_result.h"
#include "vision/slam/localization/localizer.h"

namespace ostrel {
namespace {

class HybridTrackerMaterial : public ::testing::Test {
protected:
    static const testing::SequenceMaterial* material() { return &testing::sequenceMaterialAndMap(); }

    void SetUp() override {
        if (!norvaso::testing::haveProgram("povray") || !norvaso::testing::skimageImage("astronaut.png"))
            GTEST_SKIP() << "POV-Ray or python3-skimage missing";
        ASSERT_TRUE(material()->collection) << "the sequence could not be rendered, mapped and stored";
        installGpuEdgeModelRenderer();
    }
    void TearDown() override { setEdgeModelRendererFactory(nullptr); }

    static KeyFrame frame(int i) { return testing::sequenceKeyFrame(testing::sequenceFile(material()->frames, i)); }
    static Map& objectMap() { return (*material()->collection)[0]; }

    // A tracker as the engine makes one: built, set up and started on the relocaliser's result.
    static std::unique_ptr<HybridTracker> startTracker(KeyFrame& keyFrame, int type, const TooN::SE3<float>& pose) {
        auto tracker = std::make_unique<HybridTracker>(objectMap(), true, 7, nullptr, nullptr);
        tracker->init(640, 480, testing::sequenceMetadata());
        InitResult result;
        result.type = type;
        result.pose = pose;
        result.keyFrame = std::make_shared<KeyFrame>(keyFrame);
        tracker->initTracking(result);
        return tracker;
    }

    static TooN::SE3<float> reportedPose(const TargetState& state) {
        TooN::Matrix<3, 3, float> R;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) R(r, c) = state.targetMatrix[static_cast<std::size_t>(4 * c + r)];
        return TooN::SE3<float>(TooN::SO3<float>(R),
                                testing::sequenceVector(state.targetMatrix[12], state.targetMatrix[13], state.targetMatrix[14]));
    }
};

TEST_F(HybridTrackerMaterial, FollowsTheBoxThroughTheSequenceAndReportsItsLosses) {
    Localizer localizer(false);
    std::unique_ptr<HybridTracker> tracker;
    int tracked = 0, relocalised = 0, visible = 0;
    std::vector<int> starts, losses;
    float worst = 0.0f;
    for (int i = 0; i < testing::kSequenceFrames; ++i) {
        SCOPED_TRACE(i);
        KeyFrame keyFrame = frame(i);
        const TooN::SE3<float> truth = testing::sequenceFrame(i).pose;
        const bool hidden = i >= testing::kHiddenFrom && i < testing::kPanFrom;
        // Out of view once the box's centre has left the picture by more than its half-size.
        const testing::SequenceVec3 centre = truth.get_translation();
        const bool outOfView = std::fabs(centre[0] / centre[2]) > std::tan(std::numbers::pi_v<float> / 6.0f) + 0.6f / centre[2];
        if (!hidden && !outOfView) ++visible;
        if (tracker == nullptr) {
            // The engine's relocalisation: a tracker of type 3 on what it finds.
            NVRandGen::configure(NVRandGen::SeedFixed);
            const Result3D found = localizer.localize(keyFrame, material()->collection, {}, false, std::nullopt);
            if (!found.found) continue;
            EXPECT_LT(testing::sequencePoseError(found.pose, truth), 0.05f) << "the relocaliser's start";
            // The tracker starts on the frame it was found in.
            tracker = startTracker(keyFrame, 3, found.pose);
            starts.push_back(i);
            ++relocalised;
        }
        tracker->prepareForNextFrame(Layer<unsigned char>());
        const bool active = tracker->run(keyFrame);
        const TargetState& state = tracker->getTargetState();
        if (state.isTracked) {
            ++tracked;
            const float error = testing::sequencePoseError(reportedPose(state), truth);
            worst = std::max(worst, error);
            EXPECT_LT(error, 0.01f) << "a tracked pose must be right";
            EXPECT_FALSE(hidden) << "reported while hidden";
            EXPECT_FALSE(outOfView) << "reported out of view";
        }
        if (!active) {
            EXPECT_FALSE(state.isTracked);
            losses.push_back(i);
            tracker.reset();
        }
    }
    std::string startList, lossList;
    for (const int s : starts) startList += " " + std::to_string(s);
    for (const int l : losses) lossList += " " + std::to_string(l);
    std::cout << "hybrid tracker: " << tracked << " of " << visible << " visible frames tracked, worst error "
              << worst * 100.0f << " % of the size; started at" << startList << ", lost at" << lossList << std::endl;
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.front(), 0) << "the first frame relocalises";
    // The board hides the box: the tracker of type 3 ends at the first hidden frame at the latest.
    EXPECT_TRUE(std::any_of(losses.begin(), losses.end(), [](int l) { return l >= testing::kPartlyHiddenFrom && l <= testing::kHiddenFrom; }))
        << lossList;
    // Leaving the view ends the last tracker.
    EXPECT_TRUE(!losses.empty() && losses.back() >= testing::kPanFrom) << lossList;
    EXPECT_GE(tracked, visible * 9 / 10);
    EXPECT_LE(relocalised, 6);
}

TEST_F(HybridTrackerMaterial, AnAlignmentStartIsReportedAfterVerificationAndRestartsAtItsStartPose) {
    const TooN::SE3<float> start = testing::sequenceFrame(0).pose;
    KeyFrame first = frame(0);
    std::unique_ptr<HybridTracker> tracker = startTracker(first, 4, start);
    const auto follow = [&](int from, int to, int reportedFrom) {
        for (int i = from; i < to; ++i) {
            SCOPED_TRACE(i);
            KeyFrame keyFrame = frame(i);
            tracker->prepareForNextFrame(Layer<unsigned char>());
            ASSERT_TRUE(tracker->run(keyFrame)) << "an external start stays active";
            const TargetState& state = tracker->getTargetState();
            EXPECT_EQ(state.isTracked, i - from >= reportedFrom);
            if (state.isTracked) {
                EXPECT_LT(testing::sequencePoseError(reportedPose(state), testing::sequenceFrame(i).pose), 0.01f);
            }
        }
    };
    // Five frames verified, then reported.
    follow(0, 12, HybridTracker::kVerificationFrames);
    // Hidden: lost, still active, and the next frame is looked for at the start pose.
    KeyFrame hidden = frame(testing::kHiddenFrom + 1);
    tracker->prepareForNextFrame(Layer<unsigned char>());
    EXPECT_TRUE(tracker->run(hidden));
    EXPECT_FALSE(tracker->getTargetState().isTracked);
    tracker->prepareForNextFrame(Layer<unsigned char>());
    EXPECT_LT(TooN::norm((tracker->predictedPose * start.inverse()).ln()), 1e-6f);
    // Back at the start: verified again before it is reported.
    KeyFrame again = frame(0);
    EXPECT_TRUE(tracker->run(again));
    EXPECT_FALSE(tracker->getTargetState().isTracked);
    follow(1, 10, HybridTracker::kVerificationFrames - 1);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {
TEST_F(HybridTrackerMaterial, Debug) {
    const int from = std::atoi(std::getenv("HYB_FROM")), to = std::atoi(std::getenv("HYB_TO"));
    KeyFrame first = frame(from);
    TooN::SE3<float> startPose = testing::sequenceFrame(from).pose;
    int begin = from;
    if (std::getenv("HYB_RELOC")) {
        Localizer localizer(false);
        NVRandGen::configure(NVRandGen::SeedFixed);
        const Result3D found = localizer.localize(first, material()->collection, {}, false, std::nullopt);
        std::printf("reloc found %d err %.4f\n", found.found, testing::sequencePoseError(found.pose, startPose));
        startPose = found.pose;
        begin = from + 1;
    }
    std::unique_ptr<HybridTracker> tracker = startTracker(first, 3, startPose);
    for (int i = begin; i < to; ++i) {
        KeyFrame keyFrame = frame(i);
        tracker->prepareForNextFrame(Layer<unsigned char>());
        const bool active = tracker->run(keyFrame);
        int ff = 0, fi = 0, ei = 0;
        for (auto& p : tracker->frameFeaturePoints) { ff += p->found; fi += p->isInlier; }
        for (auto& p : tracker->frameEdgePoints) ei += p->isInlier;
        const TooN::SE3<float> tp = testing::sequenceFrame(i).pose;
        double px = 0;
        for (int c = 0; c < 8; ++c) {
            const auto corner = testing::sequenceVector((c & 1) ? 0.5f : -0.5f, (c & 2) ? 0.5f : -0.5f, (c & 4) ? 0.5f : -0.5f);
            const auto a = tracker->currentPose * corner, b = tp * corner;
            px = std::max<double>(px, 554.0 * std::hypot(a[0] / a[2] - b[0] / b[2], a[1] / a[2] - b[1] / b[2]));
        }
        std::printf("px %.2f dz %.4f dt %.4f | ", px, tracker->currentPose.get_translation()[2] - tp.get_translation()[2],
                    TooN::norm(tracker->currentPose.get_translation() - tp.get_translation()));
        std::printf("%3d act %d trk %d err %.4f feat %zu found %d inl %d edges %zu inl %d cost %.3f avg %.3f L %.2f klt %d %d match %d %d it %d\n",
                    i, active, tracker->getTargetState().isTracked,
                    testing::sequencePoseError(tracker->currentPose, testing::sequenceFrame(i).pose),
                    tracker->frameFeaturePoints.size(), ff, fi, tracker->frameEdgePoints.size(), ei, tracker->finalCost,
                    tracker->averageInlierCost, tracker->sigmaLimit, tracker->kltCounts[0], tracker->kltCounts[1],
                    tracker->matchCounts[0], tracker->matchCounts[1], tracker->totalIterations);
        if (!active) break;
    }
}
}  // namespace
}  // namespace ostrel
