// Instant tracking end to end on the real engine: a textured floor with a box on it, rendered by
// POV-Ray along a known camera path (testdata/plugins/render_floor.py), goes through the engine
// step by step; the device orientation is the true camera's, as a device's motion sensors would
// give it. The instant tracker goes from Initializing to Tracking, its pose follows the true
// camera, the floor is reported as a horizontal plane at the true camera height, a hit test lands
// on it, a saved instant target loads back and is tracked again where the camera is, and a target
// lost while the lens is covered is found again when the camera comes back over the floor.
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "sdk/plugins/falvin_ir_instant_tracking_engine_commands.h"
#include "sdk/plugins/falvin_ir_instant_tracking_plugin_module.h"
#include "sdk/plugins/cloud_recognition_service_testing.h"
#include "sdk/plugins/instant_floor_testing.h"
#include "sdk/plugins/instant_tracking_testing.h"
#include "sdk/plugins/tracker_manager_testing.h"
#include "sdk/plugins/tracking_testing.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/runtime_parameters_internal.h"
#include "testsupport/material.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/base/image.h"
#include "vision/map/datasets/dataset_testing.h"
#include "vision/service/engine_sequence_testing.h"
#include "vision/mapping/plane.h"
#include "vision/mapping/state.h"
#include "vision/service/falvin_ir3d_interface.h"

namespace norvaso::instant_tracking_sequence_test {

using namespace instant_tracking_testing;
using namespace instant_floor_testing;
using universal_sdk::testing::toEigen;
using Strings = std::vector<std::string>;

class Rig : public ostrel::UpdateCallback {
public:
    Rig()
        : engine(ostrel::FalvinIr3dInterface::createFalvinIr3dService(true)),
          module(std::make_shared<universal_sdk::FalvinIrInstantTrackingEngineCommands>(*engine),
                 [this] { return nextId++; }, runtime, camera) {
        runtimeInternal.setSurfaceSize({640, 480});
        runtimeInternal.setCameraToSurfaceAngle(0.0f);
        cameraInternal.setCameraFrameSize({640, 480});
        runtime.setInternalRuntimeParameters(&runtimeInternal);
        camera.setInternalCameraParameters(&cameraInternal);
        engine->registerCallback(this);
    }
    ~Rig() override {
        module.detachFromEngine();
        engine->registerCallback(nullptr);
    }

    void FalvinIr_onUpdate(ostrel::State& state) override {
        module.FalvinIr_onUpdate(state);
        enginePlanes = state.planes;
    }
    std::vector<ostrel::Plane> enginePlanes;  // of the last step, in the engine's map axes

    // The device's rotation for frame i, then the frame and one engine step.
    void step(const FloorSequence& s, int i) {
        module.deviceRotationEventAvailable(deviceRotation(s, i));
        // A render frame starts as the graphics module starts it: the trackers prepare for the
        // next frame, and only then may the descriptor tracker hand a key frame to its mapper.
        engine->startRender();
        ostrel::testing::PaddedFrame frame = ostrel::testing::paddedFrame(
            s.frames[static_cast<std::size_t>(i)], sdk::ColorSpace::YUV_420_NV21, 1, 0, ++frameId);
        engine->newCameraFrameAvailable(*frame.frame);
        ostrel::testing::releasePlatformBuffer(*frame.frame);
        engine->processSync();
    }

    universal_sdk::RuntimeParametersInternal runtimeInternal;
    universal_sdk::CameraParametersInternal cameraInternal;
    sdk::RuntimeParameters runtime;
    sdk::CameraParameters camera;
    std::unique_ptr<ostrel::FalvinIr3dInterface> engine;
    std::int64_t nextId = 1;
    long frameId = 0;
    universal_sdk::FalvinIrInstantTrackingPluginModule module;
};

// The engine's camera-from-map pose behind an instant target's matrices: its model-view matrix
// in the engine's camera axes (the SDK's camera looks down -z with y up: Rx(180) away). Its map
// axes are the SDK's: the engine's map point X is Rx(90) times the SDK's.
Eigen::Matrix4d cameraFromMap(const universal_sdk::InstantTargetInternal& target) {
    using universal_sdk::testing::rx;
    return rx(180) * toEigen(target.getViewMatrix()) * toEigen(target.getModelMatrix());
}

// Whether the observer heard the instant target tracked (started or followed) among the events
// after the first `before`: the target object the tracker hands out stays in place, with its
// last matrices, while nothing is tracked.
bool heardTracked(const Events& events, std::size_t before) {
    const auto all = events.all();
    return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end(),
                       [](const std::string& e) { return e.rfind("started", 0) == 0 || e.rfind("tracked", 0) == 0; });
}

struct SavedFileFetcher : universal_sdk::CollectionFileFetcher {
    explicit SavedFileFetcher(std::string file) : path(std::move(file)) {}
    void newRequest(const std::string&, const void* requestor,
                    universal_sdk::ResourceManagerCallbackInterface& callback) override {
        callback.responseFile(requestor, path, 1);
    }
    void cancelRequest(const std::string&, const void*) override {}
    std::string path;
};

TEST(InstantTrackingSequenceTest, TheFloorIsTrackedSavedAndLoadedBack) {
    const FloorSequence& s = floorSequence();
    ASSERT_EQ(static_cast<int>(s.frames.size()), kFloorFrames) << "POV-Ray, python3-skimage or python3-pil missing";
    ostrel::testing::DatasetFolder folder;
    Events events;
    Rig rig;
    auto configuration = instantConfiguration();
    configuration->enablePlaneDetection([](sdk::PlaneDetectionConfiguration& planes) { planes.enableConvexHull(); });
    auto tracker = std::make_unique<InstantTrackerInternal>(universal_sdk::kInstantTrackingModuleIdentifier,
                                                            configuration,
                                                            std::make_shared<RecordingInstantObserver>(events));
    rig.module.addTracker(*tracker);
    sdk::CameraRenderingParameters parameters;
    parameters.cameraPosition = sdk::CameraPosition::Back;

    rig.step(s, 0);
    tracker->processState(rig.module.getInitializationState(), parameters);
    tracker->setActiveInstantTrackingState(sdk::InstantTrackingState::Tracking);
    Poses poses(kFloorFrames, Eigen::Matrix4d::Zero());
    std::vector<std::int64_t> planeTypes;  // of every plane the tracker reported, frame after frame
    for (int i = 1; i < kFloorFrames; ++i) {
        rig.step(s, i);
        const std::size_t before = events.all().size();
        auto& result = tracker->processState(rig.module.getTrackingState(), parameters);
        const auto* target = result.instantTargets.front();
        if (target != nullptr && heardTracked(events, before)) poses[static_cast<std::size_t>(i)] = cameraFromMap(*target);
        for (const auto* plane : result.planes) planeTypes.push_back(plane->getPlaneType());
    }
    const auto all = events.all();
    EXPECT_NE(std::find_if(all.begin(), all.end(), [](const std::string& e) { return e.rfind("pose", 0) == 0; }),
              all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "changed Tracking"), all.end());

    // Rotations between tracked frames against the true ones, and the camera's path up to the
    // map's scale. Bounds set from a first run: 1.15 degrees over 100 degrees of turn, 1.4 % of
    // the path.
    const PathFit fit = fitPath(s, poses);
    std::printf("tracked %d of %d frames, worst relative rotation error %.3f degrees, path error %.4f, map scale "
                "%.3f, planes reported %zu\n",
                fit.tracked, kFloorFrames - 1, fit.worstRotation, fit.pathError, fit.scale, planeTypes.size());
    ASSERT_GE(fit.tracked, kFloorFrames - 3);
    EXPECT_LT(fit.worstRotation, 1.6);
    EXPECT_LT(fit.pathError, 0.025);

    // The floor, found once the mapper has key frames far enough apart, is reported as a plane
    // of type 0 (facing up; the configuration's filter selects only that type). In the engine's
    // map it faces up along the true floor's normal, at the true camera height (1.4) times the
    // map's scale below the cameras.
    EXPECT_FALSE(planeTypes.empty()) << "the floor was never reported";
    EXPECT_TRUE(std::all_of(planeTypes.begin(), planeTypes.end(), [](std::int64_t t) { return t == 0; }));
    using universal_sdk::testing::rx;
    const Eigen::Matrix3d sdkFromEngine = rx(-90).topLeftCorner<3, 3>();
    const Eigen::Vector3d trueUp = fit.mapFromWorld * Eigen::Vector3d(0, -1, 0);  // the world's y points down
    int floors = 0;
    for (const ostrel::Plane& plane : rig.enginePlanes) {
        if (plane.type != ostrel::PlaneTypeHorizontalUpward) continue;
        ++floors;
        const Eigen::Vector3d normal =
            sdkFromEngine * Eigen::Vector3d(plane.rotation[6], plane.rotation[7], plane.rotation[8]);
        const Eigen::Vector3d position =
            sdkFromEngine * Eigen::Vector3d(plane.position[0], plane.position[1], plane.position[2]);
        double worstHeight = 0.0;
        for (int i = 1; i < kFloorFrames; ++i) {
            if (poses[static_cast<std::size_t>(i)].isZero()) continue;
            const double height = normal.dot(centreOf(poses[static_cast<std::size_t>(i)]) - position);
            worstHeight = std::max(worstHeight, std::fabs(height / (1.4 * fit.scale) - 1.0));
        }
        std::printf("floor plane: normal against the true up %.3f degrees, camera heights within %.4f of the true\n",
                    std::acos(std::min(1.0, normal.dot(trueUp))) * 57.2958, worstHeight);
        EXPECT_GT(normal.dot(trueUp), std::cos(2.0 * 3.14159265358979 / 180.0));
        EXPECT_LT(worstHeight, 0.03);
    }
    EXPECT_EQ(floors, 1) << rig.enginePlanes.size() << " planes at the end";

    // A hit test in the lower middle of the picture lands on the floor: the SDK's y = 0.
    std::vector<std::string> hits;
    float hitHeight = 1.0f;
    tracker->convertScreenCoordinate({320.0f, 420.0f}, [&hits, &hitHeight](bool hit, sdk::Point3D<float> p) {
        hitHeight = p.y;
        char text[96];
        std::snprintf(text, sizeof text, "%s %.3f %.3f %.3f", hit ? "hit" : "miss", p.x, p.y, p.z);
        hits.emplace_back(text);
    });
    rig.step(s, kFloorFrames - 1);
    ASSERT_EQ(hits.size(), 1u);
    std::printf("%s\n", hits[0].c_str());
    EXPECT_TRUE(hits[0].rfind("hit", 0) == 0) << hits[0];
    EXPECT_LT(std::fabs(hitHeight), 0.02f);

    // Saved, then loaded back through a resource: tracked again, at the true camera's place in
    // the saved map (1 degree and 1.2 % of the path in a first run). The stored map is found
    // again by recognition, which runs on a pool worker, and reports its target tracked from
    // its fourth tracked frame on: frames without a report come first, as many as the worker
    // takes.
    Strings saved;
    tracker->saveCurrentInstantTarget("floor.nvo", [&saved](const std::string& p) { saved.push_back("saved " + p); },
                                      [&saved](const sdk::Error& e) { saved.push_back(describe(e)); });
    rig.step(s, kFloorFrames - 1);
    using R = universal_sdk::TargetCollectionResourceInternal;
    auto resource = std::make_shared<R>(std::make_shared<SavedFileFetcher>(folder.saved("floor.nvo").string()),
                                        "file://floor.nvo", R::OnProgressTriggerState::On,
                                        R::OnLoadedTriggerState::On, R::OnErrorTriggerState::On);
    tracker->loadExistingInstantTarget(resource, {}, [&saved](const std::string& p) { saved.push_back("loaded " + p); },
                                       [&saved](const sdk::Error& e) { saved.push_back(describe(e)); });
    int trackedAfterLoad = 0;
    double worstAngle = 0.0, worstOffset = 0.0;
    for (int i = kFloorFrames - 1; i >= kFloorFrames - 20; --i) {
        rig.step(s, i);
        const std::size_t before = events.all().size();
        auto& result = tracker->processState(rig.module.getTrackingState(), parameters);
        const auto* target = result.instantTargets.front();
        if (target == nullptr || !heardTracked(events, before)) continue;
        ++trackedAfterLoad;
        const Eigen::Matrix4d pose = cameraFromMap(*target);
        // The true camera in the saved map: through the map's rotation from the world, its scale
        // and its first tracked frame, as fitted on the first pass.
        const auto at = [](const auto& v, int k) -> const auto& { return v[static_cast<std::size_t>(k)]; };
        const Eigen::Matrix3d expected = at(s.rotations, i) * fit.mapFromWorld.transpose();
        const Eigen::Vector3d expectedCentre =
            centreOf(at(poses, fit.reference)) +
            fit.scale * fit.mapFromWorld *
                (centreOf(at(s.rotations, i), at(s.translations, i)) -
                 centreOf(at(s.rotations, fit.reference), at(s.translations, fit.reference)));
        const double angle = angleBetween(pose.topLeftCorner<3, 3>(), expected);
        const double offset = (centreOf(pose) - expectedCentre).norm() / (fit.scale * fit.pathLength);
        std::printf("after load frame %d: %.3f degrees and %.4f of the path from the true camera\n", i, angle, offset);
        worstAngle = std::max(worstAngle, angle);
        worstOffset = std::max(worstOffset, offset);
    }
    std::printf("tracked after load %d of 20\n", trackedAfterLoad);
    EXPECT_EQ(saved, (Strings{"saved floor.nvo", "loaded " + folder.saved("floor.nvo").string()}));
    EXPECT_EQ(tracker->getActiveInstantTrackingState(), sdk::InstantTrackingState::Tracking);
    EXPECT_GE(trackedAfterLoad, 6);
    EXPECT_LT(worstAngle, 2.5);
    EXPECT_LT(worstOffset, 0.03);
}

// The same floor through the product's own path: the SDK object with the tracker manager, an
// instant tracker the manager made on the vision engine, frames through the platform's camera
// and rotations through its motion sensors, and render frames. The tracker goes from
// Initializing to Tracking and follows the floor: its pose's turn between tracked frames
// against the true camera's.
TEST(InstantTrackingSequenceTest, TheTrackerManagersInstantTrackerFollowsTheFloorAndFindsItAgainAfterALoss) {
    const FloorSequence& s = floorSequence();
    ASSERT_EQ(static_cast<int>(s.frames.size()), kFloorFrames) << "POV-Ray, python3-skimage or python3-pil missing";
    tracker_manager_testing::ManagedSdk managed;
    managed.start();
    ASSERT_TRUE(managed.sdk->isRunning());
    ASSERT_NE(managed.component->deviceMotion(), nullptr);
    Events events;
    auto made = managed.manager().createInstantTracker(
        std::make_shared<RecordingInstantObserver>(events),
        [](tracker_manager_testing::TrackerManagerInternal::InstantTrackerConfiguration&) {});
    ASSERT_TRUE(made.isSuccess());
    const auto tracker = made.value;

    long frameId = 0;
    std::vector<unsigned char> nv21(640 * 480 * 3 / 2, 128);
    const auto show = [&](int i) {
        managed.component->deviceMotion()->notifyNewRotationEvent(deviceRotation(s, i));
        std::copy(s.frames[static_cast<std::size_t>(i)].begin(), s.frames[static_cast<std::size_t>(i)].end(),
                  nv21.begin());
        managed.component->camera.deliverFrame(cloud_testing::nv21CameraFrame(nv21, ++frameId, 60.0f));
        managed.sdk->update();
    };
    const auto heard = [&events](const std::string& prefix, std::size_t from = 0) {
        const Strings all = events.all();
        return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };
    // Bounded waits: the engine may run its steps on a thread of its own.
    const auto showUntil = [&](int i, const auto& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            show(i);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    ASSERT_TRUE(showUntil(0, [&] { return heard("pose"); })) << ::testing::PrintToString(events.all());
    tracker->setActiveInstantTrackingState(sdk::InstantTrackingState::Tracking);
    ASSERT_TRUE(showUntil(0, [&] { return heard("changed Tracking"); })) << ::testing::PrintToString(events.all());

    // Each later frame shown until the tracker reports on it, however long the engine's own
    // thread takes (a bounded wait only against a hang), so that no picture is passed over on a
    // slow machine, and the next one only once the work it started on the pool has run: the
    // engine's threads and the pool's are the product's, the test only paces the camera to
    // them. A report names the camera frame it was made from ("begin <id>"): the pose in the
    // bucket belongs to the picture shown as that frame.
    std::map<long, int> pictureOfFrame;
    Poses poses(kFloorFrames, Eigen::Matrix4d::Zero());
    for (int i = 1; i < kFloorFrames; ++i) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::size_t before = events.all().size();
            pictureOfFrame[frameId + 1] = i;
            show(i);
            const Strings all = events.all();
            long reported = -1;
            bool tracked = false;
            for (std::size_t k = before; k < all.size(); ++k) {
                if (all[k].rfind("begin ", 0) == 0) reported = std::stol(all[k].substr(6)), tracked = false;
                if (all[k].rfind("tracked", 0) == 0 || all[k].rfind("started", 0) == 0) tracked = true;
            }
            const auto& targets = managed.sdk->getTrackingInterface()->getRecognizedTargetsBucket().getInstantTargets();
            const auto picture = pictureOfFrame.find(reported);
            if (tracked && picture != pictureOfFrame.end() && !targets.empty() && targets.front() != nullptr)
                poses[static_cast<std::size_t>(picture->second)] = cameraFromMap(*targets.front());
            if (picture != pictureOfFrame.end() && picture->second == i) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(settleBackgroundWork());
    }
    const PathFit fit = fitPath(s, poses);
    std::printf("through the tracker manager: tracked %d of %d frames, worst relative rotation error %.3f degrees, "
                "path error %.4f\n",
                fit.tracked, kFloorFrames - 1, fit.worstRotation, fit.pathError);
    // Bounds from runs in lock step with the pool, six at once on a machine kept busy by other
    // builds: 1.13 degrees and 1.8 % of the path in each (paced by the frame rate alone, the map
    // lagged behind the tracker by as much as the machine's load made it: 1.2 to 5.0 degrees
    // and 2.2 to 7.9 %).
    EXPECT_GE(fit.tracked, kFloorFrames - 3);
    EXPECT_LT(fit.worstRotation, 2.5);
    EXPECT_LT(fit.pathError, 0.04);

    // The lens is covered until the target is lost; then the camera comes back over the floor
    // (the pictures of frames 40 down to 30 again, each until the tracker reports on it). The
    // map is found again within a few frames of the revisit, and every pose reported tracked
    // there is the one reported for that picture before, within 5 % of the scene's depth (the
    // camera is about 2 units from the floor it looks at) and 3 degrees: the map grows and is
    // adjusted between the two passes (runs: 2.3 % and 1.05 degrees, found at picture 38). A
    // wrongly found map is further off than that (half the depth and more). The loss is
    // followed by the pool's work (the lost map's forest is built behind the mapper's queue)
    // and each picture of the revisit by its recognition run, so that how many pictures go by
    // before the map can be found does not depend on the machine's speed.
    const auto covered = [&](int i) {
        managed.component->deviceMotion()->notifyNewRotationEvent(deviceRotation(s, i));
        std::fill(nv21.begin(), nv21.begin() + 640 * 480, static_cast<unsigned char>(12));
        managed.component->camera.deliverFrame(cloud_testing::nv21CameraFrame(nv21, ++frameId, 60.0f));
        managed.sdk->update();
    };
    const std::size_t beforeCover = events.all().size();
    int coveredFrames = 0;
    const auto coverDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!heard("stopped", beforeCover) && std::chrono::steady_clock::now() < coverDeadline) {
        covered(kFloorFrames - 1);
        ++coveredFrames;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(heard("stopped", beforeCover)) << "a covered lens loses the target";
    ASSERT_TRUE(settleBackgroundWork());
    {
        const double depth = 2.0 * fit.scale;
        int foundAt = -1, trackedAfter = 0;
        double worstCentre = 0.0, worstRotation = 0.0;
        for (int i = 40; i >= 30; --i) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < deadline) {
                const std::size_t before = events.all().size();
                pictureOfFrame[frameId + 1] = i;
                show(i);
                const Strings all = events.all();
                long reported = -1;
                bool tracked = false;
                for (std::size_t k = before; k < all.size(); ++k) {
                    if (all[k].rfind("begin ", 0) == 0) reported = std::stol(all[k].substr(6)), tracked = false;
                    if (all[k].rfind("tracked", 0) == 0 || all[k].rfind("started", 0) == 0) tracked = true;
                }
                const auto& targets = managed.sdk->getTrackingInterface()->getRecognizedTargetsBucket().getInstantTargets();
                const auto picture = pictureOfFrame.find(reported);
                if (tracked && picture != pictureOfFrame.end() && !targets.empty() && targets.front() != nullptr) {
                    const int shown = picture->second;
                    if (foundAt < 0) foundAt = shown;
                    ++trackedAfter;
                    const Eigen::Matrix4d now = cameraFromMap(*targets.front());
                    const Eigen::Matrix4d& then = poses[static_cast<std::size_t>(shown)];
                    if (!then.isZero()) {
                        worstCentre = std::max(worstCentre, (centreOf(now) - centreOf(then)).norm());
                        worstRotation = std::max(worstRotation, angleBetween(now.topLeftCorner<3, 3>(),
                                                                             then.topLeftCorner<3, 3>()));
                    }
                }
                if (picture != pictureOfFrame.end() && picture->second == i) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ASSERT_TRUE(settleBackgroundWork());
        }
        std::printf("through the tracker manager: lost after %d covered frames, found again at picture %d, %d reports "
                    "tracked after it, worst centre %.4f (%.2f %% of depth), worst rotation %.3f degrees\n",
                    coveredFrames, foundAt, trackedAfter, worstCentre, 100.0 * worstCentre / depth, worstRotation);
        EXPECT_GE(foundAt, 37) << "found again within a few frames of the revisit";
        EXPECT_GE(trackedAfter, 8);
        EXPECT_LT(worstCentre, 0.05 * depth);
        EXPECT_LT(worstRotation, 3.0);
    }
    managed.sdk->stop();
}

}  // namespace norvaso::instant_tracking_sequence_test
