#include "sdk/runtime/computer_vision_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/runtime/camera_service.h"
#include "sdk/runtime/device_motion_service.h"
#include "sdk/runtime/testing/fake_sdk.h"
#include "sdk/runtime/testing/fake_trackers.h"
#include "testsupport/capture.h"

namespace norvaso::universal_sdk {
namespace {

using runtime_testing::CallTrace;
using runtime_testing::FakeComputerVisionService;
using runtime_testing::FakeImageState;
using runtime_testing::FakeImageTracker;
using runtime_testing::FakeInstantState;
using runtime_testing::FakeInstantTracker;
using runtime_testing::FakeObjectState;
using runtime_testing::FakeObjectTracker;
using runtime_testing::FakeSdk;
using runtime_testing::FakeTrackingPlugin;
using runtime_testing::RecordingUpdateContext;
using runtime_testing::taggedViewMatrix;
using Calls = std::vector<std::string>;

constexpr const char* kImageEngine = "image-engine";
constexpr const char* kObjectEngine = "object-engine";
constexpr const char* kInstantEngine = "instant-engine";

// A camera pose whose view, as the service derives it, is a translation by -7 along x.
sdk::Matrix4 poseWithViewTag() {
    sdk::Matrix4 left = sdk::Matrix4().rotateX(-90.0f) * sdk::Matrix4().rotateZ(-90.0f);
    sdk::Matrix4 right = sdk::Matrix4().rotateX(180.0f);
    return left.invert() * sdk::Matrix4().translate(7.0f, 0.0f, 0.0f) * right.invert();
}

// The runtime's services and plug-in manager over the recording platform, with a tracking
// plug-in that brings one module of each kind and a computer vision service made for the fake
// tracker types. The writer of the bucket records into `trace`, as do trackers and modules.
struct Rig {
    explicit Rig(bool start = true) {
        sdk.worker.setComputerVisionServiceMaker(runtime_testing::fakeComputerVisionServiceMaker());
        EXPECT_TRUE(sdk.pluginManager.addPlugin(plugin).success);
        EXPECT_TRUE(sdk.serviceManager.registerService(ServiceIdentifier::ComputerVision));
        if (start) sdk.start();
        RecordingUpdateContext::trace = &trace;
    }
    ~Rig() { RecordingUpdateContext::trace = nullptr; }

    FakeComputerVisionService& service() {
        return dynamic_cast<FakeComputerVisionService&>(
            *sdk.serviceManager.getServiceForName(ServiceIdentifier::ComputerVision));
    }
    CameraService& camera() {
        return dynamic_cast<CameraService&>(
            *sdk.serviceManager.getServiceForName(ServiceIdentifier::Camera));
    }
    void cameraFrame(long id, const sdk::Matrix4& pose) {
        sdk.component.camera.deliverFrame(sdk::CameraFrame(
            id, id,
            sdk::ColorCameraFrameMetadata(60.0f, {640, 480}, sdk::CameraPosition::Front,
                                          sdk::ColorSpace::YUV_420_NV21, 1000),
            {}, pose));
    }
    long processedFrameId() {
        return sdk.bridges.trackingInterface.getInternalTrackingParameters().getProcessedFrameId();
    }
    const RecognizedTargetsBucketInternal& bucket() {
        return sdk.bridges.trackingInterface.getRecognizedTargetsBucket();
    }
    Calls deviceMotionCalls() { return sdk.trace().callsStartingWith("deviceMotion do"); }

    CallTrace trace;
    FakeSdk sdk;
    std::shared_ptr<FakeTrackingPlugin> plugin = std::make_shared<FakeTrackingPlugin>(
        "vision", FakeTrackingPlugin::Engines{kImageEngine, kObjectEngine, kInstantEngine}, &trace);
};

float viewTag(const sdk::Matrix4& view) {
    return view[12];
}

TEST(ComputerVisionServiceTest, AFrameWithoutTrackersHasNoProcessedFrameAndAnEmptyBucket) {
    Rig rig;
    rig.sdk.bridges.trackingInterface.getInternalTrackingParameters().setProcessedFrameId(5);
    rig.sdk.serviceManager.update();
    EXPECT_EQ(rig.processedFrameId(), -1);
    EXPECT_TRUE(rig.bucket().getImageTargets().empty());
    EXPECT_EQ(rig.bucket().getViewMatrix(), sdk::Matrix4());
    EXPECT_TRUE(rig.trace.calls().empty());
}

// One tracker of a kind per case, so the container's order does not enter the trace.
TEST(ComputerVisionServiceTest, UpdateFillsTheBucketFromEachKindsStates) {
    struct ImageSetup {
        bool enabled;
        FakeImageState state;
    };
    struct ObjectSetup {
        bool enabled;
        FakeObjectState state;
    };
    struct InstantSetup {
        int trackingState;
        FakeInstantState initialization;
        FakeInstantState tracking;
    };
    struct Case {
        const char* name;
        std::optional<ImageSetup> image;
        std::optional<ObjectSetup> object;
        std::optional<InstantSetup> instant;
        Calls calls;
        long processedFrameId;
        float viewTag;  // of the bucket's view matrix at the end
    };
    const std::string rendering = " angle 90 position 2";
    const Case cases[] = {
        {"image state with a target: the module's view",
         ImageSetup{true, {12, {{"a"}, {"b"}}}},
         {},
         {},
         {"I processState 12" + rendering, "writer imageTargets a b", "writer viewMatrix 5"},
         12,
         5},
        {"image state without targets: the camera pose's view",
         ImageSetup{true, {12, {}}},
         {},
         {},
         {"I processState 12" + rendering, "writer imageTargets", "writer viewMatrix -7"},
         12,
         -7},
        {"disabled image tracker: its frame counts, nothing else",
         ImageSetup{false, {12, {{"a"}}}},
         {},
         {},
         {},
         12,
         0},
        {"object state with a present target: view first, then the targets",
         {},
         ObjectSetup{true, {20, {{"o1", true}, {"o2", false}}}},
         {},
         {"O processState 20" + rendering, "writer viewMatrix 6", "writer objectTargets o1"},
         20,
         6},
        {"object state without a present target: the camera pose's view",
         {},
         ObjectSetup{true, {20, {{"o2", false}}}},
         {},
         {"O processState 20" + rendering, "writer viewMatrix -7", "writer objectTargets"},
         20,
         -7},
        {"disabled object tracker", {}, ObjectSetup{false, {20, {{"o1", true}}}}, {}, {}, 20, 0},
        {"initialising instant tracker: poses only, no frame",
         {},
         {},
         InstantSetup{0, {30, {{"x"}}}, {31, {{"y"}}}},
         {"N processState 30" + rendering, "writer initializationPoses N pose"},
         -1,
         0},
        {"tracking instant tracker: targets and planes, and its frame",
         {},
         {},
         InstantSetup{1, {30, {{"x"}}}, {31, {{"y"}}}},
         {"N processState 31" + rendering, "writer instantTargets y", "writer planes N plane"},
         31,
         0},
        {"instant tracker in no known state",
         {},
         {},
         InstantSetup{2, {30, {}}, {31, {}}},
         {},
         -1,
         0},
        {"all kinds: image, then object, then instant; the smallest frame id",
         ImageSetup{true, {12, {{"a"}}}},
         ObjectSetup{true, {8, {{"o1", true}}}},
         InstantSetup{1, {30, {}}, {31, {{"y"}}}},
         {"I processState 12" + rendering, "writer imageTargets a", "writer viewMatrix 5",
          "O processState 8" + rendering, "writer viewMatrix 6", "writer objectTargets o1",
          "N processState 31" + rendering, "writer instantTargets y", "writer planes N plane"},
         8,
         6},
        {"frames without an id do not count",
         ImageSetup{true, {-1, {}}},
         ObjectSetup{true, {4, {}}},
         {},
         {"I processState -1" + rendering, "writer imageTargets", "writer viewMatrix -7",
          "O processState 4" + rendering, "writer viewMatrix -7", "writer objectTargets"},
         4,
         -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.sdk.bridges.runtimeInterface.cameraToSurfaceAngleChanged(90.0f);
        rig.cameraFrame(1, poseWithViewTag());
        rig.plugin->image->setViewMatrix(taggedViewMatrix(5));
        rig.plugin->object->setViewMatrix(taggedViewMatrix(6));
        FakeImageTracker image("I", kImageEngine, &rig.trace, c.image && c.image->enabled);
        FakeObjectTracker object("O", kObjectEngine, &rig.trace, c.object && c.object->enabled);
        FakeInstantTracker instant("N", kInstantEngine, &rig.trace);
        FakeComputerVisionService& service = rig.service();
        if (c.image) {
            ASSERT_TRUE(service.addImageTracker(image).success);
            rig.plugin->image->setState(image, c.image->state);
        }
        if (c.object) {
            ASSERT_TRUE(service.addObjectTracker(object).success);
            rig.plugin->object->setState(object, c.object->state);
        }
        if (c.instant) {
            ASSERT_TRUE(service.addInstantTracker(instant).success);
            instant.setTrackingState(c.instant->trackingState);
            rig.plugin->instant->setStates(c.instant->initialization, c.instant->tracking);
        }
        rig.trace.clear();

        rig.sdk.serviceManager.update();

        EXPECT_EQ(rig.trace.calls(), c.calls);
        EXPECT_EQ(rig.processedFrameId(), c.processedFrameId);
        EXPECT_NEAR(viewTag(rig.bucket().getViewMatrix()), c.viewTag, 1e-4);
    }
}

TEST(ComputerVisionServiceTest, TheProcessedFrameIsTheSmallestOfAllTrackers) {
    Rig rig;
    FakeImageTracker first("I1", kImageEngine, &rig.trace), second("I2", kImageEngine, &rig.trace);
    FakeInstantTracker instant("N", kInstantEngine, &rig.trace);
    ASSERT_TRUE(rig.service().addImageTracker(first).success);
    ASSERT_TRUE(rig.service().addImageTracker(second).success);
    ASSERT_TRUE(rig.service().addInstantTracker(instant).success);
    rig.plugin->image->setState(first, {12, {}});
    rig.plugin->image->setState(second, {9, {}});
    rig.plugin->instant->setStates({3, {}}, {2, {}});  // initialising: its frame does not count
    rig.sdk.serviceManager.update();
    EXPECT_EQ(rig.processedFrameId(), 9);
}

// The scene layer's switch turns an instant tracker off: nothing is run or reported for it
// (its frame does not count either), and switched on again it runs as before.
TEST(ComputerVisionServiceTest, ADisabledInstantTrackerIsSkippedUntilEnabledAgain) {
    Rig rig;
    FakeInstantTracker instant("N", kInstantEngine, &rig.trace);
    ASSERT_TRUE(rig.service().addInstantTracker(instant).success);
    instant.setTrackingState(1);
    rig.plugin->instant->setStates({30, {}}, {31, {{"y"}}});
    instant.setEnabled(false);
    rig.trace.clear();
    rig.sdk.serviceManager.update();
    EXPECT_TRUE(rig.trace.calls().empty());
    EXPECT_EQ(rig.processedFrameId(), -1);

    instant.setEnabled(true);
    rig.sdk.serviceManager.update();
    ASSERT_FALSE(rig.trace.calls().empty());
    EXPECT_EQ(rig.trace.calls().front().rfind("N processState 31", 0), 0u);
    EXPECT_EQ(rig.processedFrameId(), 31);
}

TEST(ComputerVisionServiceTest, ATrackerWithoutAMatchingEngineIsRefusedWithItsKindsError) {
    struct Case {
        const char* kind;
        std::function<sdk::CallStatus(FakeComputerVisionService&, BaseTracker&)> add;
        int code;
        const char* domain;
        const char* message;
    };
    const Case cases[] = {
        {"image", [](auto& s, auto& t) { return s.addImageTracker(t); }, 1110,
         "com.norvaso.tracker",
         "Unable to add image tracker. No known cv engine found for this tracker."},
        {"object", [](auto& s, auto& t) { return s.addObjectTracker(t); }, 1111,
         "com.norvaso.tracker",
         "Unable to add object tracker. No known cv engine found for this tracker"},
        {"instant", [](auto& s, auto& t) { return s.addInstantTracker(t); }, 1112, "",
         "Unable to add instant tracker. No known cv engine found for this tracker."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Rig rig;
        FakeImageTracker image("I", "unknown", &rig.trace);
        FakeObjectTracker object("O", kImageEngine, &rig.trace);  // another kind's engine
        FakeInstantTracker instant("N", "unknown", &rig.trace);
        BaseTracker& tracker = c.code == 1110   ? static_cast<BaseTracker&>(image)
                               : c.code == 1111 ? static_cast<BaseTracker&>(object)
                                                : static_cast<BaseTracker&>(instant);
        testing::CapturedFd err(2);
        const sdk::CallStatus status = c.add(rig.service(), tracker);
        EXPECT_FALSE(status.success);
        EXPECT_EQ(status.error.getCode(), c.code);
        EXPECT_EQ(status.error.getDomain(), c.domain);
        EXPECT_EQ(status.error.getMessage(), c.message);
        EXPECT_EQ(status.error.getUnderlyingError(), nullptr);
        EXPECT_NE(err.text().find(c.message), std::string::npos) << "the error logs itself";
        EXPECT_TRUE(rig.service().getCoordinatedTrackers().empty());
        EXPECT_TRUE(rig.trace.callsStartingWith(std::string(kImageEngine) + " add").empty());
    }
}

TEST(ComputerVisionServiceTest, ABoundTrackerReachesItsModuleAndItsEnabledChangesTheCoordinator) {
    Rig rig;
    FakeImageTracker tracker("I", kImageEngine, &rig.trace);
    ASSERT_TRUE(rig.service().addImageTracker(tracker).success);
    // A second binding changes nothing.
    ASSERT_TRUE(rig.service().addImageTracker(tracker).success);
    EXPECT_EQ(rig.trace.calls(), Calls{"image-engine addTracker I"});
    EXPECT_EQ(rig.service().getCoordinatedTrackers().size(), 1u);
    EXPECT_EQ(rig.service().getImageTrackerCount(), 1u);

    rig.trace.clear();
    tracker.setEnabledInternal(false);
    tracker.setEnabledInternal(true);
    EXPECT_EQ(rig.trace.calls(),
              (Calls{"I doEnabledInternal off", "image-engine resetActiveTracker I",
                     "I doEnabledInternal on", "image-engine setActiveTracker I"}));

    rig.trace.clear();
    rig.service().removeImageTracker(tracker);
    EXPECT_EQ(rig.trace.calls(), Calls{"image-engine removeTracker I"});
    EXPECT_EQ(rig.service().getImageTrackerCount(), 0u);
    EXPECT_TRUE(rig.service().getCoordinatedTrackers().empty());
}

TEST(ComputerVisionServiceTest, RemovingATrackerThatIsNotBoundIsALoggedNoOp) {
    Rig rig;
    FakeImageTracker never("I", kImageEngine, &rig.trace);
    FakeObjectTracker object("O", kObjectEngine, &rig.trace);
    ASSERT_TRUE(rig.service().addObjectTracker(object).success);
    testing::CapturedFd err(2);
    EXPECT_NO_THROW(rig.service().removeImageTracker(never));
    // Bound, but as another kind.
    EXPECT_NO_THROW(rig.service().removeImageTracker(object));
    EXPECT_NE(err.text().find("not bound"), std::string::npos);
    EXPECT_EQ(rig.service().getObjectTrackerCount(), 1u);
    rig.service().removeObjectTracker(object);
}

TEST(ComputerVisionServiceTest, InstantTrackersBringUpTheRotationStreamAndTheLastOneTakesItDown) {
    Rig rig;
    FakeInstantTracker first("N1", kInstantEngine, &rig.trace);
    FakeInstantTracker second("N2", kInstantEngine, &rig.trace);
    ASSERT_FALSE(rig.sdk.serviceManager.isServiceRegistered(ServiceIdentifier::DeviceMotion));

    ASSERT_TRUE(rig.service().addInstantTracker(first).success);
    EXPECT_TRUE(rig.sdk.serviceManager.isServiceRegistered(ServiceIdentifier::DeviceMotion));
    EXPECT_EQ(rig.deviceMotionCalls(), (Calls{"deviceMotion doSetupRotationEventUpdates",
                                              "deviceMotion doStartRotationEventUpdates"}));
    ASSERT_TRUE(rig.service().addInstantTracker(second).success);

    // While an instant tracker is bound, the device motion service stays.
    rig.sdk.serviceManager.unregisterService(ServiceIdentifier::DeviceMotion);
    EXPECT_TRUE(rig.sdk.serviceManager.isServiceRegistered(ServiceIdentifier::DeviceMotion));

    rig.sdk.trace().clear();
    rig.service().removeInstantTracker(first);
    EXPECT_TRUE(rig.deviceMotionCalls().empty());
    rig.service().removeInstantTracker(second);
    EXPECT_EQ(rig.deviceMotionCalls(), (Calls{"deviceMotion doStopRotationEventUpdates",
                                              "deviceMotion doTeardownRotationEventUpdates"}));
    EXPECT_FALSE(rig.sdk.serviceManager.isServiceRegistered(ServiceIdentifier::DeviceMotion));
}

TEST(ComputerVisionServiceTest, AKeptAliveDeviceMotionServiceStaysAfterTheLastInstantTracker) {
    Rig rig;
    FakeInstantTracker tracker("N", kInstantEngine, &rig.trace);
    ASSERT_TRUE(rig.service().addInstantTracker(tracker).success);
    rig.sdk.serviceManager.setKeepServiceAlive(ServiceIdentifier::DeviceMotion, true);
    rig.service().removeInstantTracker(tracker);
    EXPECT_TRUE(rig.sdk.serviceManager.isServiceRegistered(ServiceIdentifier::DeviceMotion));
    const auto service = rig.sdk.serviceManager.getServiceForName(ServiceIdentifier::DeviceMotion);
    EXPECT_FALSE(dynamic_cast<DeviceMotionService&>(*service).getRotationEventUpdatesInitialized());
}

TEST(ComputerVisionServiceTest, ARefusedInstantTrackerStillSetsUpRotationAndItsRemovalTearsItDown) {
    Rig rig;
    FakeInstantTracker tracker("N", "unknown", &rig.trace);
    EXPECT_EQ(rig.service().addInstantTracker(tracker).error.getCode(), 1112);
    EXPECT_EQ(rig.deviceMotionCalls().size(), 2u);
    rig.service().removeInstantTracker(tracker);
    EXPECT_FALSE(rig.sdk.serviceManager.isServiceRegistered(ServiceIdentifier::DeviceMotion));
}

TEST(ComputerVisionServiceTest, TheCameraServiceStaysWhileATrackerIsBound) {
    Rig rig;
    ASSERT_TRUE(rig.sdk.serviceManager.isServiceRegistered(ServiceIdentifier::Camera));
    EXPECT_TRUE(rig.camera().hasObserver(rig.service()));
    FakeObjectTracker tracker("O", kObjectEngine, &rig.trace);
    ASSERT_TRUE(rig.service().addObjectTracker(tracker).success);
    rig.sdk.serviceManager.unregisterService(ServiceIdentifier::Camera);
    EXPECT_TRUE(rig.sdk.serviceManager.isServiceRegistered(ServiceIdentifier::Camera));
    rig.service().removeObjectTracker(tracker);
    rig.sdk.serviceManager.unregisterService(ServiceIdentifier::Camera);
    EXPECT_FALSE(rig.sdk.serviceManager.isServiceRegistered(ServiceIdentifier::Camera));
}

// A kept-alive camera that someone asks to go stays, and the service goes on reading its
// poses.
TEST(ComputerVisionServiceTest, AKeptAliveCameraAskedToGoStillDeliversPoses) {
    Rig rig;
    rig.sdk.serviceManager.setKeepServiceAlive(ServiceIdentifier::Camera, true);
    rig.sdk.serviceManager.unregisterService(ServiceIdentifier::Camera);
    ASSERT_TRUE(rig.sdk.serviceManager.isServiceRegistered(ServiceIdentifier::Camera));
    rig.cameraFrame(1, poseWithViewTag());
    EXPECT_NEAR(viewTag(rig.service().getCameraPoseViewMatrix()), -7.0f, 1e-4);
}

TEST(ComputerVisionServiceTest, GoingTakesTheCameraAlongUnlessItIsKeptAndLeavesNoObserverBehind) {
    for (const bool keepCamera : {false, true}) {
        SCOPED_TRACE(keepCamera ? "kept camera" : "camera");
        Rig rig;
        rig.sdk.serviceManager.setKeepServiceAlive(ServiceIdentifier::Camera, keepCamera);
        const std::size_t managerObservers = rig.sdk.serviceManager.getObserverCount();
        const std::size_t pluginObservers = rig.sdk.pluginManager.getObserverCount();
        const std::shared_ptr<Service> camera =
            rig.sdk.serviceManager.getServiceForName(ServiceIdentifier::Camera);
        auto& cameraService = dynamic_cast<CameraService&>(*camera);
        const std::size_t cameraObservers = cameraService.getObserverCount();

        rig.sdk.serviceManager.unregisterService(ServiceIdentifier::ComputerVision);
        ASSERT_FALSE(rig.sdk.serviceManager.isServiceRegistered(ServiceIdentifier::ComputerVision));
        EXPECT_EQ(rig.sdk.serviceManager.isServiceRegistered(ServiceIdentifier::Camera),
                  keepCamera);
        EXPECT_EQ(rig.sdk.serviceManager.getObserverCount(), managerObservers - 1);
        EXPECT_EQ(rig.sdk.pluginManager.getObserverCount(), pluginObservers - 1);
        // A camera that went has lost its other observers too.
        EXPECT_EQ(cameraService.getObserverCount(), keepCamera ? cameraObservers - 1 : 0u);
        rig.cameraFrame(2, sdk::Matrix4());  // reaches no service that went
    }
}

TEST(ComputerVisionServiceTest, ATrackerChangedAfterTheServiceWentReachesNothing) {
    Rig rig;
    FakeImageTracker tracker("I", kImageEngine, &rig.trace);
    ASSERT_TRUE(rig.service().addImageTracker(tracker).success);
    rig.sdk.serviceManager.unregisterService(ServiceIdentifier::ComputerVision);
    rig.trace.clear();
    tracker.setEnabledInternal(false);
    EXPECT_EQ(rig.trace.calls(), Calls{"I doEnabledInternal off"});
}

TEST(ComputerVisionServiceTest, ARemovedPluginTakesItsTrackersAlong) {
    Rig rig;
    FakeImageTracker image("I", kImageEngine, &rig.trace);
    FakeInstantTracker instant("N", kInstantEngine, &rig.trace);
    ASSERT_TRUE(rig.service().addImageTracker(image).success);
    ASSERT_TRUE(rig.service().addInstantTracker(instant).success);
    rig.plugin->image->setState(image, {3, {}});
    rig.trace.clear();

    ASSERT_TRUE(rig.sdk.pluginManager.removePlugin("vision").success);
    Calls calls = rig.trace.callsStartingWith("image-engine");
    for (const std::string& call : rig.trace.callsStartingWith("instant-engine")) {
        calls.push_back(call);
    }
    EXPECT_EQ(calls, (Calls{"image-engine removeTracker I", "instant-engine removeTracker N"}));
    EXPECT_EQ(rig.service().getImageTrackerCount(), 0u);
    EXPECT_EQ(rig.service().getInstantTrackerCount(), 0u);
    EXPECT_TRUE(rig.service().getCoordinatedTrackers().empty());

    // No longer updated; the trackers' later removal finds nothing, and the last instant
    // tracker's still takes the rotation stream down.
    rig.trace.clear();
    rig.sdk.serviceManager.update();
    EXPECT_TRUE(rig.trace.calls().empty());
    EXPECT_NO_THROW(rig.service().removeImageTracker(image));
    EXPECT_NO_THROW(rig.service().removeInstantTracker(instant));
    EXPECT_FALSE(rig.sdk.serviceManager.isServiceRegistered(ServiceIdentifier::DeviceMotion));
}

TEST(ComputerVisionServiceTest, TheComputerVisionServiceIsMadeOnlyWithAMakerAndBindsTheParameters) {
    FakeSdk sdk;
    sdk.component.tracking.getTrackingParameters().setInternalTrackingParameters(nullptr);
    EXPECT_FALSE(sdk.serviceManager.registerService(ServiceIdentifier::ComputerVision));
    // The tracking parameters were bound all the same.
    EXPECT_EQ(sdk.component.tracking.getTrackingParameters().getProcessedFrameId(), -1);
    sdk.worker.setComputerVisionServiceMaker(runtime_testing::fakeComputerVisionServiceMaker());
    EXPECT_TRUE(sdk.serviceManager.registerService(ServiceIdentifier::ComputerVision));
    EXPECT_EQ(sdk.serviceManager.getServiceForName(ServiceIdentifier::ComputerVision)->getState(),
              ServiceState::Paused);
}

}  // namespace
}  // namespace norvaso::universal_sdk
