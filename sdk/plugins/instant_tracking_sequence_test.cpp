// Instant tracking end to end on the real engine: a textured floor with a box on it, rendered by
// POV-Ray along a known camera path (testdata/plugins/render_floor.py), goes through the engine
// step by step; the device orientation is the true camera's, as a device's motion sensors would
// give it. The instant tracker goes from Initializing to Tracking, its pose follows the true
// camera, the floor is reported as a horizontal plane at the true camera height, a hit test lands
// on it, a saved instant target loads back and is tracked again where the camera is, and a target
// lost while the lens is covered is found again when the camera comes back over the floor, a
// young map too when the camera rests on the view it lost the map in. A
// hurried look around the furnished room (testdata/slam/render_room.py's rush path) goes through
// the tracker manager: no frame is reported tracked far off the true camera, and the room is found
// again when the camera comes back to it.
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <thread>

#include "sdk/plugins/falvin_ir_instant_tracking_engine_commands.h"
#include "sdk/plugins/falvin_ir_instant_tracking_plugin_module.h"
#include "sdk/plugins/falvin_ir_plugin.h"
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

// The room's rush path (render_room.py): a slow start, a fast arc with exposure blur and a
// turn on the spot, rendered once per build into the shared material folder.
constexpr int kRushFrames = 52;
constexpr int kRushFastFrom = 16, kRushTurnFrom = 32;
const FloorSequence& rushSequence() {
    static const FloorSequence sequence = [] {
        const auto room = norvaso::testing::testData("slam/render_room.py");
        return readSequence(norvaso::testing::sharedMaterial(
                                "instant_rush_" + std::to_string(kRushFrames), {room},
                                [&](const std::filesystem::path& dir) {
                                    return norvaso::testing::runCommand("/usr/bin/python3 '" + room.string() + "' '" +
                                                                        dir.string() + "' rush " +
                                                                        std::to_string(kRushFrames)) == 0;
                                }),
                            kRushFrames);
    }();
    return sequence;
}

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

// The product's own path for instant tracking: the SDK object with the tracker manager and an
// instant tracker the manager made on the vision engine, fed a rendered sequence's pictures
// through the platform's camera and its true rotations through the motion sensors.
struct ManagedInstantRun {
    explicit ManagedInstantRun(const FloorSequence& sequence) : s(sequence) {}

    // Started, the tracker made, shown picture 0 until it offers a start pose, then switched to
    // Tracking.
    ::testing::AssertionResult start() {
        managed.start();
        if (!managed.sdk->isRunning() || managed.component->deviceMotion() == nullptr)
            return ::testing::AssertionFailure() << "the SDK runs without motion sensors";
        auto made = managed.manager().createInstantTracker(
            std::make_shared<RecordingInstantObserver>(events),
            [this](tracker_manager_testing::TrackerManagerInternal::InstantTrackerConfiguration& configuration) {
                if (detectPlanes) configuration.enablePlaneDetection([](sdk::PlaneDetectionConfiguration&) {});
            });
        if (!made.isSuccess()) return ::testing::AssertionFailure() << "no instant tracker";
        tracker = made.value;
        if (!showUntil(0, [&] { return heard("pose"); }))
            return ::testing::AssertionFailure() << ::testing::PrintToString(events.all());
        tracker->setActiveInstantTrackingState(sdk::InstantTrackingState::Tracking);
        if (!showUntil(0, [&] { return heard("changed Tracking"); }))
            return ::testing::AssertionFailure() << ::testing::PrintToString(events.all());
        return ::testing::AssertionSuccess();
    }

    // The device's rotation at picture i, then the picture (or, `covered`, a dark frame) as the
    // next camera frame and one update of the SDK.
    void show(int i, bool covered = false) {
        managed.component->deviceMotion()->notifyNewRotationEvent(deviceRotation(s, i));
        if (covered)
            std::fill(nv21.begin(), nv21.begin() + 640 * 480, static_cast<unsigned char>(12));
        else
            std::copy(s.frames[static_cast<std::size_t>(i)].begin(), s.frames[static_cast<std::size_t>(i)].end(),
                      nv21.begin());
        managed.component->camera.deliverFrame(cloud_testing::nv21CameraFrame(nv21, ++frameId, 60.0f));
        managed.sdk->update();
    }

    bool heard(const std::string& prefix, std::size_t from = 0) const {
        const Strings all = events.all();
        return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    }

    // Bounded waits: the engine may run its steps on a thread of its own.
    template <class Done>
    bool showUntil(int i, const Done& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            show(i);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    // The engine's last step as the instant module took it: when it was made and the instant
    // targets it held, reported or not.
    universal_sdk::InstantState lastStep() const {
        auto* module = dynamic_cast<universal_sdk::FalvinIrInstantTrackingPluginModule*>(
            managed.plugin(universal_sdk::FalvinIrPlugin::kIdentifier)->getInstantTrackingPluginModule());
        return module != nullptr ? module->getTrackingState() : universal_sdk::InstantState();
    }

    // Shows picture i until the tracker reports on it, however long the engine's own thread
    // takes (a bounded wait only against a hang), so that no picture is passed over on a slow
    // machine; then waits for the work it started on the pool (settleBackgroundWork), so that
    // the next picture comes only once that has run: the engine's threads and the pool's are
    // the product's, the test only paces the camera to them. A report names the camera frame it
    // was made from ("begin <id>"): the pose in the bucket belongs to the picture shown as that
    // frame, and `tracked` hears (picture, camera from map) of each report of a tracked target.
    // A target that was lost and is not found again is not reported at all (its observer hears
    // nothing for such a frame): the picture is taken once the engine has made two steps
    // without an instant target since it was first shown, each followed by the pool's work
    // (the recognition run that looks for the lost map in the newest picture). False when the
    // pool's work hangs.
    bool showInLockStep(int i, const std::function<void(int, const Eigen::Matrix4d&)>& tracked) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::int64_t lastStepMade = lastStep().timestamp.value;
        int silentSteps = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::size_t before = events.all().size();
            pictureOfFrame[frameId + 1] = i;
            show(i);
            const Strings all = events.all();
            long reported = -1;
            bool wasTracked = false;
            for (std::size_t k = before; k < all.size(); ++k) {
                if (all[k].rfind("begin ", 0) == 0) reported = std::stol(all[k].substr(6)), wasTracked = false;
                if (all[k].rfind("tracked", 0) == 0 || all[k].rfind("started", 0) == 0) wasTracked = true;
            }
            const auto& targets = managed.sdk->getTrackingInterface()->getRecognizedTargetsBucket().getInstantTargets();
            const auto picture = pictureOfFrame.find(reported);
            if (wasTracked && picture != pictureOfFrame.end() && !targets.empty() && targets.front() != nullptr)
                tracked(picture->second, cameraFromMap(*targets.front()));
            if (picture != pictureOfFrame.end() && picture->second == i) break;
            const universal_sdk::InstantState step = lastStep();
            if (step.timestamp.value != lastStepMade) {
                lastStepMade = step.timestamp.value;
                silentSteps = step.targets.empty() ? silentSteps + 1 : 0;
                if (silentSteps > 0 && !settleBackgroundWork()) return false;
                if (silentSteps >= 2) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return settleBackgroundWork();
    }

    const FloorSequence& s;
    bool detectPlanes = false;  // set before start
    Events events;  // outlives the SDK, whose tracker reports to it
    tracker_manager_testing::ManagedSdk managed;
    std::shared_ptr<sdk::InstantTracker> tracker;
    long frameId = 0;
    std::vector<unsigned char> nv21 = std::vector<unsigned char>(640 * 480 * 3 / 2, 128);
    std::map<long, int> pictureOfFrame;
};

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
    ManagedInstantRun run(s);
    ASSERT_TRUE(run.start());

    // Each later picture in lock step with the engine and the pool.
    Poses poses(kFloorFrames, Eigen::Matrix4d::Zero());
    for (int i = 1; i < kFloorFrames; ++i)
        ASSERT_TRUE(run.showInLockStep(i, [&poses](int picture, const Eigen::Matrix4d& pose) {
            poses[static_cast<std::size_t>(picture)] = pose;
        }));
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
    const std::size_t beforeCover = run.events.all().size();
    int coveredFrames = 0;
    const auto coverDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!run.heard("stopped", beforeCover) && std::chrono::steady_clock::now() < coverDeadline) {
        run.show(kFloorFrames - 1, true);
        ++coveredFrames;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(run.heard("stopped", beforeCover)) << "a covered lens loses the target";
    ASSERT_TRUE(settleBackgroundWork());
    {
        const double depth = 2.0 * fit.scale;
        int foundAt = -1, trackedAfter = 0;
        double worstCentre = 0.0, worstRotation = 0.0;
        for (int i = 40; i >= 30; --i)
            ASSERT_TRUE(run.showInLockStep(i, [&](int shown, const Eigen::Matrix4d& now) {
                if (foundAt < 0) foundAt = shown;
                ++trackedAfter;
                const Eigen::Matrix4d& then = poses[static_cast<std::size_t>(shown)];
                if (!then.isZero()) {
                    worstCentre = std::max(worstCentre, (centreOf(now) - centreOf(then)).norm());
                    worstRotation =
                        std::max(worstRotation, angleBetween(now.topLeftCorner<3, 3>(), then.topLeftCorner<3, 3>()));
                }
            }));
        std::printf("through the tracker manager: lost after %d covered frames, found again at picture %d, %d reports "
                    "tracked after it, worst centre %.4f (%.2f %% of depth), worst rotation %.3f degrees\n",
                    coveredFrames, foundAt, trackedAfter, worstCentre, 100.0 * worstCentre / depth, worstRotation);
        EXPECT_GE(foundAt, 37) << "found again within a few frames of the revisit";
        EXPECT_GE(trackedAfter, 8);
        EXPECT_LT(worstCentre, 0.05 * depth);
        EXPECT_LT(worstRotation, 3.0);
    }
    run.managed.sdk->stop();
}

// A young map lost under a covered lens: the camera follows the floor for a few pictures only,
// the lens is covered for six frames, then the camera rests on the last picture it tracked. The
// map is found again, where it was: the pose reported for that picture is the one reported
// before the loss, within 5 % of the scene's depth (the camera is about 2 units from the floor)
// and 3 degrees. The relocaliser found maps of 13 tracked pictures 1.4 to 6 % of the depth off
// (which the tracker dropped), or on the floor's next tile 80 % off, and none of 23 or 29 (two
// key frames that saw other views): the map stayed lost for as long as the camera rested there.
// Runs: found again after 3 or 4 frames, 0.1 to 0.4 % of the depth from the pose before.
TEST(InstantTrackingSequenceTest, AYoungMapLostUnderACoveredLensIsFoundAgainWhenItsViewComesBack) {
    const FloorSequence& s = floorSequence();
    ASSERT_EQ(static_cast<int>(s.frames.size()), kFloorFrames) << "POV-Ray, python3-skimage or python3-pil missing";
    for (const int trackedPictures : {13, 23, 29}) {
        SCOPED_TRACE(trackedPictures);
        ManagedInstantRun run(s);
        ASSERT_TRUE(run.start());
        Poses poses(kFloorFrames, Eigen::Matrix4d::Zero());
        for (int i = 1; i <= trackedPictures; ++i)
            ASSERT_TRUE(run.showInLockStep(i, [&poses](int picture, const Eigen::Matrix4d& pose) {
                poses[static_cast<std::size_t>(picture)] = pose;
            }));
        const Eigen::Matrix4d before = poses[static_cast<std::size_t>(trackedPictures)];
        ASSERT_FALSE(before.isZero()) << "the last picture before the cover is tracked";
        const std::size_t beforeCover = run.events.all().size();
        for (int k = 0; k < 6; ++k) {
            run.show(trackedPictures, true);
            ASSERT_TRUE(settleBackgroundWork());
        }
        ASSERT_TRUE(run.heard("stopped", beforeCover)) << "a covered lens loses the target";
        const double depth = 2.0 * fitPath(s, poses).scale;
        int foundAfter = -1;
        Eigen::Matrix4d again = Eigen::Matrix4d::Zero();
        for (int k = 0; k < 150 && foundAfter < 0; ++k) {
            ASSERT_TRUE(run.showInLockStep(trackedPictures, [&](int, const Eigen::Matrix4d& pose) {
                foundAfter = k;
                again = pose;
            }));
        }
        ASSERT_GE(foundAfter, 0) << "never tracked again";
        const double centre = (centreOf(again) - centreOf(before)).norm();
        const double rotation = angleBetween(again.topLeftCorner<3, 3>(), before.topLeftCorner<3, 3>());
        std::printf("tracked %d pictures, covered for 6 frames: found again after %d frames, %.2f %% of depth and "
                    "%.2f degrees from the pose before the loss\n",
                    trackedPictures, foundAfter, 100.0 * centre / depth, rotation);
        EXPECT_LT(centre, 0.05 * depth);
        EXPECT_LT(rotation, 3.0);
        run.managed.sdk->stop();
    }
}

// The similarity that carries the world into the map of a tracked pass (map point = scale *
// mapFromWorld * world point + offset), fitted over every tracked frame as a whole: the chordal
// mean of the frames' own rotations from the world, then the scale and offset of their camera
// centres under it by least squares. No single frame sets the map's axes, so one frame's error
// is not spread over the others.
struct Similarity {
    int tracked = 0;
    Eigen::Matrix3d mapFromWorld = Eigen::Matrix3d::Identity();
    double scale = 0.0;
    Eigen::Vector3d offset = Eigen::Vector3d::Zero();
};

Similarity fitSimilarity(const FloorSequence& s, const Poses& poses) {
    Similarity fit;
    Eigen::Matrix3d sum = Eigen::Matrix3d::Zero();
    Eigen::Vector3d worldMean = Eigen::Vector3d::Zero(), mapMean = Eigen::Vector3d::Zero();
    for (std::size_t i = 0; i < poses.size(); ++i) {
        if (poses[i].isZero()) continue;
        ++fit.tracked;
        sum += poses[i].topLeftCorner<3, 3>().transpose() * s.rotations[i];
        worldMean += centreOf(s.rotations[i], s.translations[i]);
        mapMean += centreOf(poses[i]);
    }
    if (fit.tracked == 0) return fit;
    worldMean /= fit.tracked;
    mapMean /= fit.tracked;
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(sum, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d flip = Eigen::Matrix3d::Identity();
    flip(2, 2) = (svd.matrixU() * svd.matrixV().transpose()).determinant() < 0.0 ? -1.0 : 1.0;
    fit.mapFromWorld = svd.matrixU() * flip * svd.matrixV().transpose();
    double dot = 0.0, norm = 0.0;
    for (std::size_t i = 0; i < poses.size(); ++i) {
        if (poses[i].isZero()) continue;
        const Eigen::Vector3d world = fit.mapFromWorld * (centreOf(s.rotations[i], s.translations[i]) - worldMean);
        dot += world.dot(centreOf(poses[i]) - mapMean);
        norm += world.squaredNorm();
    }
    fit.scale = norm > 0.0 ? dot / norm : 1.0;
    if (!(fit.scale > 0.0)) fit.scale = 1.0;  // a path too short to say: compare directions only
    fit.offset = mapMean - fit.scale * fit.mapFromWorld * worldMean;
    return fit;
}

// How far a reported pose is from the truth after the pass's similarity fit: its camera
// centre's error as a share of `depth` (world units), and the worst pixel error of five world
// points the true camera sees at that depth (at the picture's middle and the middles of its
// quarters) projected with the reported pose (infinite for a point it puts behind the camera).
struct FrameError {
    double depthShare = 0.0;
    double pixels = 0.0;
    double degrees = 0.0;  // the reported camera's rotation from the true one
};

FrameError frameError(const FloorSequence& s, const Poses& poses, const Similarity& fit, int i, double depth) {
    const auto at = [](const auto& v, int k) -> const auto& { return v[static_cast<std::size_t>(k)]; };
    const Eigen::Vector3d trueCentre = centreOf(at(s.rotations, i), at(s.translations, i));
    const Eigen::Vector3d centre = fit.mapFromWorld.transpose() * (centreOf(at(poses, i)) - fit.offset) / fit.scale;
    const Eigen::Matrix3d rotation = at(poses, i).topLeftCorner<3, 3>() * fit.mapFromWorld;  // camera from world
    const double f = 320.0 / std::tan(3.14159265358979 / 6.0), cx = 319.5, cy = 239.5;
    FrameError error;
    error.depthShare = (centre - trueCentre).norm() / depth;
    error.degrees = angleBetween(rotation, at(s.rotations, i));
    for (const auto& [u, v] : {std::pair{320.0, 240.0}, {160.0, 120.0}, {480.0, 120.0}, {160.0, 360.0}, {480.0, 360.0}}) {
        const Eigen::Vector3d seen = depth * Eigen::Vector3d((u - cx) / f, (v - cy) / f, 1.0);
        const Eigen::Vector3d world = at(s.rotations, i).transpose() * (seen - at(s.translations, i));
        const Eigen::Vector3d p = rotation * (world - centre);
        const double pixels = p.z() <= 0.0 ? std::numeric_limits<double>::infinity()
                                           : std::hypot(f * p.x() / p.z() + cx - u, f * p.y() / p.z() + cy - v);
        error.pixels = std::max(error.pixels, pixels);
    }
    return error;
}

// A user's hurried look around the room through the product's own path: a slow start, a fast
// arc with exposure blur (16 to 22 pixels of motion a frame) and a turn on the spot of 2
// degrees a frame (about 20 pixels), each picture in lock step with the engine and the pool,
// then back over the views of the slow start (pictures 14 down to 4), which the map holds. The
// tracker may lose the room where it cannot follow, but no frame it reports tracked may be more
// than 5 % of the scene's depth (the camera stands 2.8 units from the table it looks at) or 20
// pixels off the truth after the pass's similarity fit.
struct RushPass {
    Poses poses = Poses(kRushFrames, Eigen::Matrix4d::Zero());  // the way out
    Poses again = Poses(kRushFrames, Eigen::Matrix4d::Zero());  // the way back
    int foundAt = -1;  // the first picture of the way back reported tracked
    Similarity fit;
};

::testing::AssertionResult runRush(RushPass& pass) {
    const FloorSequence& s = rushSequence();
    if (static_cast<int>(s.frames.size()) != kRushFrames)
        return ::testing::AssertionFailure() << "POV-Ray, python3-skimage or python3-pil missing";
    ManagedInstantRun run(s);
    if (const auto started = run.start(); !started) return started;
    for (int i = 1; i < kRushFrames; ++i)
        if (!run.showInLockStep(i, [&pass](int picture, const Eigen::Matrix4d& pose) {
                pass.poses[static_cast<std::size_t>(picture)] = pose;
            }))
            return ::testing::AssertionFailure() << "the pool hangs at picture " << i;
    for (int i = 14; i >= 4; --i)
        if (!run.showInLockStep(i, [&pass](int picture, const Eigen::Matrix4d& pose) {
                if (picture > 14) return;
                if (pass.foundAt < 0) pass.foundAt = picture;
                pass.again[static_cast<std::size_t>(picture)] = pose;
            }))
            return ::testing::AssertionFailure() << "the pool hangs at picture " << i << " of the way back";
    run.managed.sdk->stop();
    pass.fit = fitSimilarity(s, pass.poses);
    return ::testing::AssertionSuccess();
}

// The frames of `poses` in [from, to] reported tracked beyond the bounds, each printed.
Strings wrongFrames(const RushPass& pass, const Poses& poses, int from, int to, const char* label) {
    const double depth = 2.8;
    Strings wrong;
    for (int i = from; i <= to; ++i) {
        if (poses[static_cast<std::size_t>(i)].isZero()) continue;
        const FrameError error = frameError(rushSequence(), poses, pass.fit, i, depth);
        char text[112];
        std::snprintf(text, sizeof text, "%sframe %d: %.2f %% of depth, %.1f pixels, %.2f degrees", label, i,
                      100.0 * error.depthShare, error.pixels, error.degrees);
        std::printf("%s\n", text);
        if (error.depthShare > 0.05 || error.pixels > 20.0) wrong.emplace_back(text);
    }
    return wrong;
}

// The way out: the blurred fast arc had frames reported tracked where flow had left the
// points (frame 18 at 5.8 degrees and 8.8 % of depth off).
TEST(InstantTrackingSequenceTest, TheTrackerManagerReportsNoWrongPoseThroughAFastArcAndATurnOnTheSpot) {
    RushPass pass;
    ASSERT_TRUE(runRush(pass));
    ASSERT_GT(pass.fit.tracked, 0) << "nothing tracked";
    int slow = 0, fast = 0, turn = 0;
    for (int i = 1; i < kRushFrames; ++i)
        if (!pass.poses[static_cast<std::size_t>(i)].isZero()) ++(i < kRushFastFrom ? slow : i < kRushTurnFrom ? fast : turn);
    std::printf("through the tracker manager: tracked %d of %d slow, %d of %d fast, %d of %d turning frames, map "
                "scale %.3f\n",
                slow, kRushFastFrom - 1, fast, kRushTurnFrom - kRushFastFrom, turn, kRushFrames - kRushTurnFrom,
                pass.fit.scale);
    EXPECT_EQ(wrongFrames(pass, pass.poses, 1, kRushFrames - 1, ""), Strings{})
        << "frames reported tracked while off the truth";
    EXPECT_GE(slow, kRushFastFrom - 3) << "the slow start is followed";
}

// The way back: the lost map is found again within a few pictures, held to the same bounds.
// Found again, the map of two key frames holds the camera on 40 to 60 descriptor matches where
// flow had carried 140 and more: the relocaliser had found poses a sixth of the scene's depth
// off (their support in 3 of the 15 cells the map is seen in), the coarse stage carried right
// finds a seventh off, and key frames taken there kept the way back up to 16 % of depth off.
// Where the way out left a map that the first picture of the way back matches 11 % of depth
// off (in about one run in nine), the tracker followed that find on: every frame of the way
// back was reported 5 to 14 % of depth off. The tracker judges a find on the picture it was
// made on and drops one its fine stage moves away from; a later picture finds the map where it
// is.
TEST(InstantTrackingSequenceTest, TheTrackerManagerFindsTheMapAgainAfterAFastArcAndATurnOnTheSpot) {
    RushPass pass;
    ASSERT_TRUE(runRush(pass));
    ASSERT_GT(pass.fit.tracked, 0) << "nothing tracked";
    const Strings wrong = wrongFrames(pass, pass.again, 4, 14, "again ");
    std::printf("back over the slow start: found again at picture %d\n", pass.foundAt);
    EXPECT_EQ(wrong, Strings{}) << "frames reported tracked while off the truth";
    EXPECT_GE(pass.foundAt, 8) << "found again within a few pictures of the return";
}

}  // namespace norvaso::instant_tracking_sequence_test

namespace norvaso::instant_tracking_sequence_test {

// The upward planes of the engine's last step while its instant target is tracked, in the
// target's map axes (those of cameraFromMap): each one's unit normal and a point on it. A
// plane's model matrix is the target's times Rx(-90) P Rx(90), P the engine's plane pose.
struct UpwardPlane {
    Eigen::Vector3d normal;
    Eigen::Vector3d position;
};
std::vector<UpwardPlane> upwardPlanes(const ManagedInstantRun& run) {
    const universal_sdk::InstantState state = run.lastStep();
    std::vector<UpwardPlane> planes;
    if (state.targets.size() != 1 || !state.targets.front().tracking) return planes;
    const Eigen::Matrix4d targetModel = toEigen(state.targets.front().modelMatrix);
    for (const universal_sdk::PlaneState& plane : state.planes) {
        if (plane.planeType != 0) continue;
        const Eigen::Matrix4d inMap = targetModel.inverse() * toEigen(plane.modelMatrix);
        const Eigen::Matrix4d engineAxes = inMap * universal_sdk::testing::rx(-90);
        planes.push_back({engineAxes.block<3, 1>(0, 2).normalized(), inMap.block<3, 1>(0, 3)});
    }
    return planes;
}

// The floor through the product's own path with plane detection on, over the whole sequence:
// the way out, a covered lens and the revisit of pictures 40 to 30. Every upward plane reported
// with a tracked target is the floor (the camera stands 1.4 above it) or the box's top (1.0
// below the camera), within 3 degrees of the true up and 5 % of the true height after the
// way out's similarity fit: the floor the map's cloud holds is that close. Nor does the floor
// turn away from where it was first reported: each pass grew the plane it kept with a widened
// band, took in the box's points beside it and widened the band again, so that the floor
// tilted further with every pass (0.9 to 1.7 degrees from the truth here, a turn of 0.86; 8
// degrees over a longer walk). Runs: 0.1 degrees of turn, 1.0 degrees and 0.7 % from the truth.
TEST(InstantTrackingSequenceTest, TheTrackerManagerReportsTheFloorWhereTheCloudHoldsItOverTheWholeSequence) {
    const FloorSequence& s = floorSequence();
    ASSERT_EQ(static_cast<int>(s.frames.size()), kFloorFrames) << "POV-Ray, python3-skimage or python3-pil missing";
    ManagedInstantRun run(s);
    run.detectPlanes = true;
    ASSERT_TRUE(run.start());
    struct Report {
        int step, picture;
        Eigen::Matrix4d pose;
        std::vector<UpwardPlane> planes;
    };
    std::vector<Report> reports;
    Poses poses(kFloorFrames, Eigen::Matrix4d::Zero());
    int step = 0;
    const auto keep = [&](int picture, const Eigen::Matrix4d& pose) {
        reports.push_back({step, picture, pose, upwardPlanes(run)});
    };
    for (int i = 1; i < kFloorFrames; ++i, ++step)
        ASSERT_TRUE(run.showInLockStep(i, [&](int picture, const Eigen::Matrix4d& pose) {
            poses[static_cast<std::size_t>(picture)] = pose;
            keep(picture, pose);
        }));
    const std::size_t beforeCover = run.events.all().size();
    const auto coverDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!run.heard("stopped", beforeCover) && std::chrono::steady_clock::now() < coverDeadline) {
        run.show(kFloorFrames - 1, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(settleBackgroundWork());
    for (int i = 40; i >= 30; --i, ++step) ASSERT_TRUE(run.showInLockStep(i, keep));
    run.managed.sdk->stop();

    const Similarity fit = fitSimilarity(s, poses);
    ASSERT_GT(fit.tracked, 0) << "nothing tracked";
    const Eigen::Vector3d trueUp = fit.mapFromWorld * Eigen::Vector3d(0, -1, 0);  // the world's y points down
    int floorReports = 0;
    double worstAngle = 0.0, worstShare = 0.0, worstTurn = 0.0;
    Eigen::Vector3d firstFloor = Eigen::Vector3d::Zero();
    Strings wrong;
    for (const Report& report : reports) {
        for (const UpwardPlane& plane : report.planes) {
            const double angle = std::acos(std::clamp(plane.normal.dot(trueUp), -1.0, 1.0)) * 57.29577951308232;
            // The camera's height above the plane, in world units.
            const double height = plane.normal.dot(centreOf(report.pose) - plane.position) / fit.scale;
            const bool box = std::fabs(height - 1.0) < std::fabs(height - 1.4);
            const double share = height / (box ? 1.0 : 1.4) - 1.0;
            char text[128];
            std::snprintf(text, sizeof text, "step %d picture %d: %s %.2f degrees from the true up, height %.3f (%+.1f %%)",
                          report.step, report.picture, box ? "box" : "floor", angle, height, 100.0 * share);
            std::printf("%s\n", text);
            if (!box) {
                ++floorReports;
                worstAngle = std::max(worstAngle, angle);
                worstShare = std::max(worstShare, std::fabs(share));
                if (firstFloor.isZero()) firstFloor = plane.normal;
                worstTurn = std::max(
                    worstTurn, std::acos(std::clamp(plane.normal.dot(firstFloor), -1.0, 1.0)) * 57.29577951308232);
            }
            if (angle > 3.0 || std::fabs(share) > 0.05) wrong.emplace_back(text);
        }
    }
    std::printf("floor reported with %d of %zu tracked reports, worst %.2f degrees and %.1f %% of its height, turned "
                "by up to %.2f degrees from its first report\n",
                floorReports, reports.size(), worstAngle, 100.0 * worstShare, worstTurn);
    EXPECT_GT(floorReports, 0) << "the floor was never reported";
    EXPECT_LT(worstTurn, 0.5) << "the floor turns away from where it was found";
    EXPECT_EQ(wrong, Strings{}) << "planes reported off the floor and the box";
}

}  // namespace norvaso::instant_tracking_sequence_test
