// The camera controls of the platform callbacks over the real camera module on a recorded clip:
// what a world sets reaches the capture device of the running camera, what the camera cannot
// take is refused before it, a switch by position moves the controls and the frames to the
// other camera, and a stopped camera answers the defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ios/camera/camera_module.h"
#include "platform/ios/camera/camera_test_support.h"
#include "platform/ios/camera/startup_configuration.h"
#include "platform/shims/capture/capture_session.h"
#include "platform/shims/capture/testing/recorded_clips.h"
#include "platform/shims/uikit/uikit.h"
#include "sdk/runtime/testing/fake_sdk.h"
#include "testsupport/temp_dir.h"
#include "view/callbacks/callbacks_test_support.h"
#include "view/callbacks/ios_callback_interface.h"

namespace norvaso {
namespace {

using ios_sdk::iOSCallbackInterface;

// The resources a component would give: the queue registry, no Metal.
class QueueOnlyResources : public render::AppleSystemResources {
  public:
    std::shared_ptr<NVACSGCDQueueManager> getGCDQueueManager() const override { return queues; }
    MetalHandle getMetalDevice() const override { return {}; }
    void setMetalDevice(MetalHandle) override {}
    MetalHandle getMetalCommandQueue() const override { return {}; }
    std::optional<unsigned long> getMetalPixelFormat() const override { return {}; }
    void setMetalPixelFormat(unsigned long) override {}
    std::shared_ptr<NVACSGCDQueueManager> queues = std::make_shared<NVACSGCDQueueManager>();
};

class CallbacksOverCameraModuleTest : public camera_testing::CameraTest {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        using camera_testing::cameraJson;
        // Two back cameras with every control (zoom up to 6, without upscaling up to 2) and a
        // front camera with exposure controls only. Each format in both subtypes: the module
        // lists the full-range ones, the capture device configures the video-range one.
        const std::vector<camera_testing::FormatSpec> back{{"420v", 160, 120, 30, false, 6, 2},
                                                           {"420f", 160, 120, 30, false, 6, 2}};
        camera_testing::installCatalogue(camera_testing::catalogueJson(
            {cameraJson("back-wide", "back", back),
             cameraJson("front", "front", {{"420v", 320, 240, 30}, {"420f", 320, 240, 30}},
                        R"("exposure": {"modes": [0, 1, 2], "mode": 2, "pointOfInterest": true})"),
             cameraJson("back", "back", back)}));
        savedScale_ = uikit::UIScreen::mainScreen().scale();
        uikit::UIScreen::setMainScreenScale(1);
        clip_ = capture_testing::makeSourceClip(folder_.path(), "testsrc2", 160, 120, 8, 30);
        capture::installRecordedVideo({clip_.string(), capture::DeliveryClock::LockStep, true});

        internal_ = std::make_unique<ios::iOSCameraModuleInternal>(
            resources_, sdk_.component.runtime.getRuntimeParameters(), nullptr);
        module_ = std::make_unique<ios::iOSCameraModule>(sdk_.component, *internal_);
        module_->setCameraInterface(&sdk_.bridges.cameraInterface);
        module_->connect();
        internal_->setCameraFrameNotifier([this](const sdk::CameraFrame& frame) {
            std::lock_guard<std::mutex> lock(mutex_);
            frameSizes_.push_back(frame.getColorMetadata().getPixelSize());
        });
        // A surface of the back camera's frame size, upright: screen points are frame pixels.
        auto& runtime = sdk_.bridges.runtimeInterface.getInternalRuntimeParameters();
        runtime.setSurfaceSize({160, 120});
        runtime.setCameraToSurfaceAngle(0);
        sdk_.bridges.cameraInterface.getInternalCameraParameters().setCameraFrameSize({160, 120});

        cameras_ = std::make_unique<ios_sdk::NVComponentCameraModule>(*module_);
        host_->camera = cameras_.get();
        host_->startup = std::make_shared<NVStartupConfiguration>();
        callbacks_ = std::make_unique<iOSCallbackInterface>(host_);
    }
    void TearDown() override {
        callbacks_.reset();
        if (internal_->getInternalVideoCamera()->isCapturingRunning()) {
            module_->doStop(nullptr);
            settle();
        }
        module_.reset();
        internal_.reset();
        capture::resetRecordedVideo();
        uikit::UIScreen::setMainScreenScale(savedScale_);
        CameraTest::TearDown();
    }

    void settle() {
        auto camera = internal_->getInternalVideoCamera();
        camera->captureManager()->outputQueue()->sync([] {});
        camera->lifecycleSynchronizationQueue()->sync([] {});
    }
    bool start() {
        auto answered = std::make_shared<std::vector<bool>>();
        auto mutex = std::make_shared<std::mutex>();
        module_->doStart([answered, mutex](bool ok) {
            std::lock_guard<std::mutex> lock(*mutex);
            answered->push_back(ok);
        });
        settle();
        std::lock_guard<std::mutex> lock(*mutex);
        return *answered == std::vector<bool>{true};
    }
    // The frames the clip gives through the running camera: their sizes.
    std::vector<sdk::Size<int>> deliver(int count) {
        auto session = internal_->getInternalVideoCamera()->captureManager()->captureSession();
        for (int i = 0; i < count; ++i) EXPECT_TRUE(session->deliverNextFrame());
        settle();
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(frameSizes_, {});
    }
    // The stand-in of the camera now capturing, with what it was told so far.
    std::shared_ptr<capture::CaptureDeviceStandIn> device() {
        return internal_->getInternalVideoCamera()->captureDevice().captureDevice();
    }
    // The calls the device took that change a control (the configuration lock left out).
    std::vector<std::string> changes() {
        std::vector<std::string> kept;
        for (const auto& call : device()->calls()) {
            if (call.rfind("lockForConfiguration", 0) != 0 && call.rfind("unlockForConfiguration", 0) != 0 &&
                call.rfind("activeFormat", 0) != 0 && call.rfind("activeVideo", 0) != 0) {
                kept.push_back(call);
            }
        }
        device()->clearCalls();
        return kept;
    }
    bool consoleHas(const std::string& text) const {
        return std::any_of(console_.begin(), console_.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    testing::TempDir folder_;
    std::filesystem::path clip_;
    double savedScale_ = 1;
    QueueOnlyResources resources_;
    runtime_testing::FakeSdk sdk_;
    std::unique_ptr<ios::iOSCameraModuleInternal> internal_;
    std::unique_ptr<ios::iOSCameraModule> module_;
    std::unique_ptr<ios_sdk::NVComponentCameraModule> cameras_;
    std::shared_ptr<callbacks_testing::FakeHost> host_ = std::make_shared<callbacks_testing::FakeHost>();
    std::unique_ptr<iOSCallbackInterface> callbacks_;
    std::mutex mutex_;
    std::vector<sdk::Size<int>> frameSizes_;
};

TEST_F(CallbacksOverCameraModuleTest, ControlsReachTheRunningCameraAndWhatItCannotTakeIsRefused) {
    // Before the first start there is no active camera: the defaults, and nothing is set.
    EXPECT_EQ(callbacks_->platform_GetCameraPosition(), sdk::CameraPosition::Unspecified);
    EXPECT_FALSE(callbacks_->platform_isFlashlightAvailable());
    EXPECT_EQ(callbacks_->platform_GetCameraZoomLevel(), 0);
    callbacks_->platform_SetCameraZoomLevel(1.5f);

    ASSERT_TRUE(start());
    ASSERT_EQ(deliver(2), (std::vector<sdk::Size<int>>{{160, 120}, {160, 120}}));
    // The capture device takes the last camera listed for the chosen position.
    ASSERT_EQ(device()->uniqueID(), "back");
    device()->clearCalls();
    EXPECT_EQ(callbacks_->platform_GetCameraPosition(), sdk::CameraPosition::Back);
    // Two back cameras and a front one: each position once, in order.
    EXPECT_EQ(callbacks_->platform_GetAvailableCameraPositions(),
              (std::vector<sdk::CameraPosition>{sdk::CameraPosition::Back, sdk::CameraPosition::Front}));

    // Zoom: within the range without upscaling it reaches the camera; beyond it, below 1 and
    // values that are not finite do not.
    EXPECT_EQ(callbacks_->platform_GetCameraZoomLevel(), 1);
    EXPECT_EQ(callbacks_->platform_GetCameraMaxZoomLevel(), 2);
    callbacks_->platform_SetCameraZoomLevel(1.5f);
    for (float refused : {3.0f, 0.5f, std::nanf(""), INFINITY}) callbacks_->platform_SetCameraZoomLevel(refused);
    EXPECT_EQ(changes(), (std::vector<std::string>{"videoZoomFactor 1.5"}));
    EXPECT_EQ(callbacks_->platform_GetCameraZoomLevel(), 1.5f);
    EXPECT_EQ(device()->videoZoomFactor(), 1.5);
    EXPECT_TRUE(consoleHas("refused a zoom level that is not finite"));

    // Focus: the three modes, each both ways; a lens position locks the focus there.
    EXPECT_EQ(callbacks_->platform_GetAvailableCameraFocusModes(),
              (std::vector<sdk::CameraFocusMode>{sdk::CameraFocusMode::Continuous, sdk::CameraFocusMode::Once,
                                                 sdk::CameraFocusMode::Off}));
    callbacks_->platform_SetCameraFocusMode(sdk::CameraFocusMode::Once);
    EXPECT_EQ(callbacks_->platform_GetCameraFocusMode(), sdk::CameraFocusMode::Once);
    callbacks_->platform_SetCameraFocusMode(sdk::CameraFocusMode::Off);
    EXPECT_EQ(callbacks_->platform_GetCameraFocusMode(), sdk::CameraFocusMode::Off);
    callbacks_->platform_SetCameraFocusMode(sdk::CameraFocusMode::Continuous);
    EXPECT_EQ(callbacks_->platform_GetCameraFocusMode(), sdk::CameraFocusMode::Continuous);
    EXPECT_TRUE(callbacks_->platform_isCameraManualFocusAvailable());
    callbacks_->platform_SetCameraManualFocusDistance(0.25f);
    callbacks_->platform_SetCameraManualFocusDistance(std::nanf(""));
    EXPECT_EQ(changes(), (std::vector<std::string>{"focusMode 1", "focusMode 0", "focusMode 2",
                                                   "focusModeLockedWithLensPosition 0.25"}));
    EXPECT_EQ(callbacks_->platform_GetCameraManualFocusDistance(), 0.25f);
    EXPECT_EQ(callbacks_->platform_GetCameraFocusMode(), sdk::CameraFocusMode::Off);
    EXPECT_TRUE(consoleHas("refused a lens position that is not finite"));

    // Points of interest: screen points on the surface become the camera's normalised points,
    // each set with the mode that uses it; one off the surface reaches nothing.
    callbacks_->platform_SetFocusPointOfInterest({40, 30});
    callbacks_->platform_SetExposurePointOfInterest({120, 90});
    callbacks_->platform_SetFocusPointOfInterest({400, 30});
    EXPECT_EQ(changes(), (std::vector<std::string>{"focusPointOfInterest 0.25,0.25", "focusMode 1",
                                                   "exposurePointOfInterest 0.75,0.75", "exposureMode 2"}));

    // The flashlight: on, then off (torch off, not auto).
    EXPECT_TRUE(callbacks_->platform_isFlashlightAvailable());
    callbacks_->platform_setFlashlightEnabled(true);
    EXPECT_TRUE(device()->isTorchActive());
    callbacks_->platform_setFlashlightEnabled(false);
    EXPECT_EQ(changes(), (std::vector<std::string>{"torchMode 1", "torchMode 0"}));
    EXPECT_FALSE(device()->isTorchActive());

    // Frames still come after the changes.
    EXPECT_EQ(deliver(2).size(), 2u);

    // Stopped: the defaults again, and nothing reaches the camera.
    module_->doStop(nullptr);
    settle();
    EXPECT_FALSE(callbacks_->platform_isFlashlightAvailable());
    EXPECT_EQ(callbacks_->platform_GetCameraFocusMode(), sdk::CameraFocusMode::Continuous);
    EXPECT_EQ(callbacks_->platform_GetCameraZoomLevel(), 0);
    EXPECT_EQ(callbacks_->platform_GetCameraMaxZoomLevel(), 0);
    EXPECT_TRUE(callbacks_->platform_GetAvailableCameraFocusModes().empty());
    callbacks_->platform_SetCameraZoomLevel(2);
    callbacks_->platform_setFlashlightEnabled(true);
    EXPECT_TRUE(changes().empty());
}

TEST_F(CallbacksOverCameraModuleTest, ASwitchByPositionMovesFramesAndControlsToThatCamera) {
    ASSERT_TRUE(start());
    ASSERT_EQ(deliver(1), (std::vector<sdk::Size<int>>{{160, 120}}));

    callbacks_->platform_SetCameraPosition(sdk::CameraPosition::Front);
    settle();
    EXPECT_EQ(callbacks_->platform_GetCameraPosition(), sdk::CameraPosition::Front);
    ASSERT_TRUE(internal_->getInternalVideoCamera()->isCapturingRunning());
    ASSERT_EQ(device()->uniqueID(), "front");
    EXPECT_EQ(deliver(2), (std::vector<sdk::Size<int>>{{320, 240}, {320, 240}}));
    device()->clearCalls();
    // The front camera has no torch and a fixed focus: the torch, the other focus modes, a lens
    // position and a focus point do not reach it. Its exposure point does.
    EXPECT_FALSE(callbacks_->platform_isFlashlightAvailable());
    EXPECT_EQ(callbacks_->platform_GetAvailableCameraFocusModes(),
              std::vector<sdk::CameraFocusMode>{sdk::CameraFocusMode::Off});
    EXPECT_FALSE(callbacks_->platform_isCameraManualFocusAvailable());
    callbacks_->platform_setFlashlightEnabled(true);
    callbacks_->platform_SetCameraFocusMode(sdk::CameraFocusMode::Once);
    callbacks_->platform_SetCameraManualFocusDistance(0.5f);
    callbacks_->platform_SetFocusPointOfInterest({80, 60});
    callbacks_->platform_SetExposurePointOfInterest({80, 60});
    EXPECT_EQ(changes(), (std::vector<std::string>{"exposurePointOfInterest 0.5,0.5", "exposureMode 2"}));
    EXPECT_FALSE(device()->isTorchActive());

    // A position without a camera leaves the active one; back again, with its controls.
    callbacks_->platform_SetCameraPosition(sdk::CameraPosition::Unspecified);
    settle();
    EXPECT_EQ(device()->uniqueID(), "front");
    callbacks_->platform_SetCameraPosition(sdk::CameraPosition::Back);
    settle();
    ASSERT_EQ(device()->uniqueID(), "back");
    EXPECT_EQ(callbacks_->platform_GetCameraPosition(), sdk::CameraPosition::Back);
    EXPECT_EQ(deliver(1), (std::vector<sdk::Size<int>>{{160, 120}}));
    device()->clearCalls();
    callbacks_->platform_setFlashlightEnabled(true);
    EXPECT_EQ(changes(), (std::vector<std::string>{"torchMode 1"}));
}

}  // namespace
}  // namespace norvaso
