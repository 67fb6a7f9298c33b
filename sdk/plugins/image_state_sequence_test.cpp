// End to end without the engine: the real patch tracker follows a photograph through made
// camera sequences (testdata/tracking/make_sequence.py), and the target states it writes go
// through the image state, the image targets and the known-target coordinator. The tracked
// target's adjusted model-view matrix must put the target's corners where the tracker itself
// sees them, both as the tracker reports its pose and as an external camera pose would split it.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cstdio>

#include "sdk/plugins/image_target_internal.h"
#include "sdk/plugins/known_target_coordinator.h"
#include "sdk/plugins/tracking_states.h"
#include "sdk/plugins/image_tracking_sequence_testing.h"
#include "sdk/plugins/tracking_testing.h"
#include "vision/imagetracking/patch/patch_tracking_testing.h"
#include "vision/mapping/state.h"

namespace norvaso::universal_sdk {
namespace {

using ostrel::testing::TruthFrame;
using testing::cornerDistance;
namespace vt = ostrel::testing;

struct Sequences {
    std::string target;
    vt::Sequence smooth, fast;
};

const Sequences& sequences() {
    static const Sequences* made = [] {
        auto* s = new Sequences;
        vt::SharedSequence smooth = vt::sharedSequence("smooth");
        s->target = smooth.target;
        s->smooth = std::move(smooth.sequence);
        s->fast = vt::sharedSequence("fast").sequence;
        return s;
    }();
    return *made;
}

// The same pose as an external camera pose E and the target's pose in E's world, as the
// tracker writes them when the platform tracks the camera: (E^-1 * P, E).
ostrel::TargetState withExternalView(ostrel::TargetState state) {
    const Eigen::Matrix4d e = testing::pose(25.0, {0.3, 1.0, 0.2}, {0.4, -0.2, 0.7});
    const Eigen::Matrix4d p = testing::toEigen(sdk::Matrix4(state.targetMatrix.data()));
    const sdk::Matrix4 world = testing::fromEigen(e.inverse() * p), view = testing::fromEigen(e);
    std::copy(world.get(), world.get() + 16, state.targetMatrix.begin());
    std::copy(view.get(), view.get() + 16, state.cameraMatrix.begin());
    return state;
}

void followSequence(const char* kind, const vt::Sequence& s, std::size_t expectedTracked) {
    SCOPED_TRACE(kind);
    ASSERT_FALSE(s.frames.empty());
    ostrel::Model2d model = vt::photoModel(sequences().target, "astronaut");
    const TooN::SE3<float> start =
        TooN::SE3<float>::exp(TooN::makeVector(0.006f, -0.004f, 0.01f, 0.004f, -0.006f, 0.003f)) *
        s.truth[0].pose;
    auto tracker = vt::startedTracker(model, start);
    vt::EngineStandIn engine(*tracker);
    KnownTargetCoordinator<ImageTargetInternal> reported, external;
    std::size_t tracked = 0;
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        ostrel::KeyFrame frame = vt::keyFrameOf(vt::greyImage(s.frames[i]), vt::camera640());
        if (!engine.step(frame)) continue;
        ++tracked;
        const std::string key = tracker->getUniqueTargetName();
        const sdk::Rectangle<int> box = tracker->getBoundingBox();
        for (auto* coordinator : {&reported, &external}) {
            ostrel::State state;
            state.frameId = static_cast<std::int64_t>(i + 1);
            state.targets[1][key] = coordinator == &reported
                                        ? tracker->getTargetState()
                                        : withExternalView(tracker->getTargetState());
            ImageState image;
            image.update(state, {{key, box}});
            ASSERT_EQ(1u, image.targets.size());
            std::list<ImageTargetInternal> targets;
            targets.emplace_back(testing::fakeTracker(0), image.targets[0],
                                 sdk::CameraRenderingParameters{0.0f, sdk::CameraPosition::Back});
            coordinator->processTargets(std::move(targets));
            // One object for the whole run: new in the first tracked frame, then tracked.
            auto& list =
                tracked == 1 ? coordinator->getNewTargets() : coordinator->getTrackedTargets();
            ASSERT_EQ(1u, list.size()) << i;
            const ImageTargetInternal& target = list.front();
            EXPECT_EQ(box, target.getTargetAreaInCameraFrame());
            std::vector<TooN::Vector<2, float>> seen;
            tracker->getActiveFrameRegion(seen);
            const std::vector<TooN::Vector<2, float>> truth(s.truth[i].corners.begin(),
                                                            s.truth[i].corners.end());
            const sdk::Matrix4 modelView = target.getAdjustedModelViewMatrix();
            const double error = cornerDistance(modelView, seen, model->width, model->height);
            const double truthError = cornerDistance(modelView, truth, model->width, model->height);
            EXPECT_LT(error, 2.0) << "frame " << i
                                  << (coordinator == &external ? " (external view)" : "");
            std::printf(
                "%s frame %2zu: %.4f px from the tracker's corners, %.2f px from the true ones%s\n",
                kind, i, error, truthError, coordinator == &external ? " (external view)" : "");
        }
    }
    EXPECT_GE(tracked, expectedTracked);
}

TEST(ImageStateSequenceTest, ModelViewsOfTrackedSequencesReprojectTheTrackersCorners) {
    followSequence("smooth", sequences().smooth, 24);
    followSequence("fast", sequences().fast, 16);
}

}  // namespace
}  // namespace norvaso::universal_sdk
