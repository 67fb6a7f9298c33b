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
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "vision/base/free_image_for_the_run.h"
#include "vision/objecttracking/gpu/gpu_edge_model_renderer.h"
#include "vision/objecttracking/tracking/hybrid_sequence_testing.h"
#include "vision/objecttracking/tracking/hybrid_tracker.h"
#include "vision/slam/init_result.h"
#include "vision/slam/localization/localizer.h"

namespace ostrel {
namespace {

// How much of the box the frame shows: all of it, part of it, or nothing (hidden by the board
// or out of the picture). A frame that shows the whole box is held to 1 % of its size; one that
// shows part of it (the pan out of the view) only to a looser bound: the edges and points of the
// part outside the picture are missing, and what is left fixes the distance less well (up to
// 2.2 % off while the box leaves the view).
enum class SequenceView { Whole, Part, None };

SequenceView sequenceView(int i) {
    if (i >= testing::kHiddenFrom && i < testing::kPanFrom) return SequenceView::None;
    const TooN::SE3<float> pose = testing::sequenceFrame(i).pose;
    const CameraModel_<float> camera = testing::sequenceCamera();
    float low = std::numeric_limits<float>::max(), high = -low;
    for (int c = 0; c < 8; ++c) {
        const testing::SequenceVec3 p =
            pose * testing::sequenceVector((c & 1) ? 0.5f : -0.5f, (c & 2) ? 0.5f : -0.5f, (c & 4) ? 0.5f : -0.5f);
        const float u = camera.cameraParams[0] * p[0] / p[2] + camera.cameraParams[2];
        low = std::min(low, u);
        high = std::max(high, u);
    }
    if (low >= 0.0f && high <= 640.0f) return SequenceView::Whole;
    return high < 0.0f || low > 640.0f ? SequenceView::None : SequenceView::Part;
}

// The frames the sequence test runs: every frame where the box moves fast (the fast stage's 30
// pixels of motion, the pan out of the view) or the board hides it, every fourth of the smooth
// start, every third of the tilted and far stage and every other one while the board covers part
// of the box, which keeps the binary short under the sanitizers; the frames kept still move the
// box by little more than the fast stage does. Not `thinned`: every frame. The run ends two
// frames after the box has left the view.
std::vector<int> sequenceTestFrames(bool thinned = true) {
    std::vector<int> frames;
    for (int i = 0; i < testing::kSequenceFrames; ++i) {
        int step = 1;
        if (thinned && i < testing::kFastFrom) step = 4;
        else if (thinned && i >= testing::kTiltFrom && i < testing::kPartlyHiddenFrom) step = 3;
        else if (thinned && i >= testing::kPartlyHiddenFrom && i < testing::kHiddenFrom) step = 2;
        if (i % step != 0) continue;
        frames.push_back(i);
        if (i >= testing::kPanFrom + 2 && sequenceView(i - 2) == SequenceView::None) break;
    }
    return frames;
}

// The frames this file's tests read, the only ones rendered: the sequence run's, the first
// frames of the alignment start and a hidden one.
const std::vector<int>& renderedFrames() {
    static const std::vector<int> frames = [] {
        std::vector<int> f = sequenceTestFrames();
        for (int i = 0; i <= HybridTracker::kVerificationFrames + 1; ++i) f.push_back(i);
        f.push_back(testing::kHiddenFrom + 1);
        std::sort(f.begin(), f.end());
        f.erase(std::unique(f.begin(), f.end()), f.end());
        return f;
    }();
    return frames;
}

class HybridTrackerMaterial : public ::testing::Test {
protected:
    static const testing::SequenceMaterial* material() { return &testing::sequenceMaterialAndMap(renderedFrames()); }

    void SetUp() override {
        if (!norvaso::testing::haveProgram("povray") || !norvaso::testing::skimageImage("astronaut.png"))
            FAIL() << "POV-Ray or python3-skimage missing: scripts/install-deps installs them";
        ASSERT_TRUE(material()->collection) << "the sequence could not be rendered, mapped and stored";
        installGpuEdgeModelRenderer();
    }
    void TearDown() override { setEdgeModelRendererFactory(nullptr); }

public:
    static KeyFrame frame(int i) { return testing::sequenceKeyFrame(testing::sequenceFile(material()->frames, i)); }
    static Map& objectMap() { return (*material()->collection)[0]; }

    // A tracker as the engine makes one: built, set up and started on the relocaliser's result.
    static std::unique_ptr<HybridTracker> startTracker(KeyFrame& keyFrame, int type, const TooN::SE3<float>& pose,
                                                      Map& map = objectMap()) {
        auto tracker = std::make_unique<HybridTracker>(map, true, 7, nullptr, nullptr);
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

// What a run through the sequence found: frames that showed the whole box, those tracked and
// those within 1 % of the box's size, and where trackers started and ended.
struct SequenceRun {
    int whole = 0, trackedWhole = 0, withinOnePercent = 0, relocalised = 0, offByMoreThanTwoPercent = 0;
    // Fast, blurred frames (about 30 pixels of motion from frame to frame) are held to a share.
    int trackedFast = 0, fastWithinOnePercent = 0;
    std::vector<int> starts, losses;
    float worstWhole = 0.0f, worstPart = 0.0f;
    int firstOutOfView = testing::kSequenceFrames;
    // FNV-1a over the bits of every reported pose: runs (and builds) that print the same digest
    // reported the same poses, bit for bit.
    std::uint64_t poseDigest = 0xcbf29ce484222325ull;
};

void addToDigest(std::uint64_t& digest, const TargetState& state) {
    for (const float value : state.targetMatrix) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int b = 0; b < 4; ++b) digest = (digest ^ ((bits >> (8 * b)) & 0xffu)) * 0x100000001b3ull;
    }
}

// The engine's way through `frames` of `material`: relocalise, start a tracker of type 3 on what
// the relocaliser found, follow until the tracker gives up, relocalise again. Every tracked pose
// is checked as it comes.
SequenceRun followSequence(const testing::SequenceMaterial& material, const std::vector<int>& frames) {
    Localizer localizer(false);
    std::unique_ptr<HybridTracker> tracker;
    SequenceRun run;
    for (const int i : frames) {
        SCOPED_TRACE(i);
        KeyFrame keyFrame = testing::sequenceKeyFrame(testing::sequenceFile(material.frames, i));
        const TooN::SE3<float> truth = testing::sequenceFrame(i).pose;
        const SequenceView view = sequenceView(i);
        if (view == SequenceView::Whole) ++run.whole;
        if (view == SequenceView::None && i >= testing::kPanFrom) run.firstOutOfView = std::min(run.firstOutOfView, i);
        if (tracker == nullptr) {
            // The engine's relocalisation: a tracker of type 3 on what it finds.
            NVRandGen::configure(NVRandGen::SeedFixed);
            const Result3D found = localizer.localize(keyFrame, material.collection, {}, false, std::nullopt);
            if (!found.found) continue;
            EXPECT_LT(testing::sequencePoseError(found.pose, truth), 0.05f) << "the relocaliser's start";
            // The tracker starts on the frame it was found in.
            tracker = HybridTrackerMaterial::startTracker(keyFrame, 3, found.pose, (*material.collection)[0]);
            run.starts.push_back(i);
            ++run.relocalised;
        }
        tracker->prepareForNextFrame(Layer<unsigned char>());
        const bool active = tracker->run(keyFrame);
        const TargetState& state = tracker->getTargetState();
        if (state.isTracked) {
            addToDigest(run.poseDigest, state);
            const float error = testing::sequencePoseError(HybridTrackerMaterial::reportedPose(state), truth);
            EXPECT_NE(view, SequenceView::None) << "reported where nothing of the box shows";
            run.offByMoreThanTwoPercent += error > 0.02f ? 1 : 0;
            const bool fast = i >= testing::kFastFrom && i < testing::kTiltFrom;
            if (view == SequenceView::Whole) {
                ++run.trackedWhole;
                run.withinOnePercent += error < 0.01f ? 1 : 0;
                run.worstWhole = std::max(run.worstWhole, error);
                if (fast) {
                    ++run.trackedFast;
                    run.fastWithinOnePercent += error < 0.01f ? 1 : 0;
                    // The worst fast frame: 4.6 % (frame 84 of the thinned run, at a swing's
                    // fastest); every fast frame of the full run is within 1.
                    EXPECT_LT(error, 0.06f) << "a tracked pose must be right";
                } else {
                    // At most 1.4 % (far and tilted).
                    EXPECT_LT(error, 0.02f) << "a tracked pose must be right";
                }
            } else if (view == SequenceView::Part) {
                run.worstPart = std::max(run.worstPart, error);
                EXPECT_LT(error, 0.03f) << "a tracked pose must be right";
            }
        }
        if (!active) {
            EXPECT_FALSE(state.isTracked);
            run.losses.push_back(i);
            tracker.reset();
        }
    }
    EXPECT_EQ(tracker, nullptr) << "the box has left the view";
    std::string startList, lossList;
    for (const int s : run.starts) startList += " " + std::to_string(s);
    for (const int l : run.losses) lossList += " " + std::to_string(l);
    std::cout << "hybrid tracker, " << frames.size() << " frames: " << run.trackedWhole << " of " << run.whole
              << " frames that show the whole box tracked, " << run.withinOnePercent
              << " of them within 1 % of the size (fast stage: " << run.fastWithinOnePercent << " of " << run.trackedFast
              << "); worst error " << run.worstWhole * 100.0f << " % (whole box), " << run.worstPart * 100.0f
              << " % (part of it); " << run.offByMoreThanTwoPercent << " reported more than 2 % off; started at"
              << startList << ", lost at" << lossList << "; pose digest " << std::hex << run.poseDigest << std::dec
              << std::endl;
    return run;
}

// Where the trackers of a run started and ended, and how many frames they got right: of the
// tracked whole-box frames, at least `withinOnePercentShare` percent within 1 % of the size.
void expectSequenceRunHolds(const SequenceRun& run, int withinOnePercentShare) {
    ASSERT_FALSE(run.starts.empty());
    EXPECT_EQ(run.starts.front(), 0) << "the first frame relocalises";
    std::string lossList;
    for (const int l : run.losses) lossList += " " + std::to_string(l);
    // The board hides the box: the tracker of type 3 ends at the first hidden frame at the latest.
    EXPECT_TRUE(std::any_of(run.losses.begin(), run.losses.end(),
                            [](int l) { return l >= testing::kPartlyHiddenFrom && l <= testing::kHiddenFrom; }))
        << lossList;
    // Leaving the view ends the last tracker before the box has gone.
    EXPECT_TRUE(!run.losses.empty() && run.losses.back() >= testing::kPanFrom && run.losses.back() <= run.firstOutOfView)
        << lossList;
    EXPECT_GE(run.trackedWhole, run.whole * 9 / 10);
    EXPECT_GE(run.withinOnePercent, run.trackedWhole * withinOnePercentShare / 100);
    EXPECT_GE(run.fastWithinOnePercent, run.trackedFast * 9 / 10);
    // Trackers end only where the board hides the box and where it leaves the view: started at
    // the first frame and after the board, one restart to spare.
    EXPECT_LE(run.relocalised, 3);
}

TEST_F(HybridTrackerMaterial, FollowsTheBoxThroughTheSequenceAndReportsItsLosses) {
    // The poses are the same in every run and build (78 of 82 within 1 %, 38 of the fast
    // stage's 40): the bound leaves two frames for another renderer or compiler.
    expectSequenceRunHolds(followSequence(*material(), sequenceTestFrames()), 93);
}

// Every frame of the sequence, on its own rendering (about twice the thinned run's frames):
// opt-in, --gtest_also_run_disabled_tests.
TEST_F(HybridTrackerMaterial, DISABLED_FollowsTheBoxThroughEveryFrameOfTheSequence) {
    const testing::SequenceMaterial& all = testing::sequenceMaterialAndMap();
    ASSERT_TRUE(all.collection) << "the sequence could not be rendered, mapped and stored";
    // 157 of 161 within 1 % (all 40 of the fast stage): the others lie in the far, tilted
    // stage, 1 to 1.4 % off, which is a third of a pixel of the box's outline at that distance.
    // Three frames spare for another renderer or compiler.
    expectSequenceRunHolds(followSequence(all, sequenceTestFrames(false)), 96);
}

TEST_F(HybridTrackerMaterial, GpuObjectsAreMadeOnlyByTheFrameCalls) {
    // The engine builds the tracker on the recognition worker: construction, init and
    // initTracking make no GL object, the first preparation does.
    Map map;
    map.copyDetachedFrom(objectMap());
    HybridTracker tracker(map, true, 2, nullptr, nullptr);
    tracker.init(640, 480, testing::sequenceMetadata());
    InitResult result;
    result.type = 3;
    result.pose = testing::sequenceFrame(0).pose;
    tracker.initTracking(result);
    ASSERT_TRUE(tracker.edgeModel);
    auto* renderer = dynamic_cast<GpuEdgeModelRenderer*>(tracker.edgeModel->renderer.get());
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->glObjectCount(), 0u);
    tracker.prepareForNextFrame(Layer<unsigned char>());
    EXPECT_GT(renderer->glObjectCount(), 0u);
    KeyFrame first = frame(0);
    EXPECT_TRUE(tracker.run(first));
    EXPECT_TRUE(tracker.getTargetState().isTracked);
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
    follow(0, HybridTracker::kVerificationFrames + 2, HybridTracker::kVerificationFrames);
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
    follow(1, HybridTracker::kVerificationFrames + 2, HybridTracker::kVerificationFrames - 1);
}

// A copy of `original` whose key-frame and point records are allocated in the reverse order of
// the original's lists, each behind a held block of a size that varies from record to record:
// the records lie in another order on the heap than the original's do.
void copyWithRecordsReversedOnTheHeap(const Map& original, Map& copy, std::vector<std::unique_ptr<char[]>>& padding) {
    MapRecordCopies copies;
    std::size_t pad = 0;
    const auto hold = [&padding, &pad] { padding.push_back(std::make_unique<char[]>(48 + 80 * (pad++ % 7))); };
    for (auto k = original.keyFrames.rbegin(); k != original.keyFrames.rend(); ++k) {
        hold();
        copies.keyFrames.emplace(k->get(), k->detachedCopy());
    }
    for (auto p = original.points.rbegin(); p != original.points.rend(); ++p) {
        hold();
        copies.points.emplace(p->get(), p->detachedCopy());
    }
    copy.copyDetachedFrom(original, copies);
}

TEST_F(HybridTrackerMaterial, TheSameFramesGiveTheSamePosesWhereverTheMapsRecordsLie) {
    // Two copies of the map hold the same points in records laid out differently on the heap,
    // as a map read in another run (or by another build) does: the tracker, its working set, its
    // mapper and the map's queries must not follow the order of those addresses. Fast frames,
    // from a start at the true pose, where a different order of the points gave other poses.
    Map forward, reversed;
    forward.copyDetachedFrom(objectMap());
    std::vector<std::unique_ptr<char[]>> padding;
    copyWithRecordsReversedOnTheHeap(objectMap(), reversed, padding);
    // The positions of the map's points in the order of their records' addresses.
    const auto addressOrder = [](const Map& map) {
        std::vector<std::size_t> order(map.points.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [&map](std::size_t a, std::size_t b) {
            return std::less<const MapPointData*>()(map.points[a].get(), map.points[b].get());
        });
        return order;
    };
    ASSERT_GT(forward.points.size(), 2u);
    ASSERT_NE(addressOrder(forward), addressOrder(reversed)) << "the copies' records lie in other orders";
    const auto follow = [&](Map& map) {
        // Speeding up to the stage's fastest frame and slowing down again.
        constexpr int kFrom = testing::kFastFrom + 28;
        std::vector<TooN::Vector<6, float>> poses;
        KeyFrame first = frame(kFrom);
        auto tracker = std::make_unique<HybridTracker>(map, true, 4, nullptr, nullptr);
        tracker->init(640, 480, testing::sequenceMetadata());
        InitResult result;
        result.type = 3;
        result.pose = testing::sequenceFrame(kFrom).pose;
        result.keyFrame = std::make_shared<KeyFrame>(first);
        tracker->initTracking(result);
        for (int i = kFrom; i < kFrom + 6 && tracker->isTrackerActive(); ++i) {
            KeyFrame keyFrame = frame(i);
            tracker->prepareForNextFrame(Layer<unsigned char>());
            tracker->run(keyFrame);
            poses.push_back(tracker->currentPose.ln());
        }
        return poses;
    };
    const std::vector<TooN::Vector<6, float>> once = follow(forward), again = follow(reversed);
    ASSERT_EQ(once.size(), again.size());
    ASSERT_GE(once.size(), 2u);
    for (std::size_t f = 0; f < once.size(); ++f)
        for (int k = 0; k < 6; ++k) EXPECT_EQ(once[f][k], again[f][k]) << "frame " << f << ", component " << k;
}

TEST_F(HybridTrackerMaterial, TheFirstFastFramesAfterARestartAreReportedOnlyAtTheirTruePoses) {
    // A tracker started on a fast, blurred frame predicts the next one at the start pose, about
    // 30 pixels off, and the one after that with less than half of the motion it has seen: the
    // edge passes settled there on a pose turned and shifted against the true one, which fits
    // the one face the feature points lie on, and reported it as tracked (44 %, 5.3 % and 5.3 %
    // of the box's size off at the second frames of these starts).
    // On the map as read: what the mappers of the other tests' trackers added changes the poses.
    for (const int start : {testing::kFastFrom + 15, testing::kFastFrom + 24, testing::kFastFrom + 35}) {
        Map map;
        map.copyDetachedFrom(*material()->asRead);
        KeyFrame first = frame(start);
        std::unique_ptr<HybridTracker> tracker = startTracker(first, 3, testing::sequenceFrame(start).pose, map);
        for (int i = start; i < start + 3 && tracker->isTrackerActive(); ++i) {
            SCOPED_TRACE(i);
            KeyFrame keyFrame = i == start ? first : frame(i);
            tracker->prepareForNextFrame(Layer<unsigned char>());
            tracker->run(keyFrame);
            const TargetState& state = tracker->getTargetState();
            if (state.isTracked) {
                EXPECT_LT(testing::sequencePoseError(reportedPose(state), testing::sequenceFrame(i).pose), 0.01f);
            }
        }
    }
}

// The light dims and moves while the box turns, slowly and then fast: the frames of the end of
// the smooth stage and of the fast stage (every fourth, then every third one) are darkened step
// by step from 65 % to 8 % of their brightness, under a band of light that crosses the picture,
// with a grey level of sensor noise.
// A tracker may lose the box in the dark, but a frame it reports tracked is right: within 5 % of
// the box's size (a user's material had five frames at 5.6-7.3 % while its light dimmed).
TEST_F(HybridTrackerMaterial, FramesReportedTrackedWhileTheLightDimsAreRight) {
    Map map;
    map.copyDetachedFrom(*material()->asRead);
    std::unique_ptr<HybridTracker> tracker;
    int shown = 0, tracked = 0, wrong = 0;
    float worst = 0.0f;
    for (int i = testing::kFastFrom - 28; i < testing::kTiltFrom; i += i < testing::kFastFrom ? 4 : 3) {
        SCOPED_TRACE(i);
        const float progress = static_cast<float>(i) / static_cast<float>(testing::kTiltFrom);
        const float level = std::max(0.08f, 1.0f - 1.1f * progress);
        KeyFrame keyFrame = testing::dimmedKeyFrame(testing::sequenceFile(material()->frames, i), level, 1.2f - 1.4f * progress,
                                           static_cast<std::uint32_t>(i));
        const TooN::SE3<float> truth = testing::sequenceFrame(i).pose;
        ++shown;
        // Started again at the true pose after every loss: the frames' own verification is what
        // is tried here, not the relocaliser's reach in the dark.
        if (tracker == nullptr) tracker = startTracker(keyFrame, 3, truth, map);
        tracker->prepareForNextFrame(Layer<unsigned char>());
        const bool active = tracker->run(keyFrame);
        const TargetState& state = tracker->getTargetState();
        if (state.isTracked) {
            ++tracked;
            const float error = testing::sequencePoseError(reportedPose(state), truth);
            worst = std::max(worst, error);
            wrong += error > 0.05f ? 1 : 0;
            EXPECT_LT(error, 0.05f) << "reported tracked at light " << level;
        }
        if (!active) tracker.reset();
    }
    std::cout << "dimming light: " << tracked << " of " << shown << " frames tracked, " << wrong
              << " more than 5 % off, worst " << worst * 100.0f << " %" << std::endl;
    // The box is in full view throughout: a good share of these frames is followed.
    EXPECT_GE(tracked, shown / 3);
}

}  // namespace
}  // namespace ostrel
