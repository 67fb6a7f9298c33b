#include "sdk/runtime/universal_camera_interface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "sdk/runtime/platform/platform_camera_module.h"
#include "sdk/runtime/testing/test_component.h"

namespace norvaso::universal_sdk {
namespace {

using sdk::CameraPosition;
using sdk::ColorCameraFrameMetadata;
using sdk::ColorSpace;
using sdk::Scale2D;
using sdk::Size;

ColorCameraFrameMetadata metadata(float fov, Size<int> size,
                                  CameraPosition position = CameraPosition::Back) {
    return ColorCameraFrameMetadata(fov, size, position, ColorSpace::YUV_420_NV21, 1000000000);
}

double degrees(double radians) { return radians * 180.0 / M_PI; }
double radians(double degrees) { return degrees * M_PI / 180.0; }

class CameraInterfaceTest : public ::testing::Test {
protected:
    runtime_testing::TestComponent component;
    UniversalCameraInterface camera{component};
    CameraParametersInternal& parameters = camera.getInternalCameraParameters();
    std::vector<std::string> calls;

    void recordParameterChanges() {
        parameters.addHorizontalFovChangedHandler(
            1, [this](float f) { calls.push_back("fov " + std::to_string(int(f))); });
        parameters.addCameraFrameSizeChangedHandler(1, [this](const Size<int>& s) {
            calls.push_back("size " + std::to_string(s.width) + "x" + std::to_string(s.height));
        });
        parameters.addCameraPositionChangedHandler(1, [this](CameraPosition p) {
            calls.push_back("position " + std::to_string(int(p)));
        });
        parameters.addCameraToSurfaceCorrectedFovChangedHandler(1,
                                                                [this](float) { calls.push_back("corrected"); });
        calls.clear();
    }
};

TEST_F(CameraInterfaceTest, DefaultCorrectionNarrowsByTheVerticalScaling) {
    const std::function<float(float)> correct = camera.getDefaultCameraFieldOfViewCorrectionHandler();
    struct Case {
        float sy, fov;
        double expected;
    };
    const Case cases[] = {
        {1.0f, 60.0f, 60.0},
        {1.0f, 37.5f, 37.5},
        {2.0f, 90.0f, degrees(2.0 * std::atan(0.5))},  // about 53.13
        {1.5f, 70.0f, degrees(2.0 * std::atan(std::tan(radians(35.0)) / 1.5))},
        // No surface yet: no correction (not a field of view of 180).
        {0.0f, 60.0f, 60.0},
        {-1.0f, 60.0f, 60.0},
    };
    for (const Case& c : cases) {
        camera.cameraToSurfaceScalingChanged({1.0f, c.sy});
        EXPECT_NEAR(correct(c.fov), c.expected, 1e-4) << "sy " << c.sy << " fov " << c.fov;
    }
}

TEST_F(CameraInterfaceTest, FrameMetadataUpdatesOnlyWhatChanged) {
    recordParameterChanges();
    struct Step {
        ColorCameraFrameMetadata metadata;
        std::vector<std::string> expected;
    };
    const Step steps[] = {
        // The first frame always sets size and field of view.
        {metadata(60.0f, {640, 480}), {"size 640x480", "fov 60", "corrected", "position 1"}},
        {metadata(60.0f, {640, 480}), {}},
        {metadata(60.0f, {640, 360}), {"size 640x360"}},
        {metadata(60.0f, {1280, 360}), {"size 1280x360"}},
        {metadata(65.0f, {1280, 360}), {"fov 65", "corrected"}},
        {metadata(65.0f, {1280, 360}, CameraPosition::Front), {"position 2"}},
    };
    for (const Step& step : steps) {
        calls.clear();
        camera.evaluateNewFrameMetaData(step.metadata);
        EXPECT_EQ(calls, step.expected);
    }
    EXPECT_EQ(parameters.getCameraFrameSize(), (Size<int>{1280, 360}));
    EXPECT_EQ(parameters.getHorizontalFov(), 65.0f);
    EXPECT_EQ(parameters.getCameraPosition(), CameraPosition::Front);
}

TEST_F(CameraInterfaceTest, UprightAnglesCorrectTheVerticalFieldOfViewAndSidewaysTheHorizontal) {
    std::vector<float> corrected;
    camera.setFieldOfViewCorrectionHandler([&](float f) {
        corrected.push_back(f);
        return f + 1.0f;
    });
    camera.cameraToSurfaceAngleChanged(90.0f);
    camera.evaluateNewFrameMetaData(metadata(60.0f, {640, 480}));
    ASSERT_EQ(corrected.size(), 1u);
    EXPECT_EQ(corrected[0], 60.0f) << "passed unconverted";
    EXPECT_EQ(parameters.getCameraToSurfaceCorrectedFov(), 61.0f);

    camera.cameraToSurfaceAngleChanged(0.0f);
    ASSERT_EQ(corrected.size(), 2u) << "a known frame and field of view: recomputed at once";
    EXPECT_EQ(corrected[1], sdk::PlatformCameraModule::convertHorizontalToVerticalFieldOfViewInDegrees(
                                60.0f, 640.0f / 480.0f));
    EXPECT_EQ(camera.rotateFieldOfView({640, 480}, 60.0f), corrected[1]);
    camera.cameraToSurfaceAngleChanged(180.0f);
    EXPECT_EQ(corrected[2], corrected[1]);

    camera.cameraToSurfaceScalingChanged({1.0f, 2.0f});
    EXPECT_EQ(corrected.size(), 4u) << "a new scaling recomputes too";
}

TEST_F(CameraInterfaceTest, NothingIsCorrectedBeforeTheCameraReportedAFieldOfView) {
    int corrections = 0;
    camera.setFieldOfViewCorrectionHandler([&](float f) {
        ++corrections;
        return f;
    });
    camera.cameraToSurfaceScalingChanged({1.0f, 2.0f});
    camera.cameraToSurfaceAngleChanged(90.0f);
    EXPECT_EQ(corrections, 0);
    EXPECT_FALSE(parameters.getCameraFrameSize().width > 0);
}

TEST_F(CameraInterfaceTest, EmptyCorrectionHandlerThrowsAtTheNextEvaluation) {
    camera.setFieldOfViewCorrectionHandler(nullptr);
    EXPECT_THROW(camera.evaluateNewFrameMetaData(metadata(60.0f, {640, 480})),
                 std::bad_function_call);
}

TEST_F(CameraInterfaceTest, LifecycleSlotsCallTheirHandlersOnlyWhenInstalled) {
    int completions = 0;
    const auto completion = [&](bool) { ++completions; };
    const auto callEverySlot = [&](bool enabled) {
        camera.setup();
        camera.start(completion);
        camera.stop(completion);
        camera.teardown();
        camera.enableAsyncHandlers();
        camera.forceAsyncHandlersCancellation();
        camera.platformCameraModuleChangedEnabledState(enabled);
    };
    callEverySlot(true);
    EXPECT_EQ(completions, 0) << "no completion before the camera module connected";

    const auto record = [this](std::string name) { return [this, name] { calls.push_back(name); }; };
    camera.setSetupHandler(record("setup"));
    camera.setStartHandler([this](std::function<void(bool)> done) {
        calls.push_back("start");
        done(true);
    });
    camera.setStopHandler([this](std::function<void(bool)> done) {
        calls.push_back("stop");
        done(false);
    });
    camera.setTeardownHandler(record("teardown"));
    camera.setEnableAsyncCameraHandlers(record("enable async"));
    camera.setForceAsyncHandlersCancellation(record("cancel async"));
    camera.setPlatformCameraChangedEnabledStateHandler(
        [this](bool on) { calls.push_back(on ? "enabled" : "disabled"); });
    callEverySlot(false);
    camera.update();
    camera.beginRender();
    camera.endRender();
    EXPECT_EQ(calls, (std::vector<std::string>{"setup", "start", "stop", "teardown", "enable async",
                                               "cancel async", "disabled"}));
    EXPECT_EQ(completions, 2);
}

TEST_F(CameraInterfaceTest, FramesGoToTheServiceAndManagedFramesBackToThePlatformInOrder) {
    const sdk::CameraFrame frame(17, 5, metadata(60.0f, {4, 2}), {});
    camera.notifyNewCameraFrame(frame);  // no handler: dropped

    std::vector<long> received;
    camera.setNotifyNewUnmanagedCameraFrameHandler(
        [&](sdk::CameraFrame f) { received.push_back(f.getId()); });
    camera.notifyNewCameraFrame(frame);
    EXPECT_EQ(received, (std::vector<long>{17}));

    sdk::ManagedCameraFrame managed(frame);
    camera.newCameraFrameAvailable(managed);  // neither handler: nothing
    camera.setCameraDataOutputHandler([this](sdk::ManagedCameraFrame& f) {
        calls.push_back("renderer " + std::to_string(f.getId()));
    });
    camera.newCameraFrameAvailable(managed);
    camera.setPlatformCameraModuleDataOutputHandler([this](sdk::ManagedCameraFrame& f) {
        calls.push_back("component " + std::to_string(f.getId()));
    });
    camera.newCameraFrameAvailable(managed);
    EXPECT_EQ(calls, (std::vector<std::string>{"renderer 17", "component 17", "renderer 17"}));
}

TEST_F(CameraInterfaceTest, ANewRingBufferReplacesThePreviousOne) {
    RingBufferInternal* first = camera.createRingBufferInternal(3);
    ASSERT_NE(first, nullptr);
    RingBufferInternal* second = camera.createRingBufferInternal(0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getLatestHandle(), nullptr);
}

// The whole path with the runtime interface: surface and frame size give the scaling, which
// corrects the camera's field of view for the surface.
TEST_F(CameraInterfaceTest, ConnectedToTheRuntimeTheCorrectionFollowsSurfaceAndFrame) {
    runtime_testing::RecordingRuntime runtime(component.calls);
    PlatformRuntimeInterface runtimeInterface(component, runtime);
    component.runtimeModule.getRuntimeParameters().setInternalRuntimeParameters(
        &runtimeInterface.getInternalRuntimeParameters());
    component.cameraModule.getCameraParameters().setInternalCameraParameters(&parameters);
    runtimeInterface.connect();
    camera.connect();

    // The frame arrives before any surface: the field of view stays uncorrected.
    camera.evaluateNewFrameMetaData(metadata(60.0f, {1280, 720}));
    const float vertical =
        sdk::PlatformCameraModule::convertHorizontalToVerticalFieldOfViewInDegrees(60.0f,
                                                                                   1280.0f / 720.0f);
    EXPECT_NEAR(parameters.getCameraToSurfaceCorrectedFov(), vertical, 1e-5);

    // A square surface crops the wide frame at the sides: no vertical correction.
    runtimeInterface.surfaceChanged({1000, 1000});
    EXPECT_NEAR(parameters.getCameraToSurfaceCorrectedFov(), vertical, 1e-4);

    // Turned sideways on a tall surface: sy = (1000/1000) / (720/1280).
    runtimeInterface.cameraToSurfaceAngleChanged(90.0f);
    const double sy = 1.0 / (720.0 / 1280.0);
    EXPECT_NEAR(parameters.getCameraToSurfaceCorrectedFov(),
                degrees(2.0 * std::atan(std::tan(radians(30.0)) / sy)), 1e-4);

    camera.disconnect();
    runtimeInterface.disconnect();
    const float before = parameters.getCameraToSurfaceCorrectedFov();
    runtimeInterface.cameraToSurfaceAngleChanged(0.0f);
    EXPECT_EQ(parameters.getCameraToSurfaceCorrectedFov(), before);
}

}  // namespace
}  // namespace norvaso::universal_sdk
