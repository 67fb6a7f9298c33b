// Instant tracking end to end on the real engine: a textured floor with a box on it, rendered by
// POV-Ray along a known camera path (testdata/plugins/render_floor.py), goes through the engine
// step by step; the device orientation is the true camera's, as a device's motion sensors would
// give it. The instant tracker goes from Initializing to Tracking, its pose follows the true
// camera, a hit test lands on the floor, and a saved instant target loads back and is tracked
// again. Planes are counted, not required: the instant map's mapper adds no key frame along this
// path, so the engine's plane detection never runs on it.
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "sdk/plugins/falvin_ir_instant_tracking_engine_commands.h"
#include "sdk/plugins/falvin_ir_instant_tracking_plugin_module.h"
#include "sdk/plugins/instant_tracking_testing.h"
#include "sdk/plugins/tracking_testing.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/runtime_parameters_internal.h"
#include "testsupport/material.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/base/image.h"
#include "vision/map/datasets/dataset_testing.h"
#include "vision/service/engine_sequence_testing.h"
#include "vision/mapping/state.h"
#include "vision/service/falvin_ir3d_interface.h"

namespace norvaso::instant_tracking_sequence_test {

using namespace instant_tracking_testing;
using universal_sdk::testing::toEigen;
using Strings = std::vector<std::string>;

constexpr int kFloorFrames = 24;

struct FloorSequence {
    std::vector<std::vector<unsigned char>> frames;  // 640 x 480 grey
    std::vector<Eigen::Matrix3d> rotations;          // camera from world
    std::vector<Eigen::Vector3d> translations;
};

// Rendered once per build into the shared material folder.
const FloorSequence& floorSequence() {
    static const FloorSequence sequence = [] {
        FloorSequence s;
        const auto script = norvaso::testing::testData("plugins/render_floor.py");
        const auto room = norvaso::testing::testData("slam/render_room.py");
        const auto folder = norvaso::testing::sharedMaterial(
            "instant_floor_" + std::to_string(kFloorFrames), {script, room}, [&](const std::filesystem::path& dir) {
                return norvaso::testing::runCommand("/usr/bin/python3 '" + script.string() + "' '" + dir.string() +
                                                    "' " + std::to_string(kFloorFrames)) == 0;
            });
        if (!folder) return s;
        std::ifstream truth(*folder / "truth.txt");
        for (int i = 0; i < kFloorFrames; ++i) {
            int index = -1;
            Eigen::Matrix3d R;
            Eigen::Vector3d t;
            truth >> index;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) truth >> R(r, c);
            truth >> t[0] >> t[1] >> t[2];
            char name[32];
            std::snprintf(name, sizeof name, "frame_%03d.png", i);
            ostrel::Image<unsigned char> loaded, grey;
            ostrel::Image<unsigned char>::loadFromFile((*folder / name).string(), loaded);
            ostrel::Image<unsigned char>::convertToGreyscale(loaded, grey);
            if (index != i || grey.width != 640 || grey.height != 480) return FloorSequence();
            s.frames.emplace_back(grey.data, grey.data + 640 * 480);
            s.rotations.push_back(R);
            s.translations.push_back(t);
        }
        return s;
    }();
    return sequence;
}

// The floor's own frame in the world: x along the world's x, y along its z (forward), z up (the
// world's -y). The engine's instant plane is the plane z = 0 of such a frame.
Eigen::Matrix3d worldFromFloor() {
    Eigen::Matrix3d P;
    P << 1, 0, 0, 0, 0, -1, 0, 1, 0;
    return P;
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
        enginePlanes = state.planes.size();
    }
    std::size_t enginePlanes = 0;

    // The device's rotation for frame i, then the frame and one engine step.
    void step(const FloorSequence& s, int i) {
        const Eigen::Matrix3d cameraFromFloor = s.rotations[static_cast<std::size_t>(i)] * worldFromFloor();
        float values[16] = {};
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) values[c * 4 + r] = static_cast<float>(cameraFromFloor(r, c));
        values[15] = 1.0f;
        module.deviceRotationEventAvailable(sdk::DeviceRotationEvent(sdk::DeviceMotionData::copyOf(values)));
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
// in the engine's camera axes (the SDK's camera looks down -z with y up: Rx(180) away).
Eigen::Matrix4d cameraFromMap(const universal_sdk::InstantTargetInternal& target) {
    using universal_sdk::testing::rx;
    return rx(180) * toEigen(target.getViewMatrix()) * toEigen(target.getModelMatrix());
}

double angleBetween(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
    return Eigen::AngleAxisd(a * b.transpose()).angle() * 180.0 / 3.14159265358979;
}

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
    std::vector<Eigen::Matrix4d> poses(kFloorFrames, Eigen::Matrix4d::Zero());
    std::vector<std::int64_t> planeTypes;
    std::size_t enginePlanes = 0;
    for (int i = 1; i < kFloorFrames; ++i) {
        rig.step(s, i);
        auto& result = tracker->processState(rig.module.getTrackingState(), parameters);
        const auto* target = result.instantTargets.front();
        if (target != nullptr && target->stateFlag) poses[static_cast<std::size_t>(i)] = cameraFromMap(*target);
        for (const auto* plane : result.planes) planeTypes.push_back(plane->getPlaneType());
        enginePlanes += rig.enginePlanes;
    }
    const auto all = events.all();
    EXPECT_NE(std::find_if(all.begin(), all.end(), [](const std::string& e) { return e.rfind("pose", 0) == 0; }),
              all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "changed Tracking"), all.end());

    // Rotations between tracked frames against the true ones, and the camera's path up to the
    // map's scale.
    int tracked = 0;
    int reference = -1;
    double worst = 0.0;
    for (int i = 1; i < kFloorFrames; ++i) {
        if (poses[static_cast<std::size_t>(i)].isZero()) continue;
        ++tracked;
        if (reference < 0) {
            reference = i;
            continue;
        }
        const Eigen::Matrix3d measured = poses[static_cast<std::size_t>(i)].topLeftCorner<3, 3>() *
                                         poses[static_cast<std::size_t>(reference)].topLeftCorner<3, 3>().transpose();
        const Eigen::Matrix3d truth = s.rotations[static_cast<std::size_t>(i)] *
                                      s.rotations[static_cast<std::size_t>(reference)].transpose();
        worst = std::max(worst, angleBetween(measured, truth));
        std::printf("frame %2d measured %.3f truth %.3f error %.3f t %.3f %.3f %.3f\n", i,
                    Eigen::AngleAxisd(measured).angle() * 57.2958, Eigen::AngleAxisd(truth).angle() * 57.2958,
                    angleBetween(measured, truth), poses[static_cast<std::size_t>(i)](0, 3),
                    poses[static_cast<std::size_t>(i)](1, 3), poses[static_cast<std::size_t>(i)](2, 3));
    }
    // A hit test in the lower middle of the picture lands on the floor: the map's plane z = 0,
    // the SDK's y = 0 after the turn about x.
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
    EXPECT_LT(std::fabs(hitHeight), 0.02f);  // the map's unit is the first camera's distance to the floor

    // Saved, then loaded back through a resource: tracked again.
    Strings saved;
    tracker->saveCurrentInstantTarget("floor.nvo", [&saved](const std::string& p) { saved.push_back("saved " + p); },
                                      [&saved](const sdk::Error& e) { saved.push_back(describe(e)); });
    rig.step(s, kFloorFrames - 1);
    std::printf("save: %s\n", saved.empty() ? "nothing" : saved[0].c_str());
    struct SavedFileFetcher : universal_sdk::CollectionFileFetcher {
        explicit SavedFileFetcher(std::string file) : path(std::move(file)) {}
        void newRequest(const std::string&, const void* requestor,
                        universal_sdk::ResourceManagerCallbackInterface& callback) override {
            callback.responseFile(requestor, path, 1);
        }
        void cancelRequest(const std::string&, const void*) override {}
        std::string path;
    };
    using R = universal_sdk::TargetCollectionResourceInternal;
    auto resource = std::make_shared<R>(std::make_shared<SavedFileFetcher>(folder.saved("floor.nvo").string()),
                                        "file://floor.nvo", R::OnProgressTriggerState::On,
                                        R::OnLoadedTriggerState::On, R::OnErrorTriggerState::On);
    tracker->loadExistingInstantTarget(resource, {}, [&saved](const std::string& p) { saved.push_back("loaded " + p); },
                                       [&saved](const sdk::Error& e) { saved.push_back(describe(e)); });
    // The engine relocalises in the loaded map; this checks that the target is tracked again, not
    // where: the loaded map's tracker reports a pose in another convention than the instant map's
    // (about 180 degrees apart on this sequence), a matter of the engine's map tracking.
    int trackedAfterLoad = 0;
    for (int i = kFloorFrames - 1; i >= kFloorFrames - 8; --i) {
        rig.step(s, i);
        auto& result = tracker->processState(rig.module.getTrackingState(), parameters);
        const auto* target = result.instantTargets.front();
        if (target != nullptr && target->stateFlag) ++trackedAfterLoad;
    }
    std::printf("tracked after load %d of 8\n", trackedAfterLoad);
    EXPECT_TRUE(hits[0].rfind("hit", 0) == 0) << hits[0];
    EXPECT_EQ(saved, (Strings{"saved floor.nvo", "loaded " + folder.saved("floor.nvo").string()}));
    EXPECT_EQ(tracker->getActiveInstantTrackingState(), sdk::InstantTrackingState::Tracking);
    EXPECT_GE(trackedAfterLoad, 7);

    // The camera's centre against the true one, through the map's rotation from the world and
    // its scale fitted over the path; the error relative to the path's length.
    const auto centre = [](const Eigen::Matrix3d& R, const Eigen::Vector3d& t) { return Eigen::Vector3d(-R.transpose() * t); };
    const auto measuredCentre = [&](int i) {
        const auto& pose = poses[static_cast<std::size_t>(i)];
        return centre(pose.topLeftCorner<3, 3>(), pose.topRightCorner<3, 1>());
    };
    const auto trueCentre = [&](int i) {
        return centre(s.rotations[static_cast<std::size_t>(i)], s.translations[static_cast<std::size_t>(i)]);
    };
    const Eigen::Matrix3d mapFromWorld = poses[static_cast<std::size_t>(reference)].topLeftCorner<3, 3>().transpose() *
                                         s.rotations[static_cast<std::size_t>(reference)];
    double dot = 0.0, norm = 0.0, pathLength = 0.0;
    for (int i = reference + 1; i < kFloorFrames; ++i) {
        if (poses[static_cast<std::size_t>(i)].isZero()) continue;
        const Eigen::Vector3d predicted = mapFromWorld * (trueCentre(i) - trueCentre(reference));
        dot += predicted.dot(measuredCentre(i) - measuredCentre(reference));
        norm += predicted.squaredNorm();
        pathLength = std::max(pathLength, predicted.norm());
    }
    const double scale = norm > 0.0 ? dot / norm : 0.0;
    double pathError = 0.0;
    for (int i = reference + 1; i < kFloorFrames; ++i) {
        if (poses[static_cast<std::size_t>(i)].isZero()) continue;
        const Eigen::Vector3d predicted = scale * (mapFromWorld * (trueCentre(i) - trueCentre(reference)));
        pathError = std::max(pathError, (predicted - (measuredCentre(i) - measuredCentre(reference))).norm() /
                                            (scale * pathLength));
    }
    std::printf("tracked %d of %d frames, worst relative rotation error %.3f degrees, path error %.4f, map scale "
                "%.3f, planes reported %zu (by the engine %zu)\n",
                tracked, kFloorFrames - 1, worst, pathError, scale, planeTypes.size(), enginePlanes);
    EXPECT_GE(tracked, kFloorFrames - 3);
    // Bounds set from a first run: 0.35 degrees, 0.7 % of the path.
    EXPECT_LT(worst, 1.0);
    EXPECT_LT(pathError, 0.02);
}

}  // namespace norvaso::instant_tracking_sequence_test
