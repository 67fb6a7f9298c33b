#include "platform/ios/camera/capture_device.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/ios/camera/camera_test_support.h"

namespace norvaso::camera_testing {
namespace {

using capture::CMTimeMake;
using foundation::PlatformError;

using NVCaptureDeviceLockTest = CameraTest;

TEST_F(NVCaptureDeviceLockTest, RuntimeLockProtocol) {
    NVCaptureDevice device{std::weak_ptr<NVCaptureDeviceDelegate>()};
    EXPECT_FALSE(device.unlockFromRuntimeChanges());

    std::optional<PlatformError> error;
    EXPECT_FALSE(device.setCaptureDevicePosition(2, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 141);
    EXPECT_EQ(error->domain(), "com.norvaso.quorvel.services.camera");
    EXPECT_EQ(device.captureDevicePosition(), 1);
    EXPECT_EQ(device.captureDevice(), nullptr);

    error.reset();
    EXPECT_TRUE(device.lockForRuntimeChanges(&error));
    EXPECT_FALSE(error);
    // Kept as it is: a second lock answers YES, with error 140 for a caller that asks.
    EXPECT_TRUE(device.lockForRuntimeChanges(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 140);
    EXPECT_EQ(error->localizedDescription(),
              "A lock was already aquired. Recursive locks are not supported. Balance calls of "
              "`lockForRuntimeChanges:` with `unlockFromRuntimeChanges`.");
    EXPECT_EQ(error->userInfo().size(), 1u);
    EXPECT_TRUE(device.lockForRuntimeChanges(nullptr));
    EXPECT_TRUE(device.isLockedForRuntimeChanges());
    // One unlock balances them all.
    EXPECT_TRUE(device.unlockFromRuntimeChanges());
    EXPECT_FALSE(device.isLockedForRuntimeChanges());
    EXPECT_FALSE(device.unlockFromRuntimeChanges());
}

TEST_F(NVCaptureDeviceLockTest, FailingConfigurationLockGives117NamingTheChange) {
    auto device = deviceAt(1);
    auto camera = device->captureDevice();
    Json::Value info(Json::objectValue);
    info[PlatformError::kLocalizedDescriptionKey] = "The camera is in use by another client";
    camera->setLockForConfigurationFailure(PlatformError("com.norvaso.platform.capture", 9, info));

    bool ran = false;
    std::string namedWith;
    std::optional<PlatformError> error;
    EXPECT_FALSE(device->performLockedConfiguration(
        [&] { ran = true; },
        [&](const PlatformError& cause) {
            namedWith = cause.localizedDescription();
            return std::string("Target frame rate");
        },
        &error));
    EXPECT_FALSE(ran);
    EXPECT_EQ(namedWith, "The camera is in use by another client");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 117);
    EXPECT_EQ(error->localizedDescription(),
              "Error locking capture device for configuration. Target frame rate changes could not "
              "be applied.\nUnderlying error: 'The camera is in use by another client'");

    // Without an error out-parameter the name is not even asked for.
    namedWith.clear();
    EXPECT_FALSE(device->performLockedConfiguration(
        [&] { ran = true; }, [&](const PlatformError&) { return namedWith = "asked"; }, nullptr));
    EXPECT_TRUE(namedWith.empty());
}

TEST_F(NVCaptureDeviceLockTest, EveryWayOutReleasesTheCamerasConfigurationLock) {
    auto device = deviceAt(1);
    auto camera = device->captureDevice();
    EXPECT_THROW(device->performLockedConfiguration(
                     [&] { camera->setVideoZoomFactor(1000); },
                     [](const PlatformError&) { return std::string("Zoom factor"); }, nullptr),
                 std::invalid_argument);
    EXPECT_FALSE(camera->isLockedForConfiguration());
    // A later change is not refused by a lock left behind.
    EXPECT_TRUE(device->setCaptureDeviceZoomFactor(2, false, nullptr));

    // A switch whose format choice fails leaves the old camera's format configured; the front
    // camera refuses it at the next session start, which then keeps the camera's own format.
    ASSERT_TRUE(device->setFormat(CMTimeMake(1, 30), 1920, 1080, nullptr));
    ASSERT_TRUE(device->lockForRuntimeChanges(nullptr));
    ASSERT_TRUE(device->setCaptureDevicePosition(2, nullptr));
    std::optional<PlatformError> error;
    EXPECT_FALSE(device->setFormat(CMTimeMake(1, 30), 1920, 1080, &error));
    EXPECT_EQ(error->code(), 110);
    ASSERT_TRUE(device->unlockFromRuntimeChanges());
    auto front = device->captureDevice();
    const auto before = front->activeFormat();
    EXPECT_NO_THROW(device->applyRuntimeParameter());
    EXPECT_FALSE(front->isLockedForConfiguration());
    EXPECT_EQ(front->activeFormat(), before);
    ASSERT_FALSE(console_.empty());
    EXPECT_NE(console_.back().find("keeps its current ones"), std::string::npos);
}

TEST_F(CameraTest, SelectionTakesTheLastCameraOfThePositionAndAppliesTheConfiguredFocus) {
    installCatalogue(catalogueJson(
        {cameraJson("first-back", "back", ordinaryFormats()),
         cameraJson("front", "front", {{"420v", 640, 480}}),
         cameraJson("second-back", "back", {{"420v", 640, 480}}, R"("focus": {"modes": [0, 1, 2],
             "mode": 2, "customLensPosition": true, "rangeRestriction": true, "lensPosition": 0.5})")}));
    NVCaptureDevice device{std::weak_ptr<NVCaptureDeviceDelegate>()};
    EXPECT_EQ(device.videoFieldOfView(), 0.0f);
    device.captureDeviceConfiguration().setFocusMode(1);
    device.captureDeviceConfiguration().setFocusDistance(0.25f);
    device.captureDeviceConfiguration().setFocusRangeRestriction(1);
    ASSERT_TRUE(device.lockForRuntimeChanges(nullptr));
    ASSERT_TRUE(device.setCaptureDevicePosition(1, nullptr));
    auto camera = device.captureDevice();
    ASSERT_TRUE(camera);
    // Kept as it is: the last matching camera wins.
    EXPECT_EQ(camera->uniqueID(), "second-back");
    EXPECT_EQ(device.internalCaptureDevice(), camera);
    EXPECT_EQ(device.videoFieldOfView(), 60.0f);
    EXPECT_EQ(camera->calls(),
              (std::vector<std::string>{"lockForConfiguration", "focusMode 1",
                                        "unlockForConfiguration", "lockForConfiguration",
                                        "focusModeLockedWithLensPosition 0.25",
                                        "unlockForConfiguration", "lockForConfiguration",
                                        "autoFocusRangeRestriction 1", "unlockForConfiguration"}));
    EXPECT_EQ(device.captureDeviceConfiguration().focusDistance(), 0.25f);
    EXPECT_EQ(camera->lensPosition(), 0.25f);
    // Locking the lens leaves the camera in the locked focus mode.
    EXPECT_EQ(camera->focusMode(), 0);
    // The first back camera was configured on the way, as every candidate is.
    EXPECT_EQ(NVCaptureDevice::videoCaptureDevices().at(0)->lensPosition(), 0.25f);

    // A configured value the camera refuses is ignored like any other failure of the focus
    // steps: the camera is selected all the same and keeps its restriction.
    device.captureDeviceConfiguration().setFocusRangeRestriction(7);
    console_.clear();
    EXPECT_TRUE(device.setCaptureDevicePosition(1, nullptr));
    EXPECT_EQ(device.captureDevice(), camera);
    EXPECT_EQ(camera->autoFocusRangeRestriction(), 1);
    EXPECT_FALSE(camera->isLockedForConfiguration());
    ASSERT_FALSE(console_.empty());
    EXPECT_NE(console_.back().find("refused the configured focus"), std::string::npos);

    // No camera at a position: selected, with no camera.
    installCatalogue(catalogueJson({cameraJson("back", "back", ordinaryFormats())}));
    EXPECT_TRUE(device.setCaptureDevicePosition(2, nullptr));
    EXPECT_EQ(device.captureDevice(), nullptr);
    EXPECT_EQ(device.captureDevicePosition(), 2);
}

TEST_F(CameraTest, UnauthorisedCameraGives113AndKeepsTheSelectedCamera) {
    auto device = deviceAt(1);
    auto back = device->captureDevice();
    for (int status : {authorization::kNotDetermined, authorization::kDenied,
                       authorization::kRestricted}) {
        store_->setStatus(authorization::Permission::Camera, status);
        std::optional<PlatformError> error;
        ASSERT_TRUE(device->lockForRuntimeChanges(nullptr));
        EXPECT_FALSE(device->setCaptureDevicePosition(2, &error));
        EXPECT_TRUE(device->unlockFromRuntimeChanges());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 113);
        EXPECT_EQ(device->captureDevice(), back);
    }
}

TEST_F(CameraTest, FormatChoiceTable) {
    // (camera formats, exclude binned, request) -> index of the chosen format, or -1 for 110.
    struct Case {
        const char* what;
        std::vector<FormatSpec> formats;
        bool excludeBinned;
        int width, height, fps;
        int chosen;
    };
    const FormatSpec binned480{"420v", 640, 480, 30, true};
    const FormatSpec plain480{"420v", 640, 480, 30, false};
    const Case cases[] = {
        {"720p60 missing", {{"420v", 1280, 720, 30}, {"420f", 1280, 720, 60}}, false, 1280, 720,
         60, -1},
        {"first fitting '420v' wins", {{"420f", 1280, 720, 60}, {"420v", 1280, 720, 60},
                                       {"420v", 1280, 720, 60}}, false, 1280, 720, 60, 1},
        {"height must match too", {{"420v", 1280, 960, 30}}, false, 1280, 720, 30, -1},
        {"binned allowed", {{"420v", 1920, 1080, 30, true}}, false, 1920, 1080, 30, 0},
        {"640: binned then unbinned", {binned480, plain480, binned480}, true, 640, 480, 30, 1},
        {"640: all binned takes the last", {binned480, binned480, binned480}, true, 640, 480, 30, 2},
        {"1080p never binned", {{"420v", 1920, 1080, 30, true}, {"420v", 1920, 1080, 30, false}},
         true, 1920, 1080, 30, 1},
        {"1080p all binned", {{"420v", 1920, 1080, 30, true}}, true, 1920, 1080, 30, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        installCatalogue(catalogueJson({cameraJson("back", "back", c.formats)}));
        auto device = deviceAt(1);
        device->captureDeviceConfiguration().setShouldExcludeBinnedVideoFormats(c.excludeBinned);
        auto camera = device->captureDevice();
        // A choice made before, which a failed one must keep.
        const auto old = camera->formats()[0];
        device->captureDeviceConfiguration().setConfiguredFormat(old);
        std::optional<PlatformError> error;
        const bool chosen = device->setFormat(CMTimeMake(1, c.fps), c.width, c.height, &error);
        EXPECT_EQ(chosen, c.chosen >= 0);
        if (c.chosen >= 0) {
            EXPECT_EQ(device->captureDeviceConfiguration().configuredFormat(),
                      camera->formats()[c.chosen]);
            EXPECT_EQ(device->getFrameRate(), CMTimeMake(1, c.fps));
            EXPECT_FALSE(error);
        } else {
            EXPECT_EQ(device->captureDeviceConfiguration().configuredFormat(), old);
            EXPECT_EQ(device->getFrameRate(), CMTimeMake(1, 30));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), 110);
            EXPECT_EQ(error->localizedDescription(),
                      "No AVCaptureDeviceFormat found which fulfills the given target frame rate "
                      "and size requirements.\n\tRequested target frame rate: " +
                          std::to_string(c.fps) +
                          "\n\tRequested capture device preset.\n\nConsider choosing one of these "
                          "alternative formats:\nFalling back to a default frame rate and capture "
                          "device preset.");
        }
        // The camera itself is untouched until a session start.
        EXPECT_TRUE(camera->calls().empty());
    }
}

TEST_F(CameraTest, FormatLoggingFollowsTheEnvironment) {
    auto device = deviceAt(1);
    const std::size_t formats = device->captureDevice()->formats().size();
    struct Case {
        const char* value;  // null: unset
        bool logs;
    };
    for (const Case& c : {Case{nullptr, true}, Case{"0", false}, Case{"NO", false},
                          Case{"YES", true}, Case{" +007", true}, Case{"-0", false},
                          Case{"true", true}}) {
        if (c.value) {
            ::setenv(NVCaptureDevice::kLogFormatsVariable, c.value, 1);
        } else {
            ::unsetenv(NVCaptureDevice::kLogFormatsVariable);
        }
        console_.clear();
        // Every format is logged, also after the choice is made (a 640 x 480 is the first).
        device->setFormat(CMTimeMake(1, 30), 640, 480, nullptr);
        EXPECT_EQ(console_.size(), c.logs ? 1u : 0u) << (c.value ? c.value : "unset");
        device->setFormat(CMTimeMake(1, 240), 640, 480, nullptr);
        EXPECT_EQ(console_.size(), c.logs ? 1 + formats : 0u) << (c.value ? c.value : "unset");
    }
    EXPECT_NE(console_.front().find("'420v'  640x 480"), std::string::npos) << console_.front();
}

TEST_F(CameraTest, SwitchCallOrderReachesTheCameraAtTheSessionStart) {
    NVCaptureDevice device{std::weak_ptr<NVCaptureDeviceDelegate>()};
    // What the camera module does to switch camera, size and frame rate.
    ASSERT_TRUE(device.lockForRuntimeChanges(nullptr));
    ASSERT_TRUE(device.setCaptureDevicePosition(2, nullptr));
    auto front = device.captureDevice();
    ASSERT_EQ(front->position(), 2);
    front->clearCalls();
    ASSERT_TRUE(device.setFormat(CMTimeMake(1, 30), 1280, 720, nullptr));
    ASSERT_TRUE(device.unlockFromRuntimeChanges());
    EXPECT_TRUE(front->calls().empty());

    device.applyRuntimeParameter();
    EXPECT_EQ(front->calls(),
              (std::vector<std::string>{"lockForConfiguration", "activeFormat 1280x720 420v",
                                        "activeVideoMinFrameDuration 1/30",
                                        "activeVideoMaxFrameDuration 1/30",
                                        "unlockForConfiguration"}));
    EXPECT_EQ(front->activeVideoMinFrameDuration(), CMTimeMake(1, 30));

    // A camera that cannot be locked: the session starts with its current format, silently.
    front->clearCalls();
    front->setLockForConfigurationFailure(PlatformError("x", 1));
    device.applyRuntimeParameter();
    EXPECT_EQ(front->calls(), std::vector<std::string>{"lockForConfiguration failed"});
    // Nothing configured: nothing applied.
    NVCaptureDevice fresh{std::weak_ptr<NVCaptureDeviceDelegate>()};
    fresh.applyRuntimeParameter();
}

TEST(NVAVCaptureSessionPresetParser, PresetSizes) {
    struct Case {
        std::optional<std::string> preset;
        double width, height;
    };
    const Case cases[] = {
        {"AVCaptureSessionPreset640x480", 640, 480},
        {"AVCaptureSessionPreset1280x720", 1280, 720},
        {"AVCaptureSessionPreset1920x1080", 1920, 1080},
        {"AVCaptureSessionPreset3840X2160", 3840, 2160},
        {std::nullopt, 0, 0},
        {"AVCaptureSessionPresetHigh", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        const auto size = NVAVCaptureSessionPresetParser::presetSizeFromPreset(c.preset);
        EXPECT_EQ(size.width, c.width) << c.preset.value_or("nil");
        EXPECT_EQ(size.height, c.height) << c.preset.value_or("nil");
    }
    EXPECT_TRUE(NVAVCaptureSessionPresetParser::isPresetSize({1280, 720}, {1280, 720}));
    EXPECT_FALSE(NVAVCaptureSessionPresetParser::isPresetSize({1280, 720}, {1280, 960}));
    EXPECT_FALSE(NVAVCaptureSessionPresetParser::isPresetSize({1280, 720}, {720, 720}));
}

TEST(NVCaptureDeviceConfiguration, Defaults) {
    NVCaptureDeviceConfiguration configuration;
    EXPECT_EQ(configuration.targetFrameRate(), CMTimeMake(1, 30));
    EXPECT_EQ(configuration.position(), 1);
    EXPECT_EQ(configuration.focusMode(), 2);
    EXPECT_EQ(configuration.focusPointOfInterest().x, -1);
    EXPECT_EQ(configuration.focusPointOfInterest().y, -1);
    EXPECT_EQ(configuration.focusRangeRestriction(), 0);
    EXPECT_EQ(configuration.focusDistance(), -1.0f);
    EXPECT_EQ(configuration.exposureMode(), 2);
    EXPECT_EQ(configuration.exposurePointOfInterest().x, -1);
    EXPECT_EQ(configuration.zoomLevel(), 1.0);
    EXPECT_TRUE(configuration.considerZoomUpscaleThreshold());
    EXPECT_FALSE(configuration.torchActive());
    EXPECT_EQ(configuration.torchMode(), 0);
    EXPECT_EQ(configuration.torchLevel(), 1.0f);
    EXPECT_FALSE(configuration.videoMirrored());
    EXPECT_FALSE(configuration.shouldExcludeBinnedVideoFormats());
    EXPECT_EQ(configuration.configuredFormat(), nullptr);
}

}  // namespace
}  // namespace norvaso::camera_testing
