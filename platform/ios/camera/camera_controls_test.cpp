#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/ios/camera/camera_test_support.h"
#include "platform/ios/camera/capture_device.h"

namespace norvaso::camera_testing {
namespace {

using foundation::PlatformError;
using Error = std::optional<PlatformError>;

using CameraControlsTest = CameraTest;

// The default back camera's active format: 1920 x 1080, maximum zoom 16, upscaling from 1.35.
TEST_F(CameraControlsTest, ZoomFactorRange) {
    auto device = deviceAt(1);
    auto camera = device->captureDevice();
    struct Case {
        double factor;
        bool threshold;
        bool accepted;
        const char* message;  // of error 114
    };
    const Case cases[] = {
        {1.0, true, true, ""},
        {1.35, true, true, ""},
        {16.0, false, true, ""},
        {0.99, false, false,
         "Error setting zoom factor. The supplied value '0.990000' is not within the supported "
         "zoom factor range '1.000000 - 16.000000'."},
        {2.0, true, false,
         "Error setting zoom factor. The supplied value '2.000000' is not within the supported "
         "zoom factor range '1.000000 - 1.350000'."},
        {16.5, false, false,
         "Error setting zoom factor. The supplied value '16.500000' is not within the supported "
         "zoom factor range '1.000000 - 16.000000'."},
        // From a world page a NaN must not slip past the range check to the camera.
        {std::nan(""), false, false,
         "Error setting zoom factor. The supplied value 'nan' is not within the supported zoom "
         "factor range '1.000000 - 16.000000'."},
        {INFINITY, false, false,
         "Error setting zoom factor. The supplied value 'inf' is not within the supported zoom "
         "factor range '1.000000 - 16.000000'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        ASSERT_TRUE(device->setCaptureDeviceZoomFactor(1.0, false, nullptr));
        Error error;
        EXPECT_EQ(device->setCaptureDeviceZoomFactor(c.factor, c.threshold, &error), c.accepted);
        const double expected = c.accepted ? c.factor : 1.0;
        EXPECT_EQ(camera->videoZoomFactor(), expected);
        EXPECT_EQ(device->zoomFactor(), expected);
        EXPECT_EQ(device->captureDeviceConfiguration().zoomLevel(), expected);
        if (c.accepted) {
            EXPECT_FALSE(error);
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), 114);
            EXPECT_EQ(error->localizedDescription(), c.message);
        }
    }
}

TEST_F(CameraControlsTest, TorchLevelAndModes) {
    auto device = deviceAt(1);
    auto camera = device->captureDevice();
    for (float level : {0.0f, 1.0f, 0.5f}) {
        Error error;
        EXPECT_TRUE(device->setTorchLevel(level, &error)) << level;
        EXPECT_FALSE(error);
        EXPECT_EQ(camera->torchLevel(), level);
        EXPECT_EQ(device->torchLevel(), level);
    }
    for (float level : {1.01f, -0.01f, std::nanf("")}) {
        Error error;
        EXPECT_FALSE(device->setTorchLevel(level, &error)) << level;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 121);
        EXPECT_EQ(device->torchLevel(), 0.5f);
        EXPECT_EQ(camera->torchLevel(), 0.5f);
    }
    Error error;
    device->setTorchLevel(1.01f, &error);
    EXPECT_EQ(error->localizedDescription(),
              "Error setting torch level. The supplied value '1.010000' is not within the "
              "supported torch level range '0.000000 - 1.000000'.");

    EXPECT_TRUE(device->isTorchActive(nullptr));
    EXPECT_TRUE(device->setCaptureDeviceTorchMode(0, nullptr));
    EXPECT_EQ(device->captureDeviceTorchMode(), 0);
    EXPECT_EQ(device->captureDeviceConfiguration().torchMode(), 0);
    EXPECT_FALSE(device->isTorchActive(nullptr));

    // Too hot: the camera refuses the level, and the configuration records it all the same.
    camera->setTorchAvailable(false);
    error.reset();
    EXPECT_FALSE(device->isTorchAvailable(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 119);
    EXPECT_EQ(error->localizedDescription(),
              "Device has torch but it's currently not available. Possible reasons are: Device is "
              "overheating or battery is not chared enough ");
    error.reset();
    EXPECT_FALSE(device->setTorchLevel(0.75f, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), capture::CaptureDeviceStandIn::kErrorDomain);
    EXPECT_EQ(device->torchLevel(), 0.75f);
    EXPECT_EQ(camera->torchLevel(), 0.5f);

    // A camera without a torch: a plain NO.
    auto front = deviceAt(2);
    error.reset();
    EXPECT_FALSE(front->setCaptureDeviceTorchMode(1, &error));
    EXPECT_FALSE(front->isTorchAvailable(&error));
    EXPECT_FALSE(front->isTorchActive(&error));
    EXPECT_FALSE(front->hasTorch(&error));
    EXPECT_FALSE(error) << messageOf(error);
}

TEST_F(CameraControlsTest, PointsOfInterestRefocusAndReexpose) {
    auto device = deviceAt(1);
    auto camera = device->captureDevice();
    ASSERT_TRUE(device->setCaptureDeviceFocusMode(0, nullptr));
    ASSERT_TRUE(device->setFocusPointOfInterest({0.25, 0.75}, nullptr));
    // The locked camera focuses once at the point; the configuration keeps the locked mode.
    EXPECT_EQ(camera->focusMode(), 1);
    EXPECT_EQ(device->captureDeviceFocusMode(), 1);
    EXPECT_EQ(device->captureDeviceConfiguration().focusMode(), 0);
    EXPECT_EQ(device->focusPointOfInterest().x, 0.25);
    EXPECT_EQ(camera->focusPointOfInterest().y, 0.75);
    // A continuous focus is sent again, unchanged.
    ASSERT_TRUE(device->setCaptureDeviceFocusMode(2, nullptr));
    camera->clearCalls();
    ASSERT_TRUE(device->setFocusPointOfInterest({0.5, 0.5}, nullptr));
    EXPECT_EQ(camera->calls(),
              (std::vector<std::string>{"lockForConfiguration", "focusPointOfInterest 0.5,0.5",
                                        "focusMode 2", "unlockForConfiguration"}));

    struct Case {
        long before;
        long after;
    };
    for (Case c : {Case{3, 1}, Case{0, 1}, Case{1, 1}, Case{2, 2}}) {
        ASSERT_TRUE(device->setCaptureDeviceExposureMode(c.before, nullptr));
        ASSERT_TRUE(device->setExposurePointOfInterest({0.1, 0.2}, nullptr));
        EXPECT_EQ(device->captureDeviceExposureMode(), c.after) << c.before;
        EXPECT_EQ(device->captureDeviceConfiguration().exposureMode(), c.before);
        EXPECT_EQ(device->exposurePointOfInterest().y, 0.2);
    }
}

TEST_F(CameraControlsTest, UnsupportedValuesAndMissingCameraErrors) {
    auto front = deviceAt(2);
    Error error;
    EXPECT_FALSE(front->setCaptureDeviceFocusMode(2, &error));
    EXPECT_EQ(error->code(), 115);
    EXPECT_EQ(error->localizedDescription(),
              "Error setting focus mode. The focus mode '2' is not supported by the current "
              "capture device '<CaptureDevice: [Front Camera][com.norvaso.camera.front-wide]>'.");
    error.reset();
    EXPECT_FALSE(front->setCaptureDeviceFocusRangeRestriction(1, &error));
    EXPECT_EQ(error->code(), 115);
    EXPECT_EQ(error->localizedDescription(),
              "Error setting focus range restriction. Focus range restrictions are not supported "
              "by the current capture device '<CaptureDevice: [Front "
              "Camera][com.norvaso.camera.front-wide]>'.");
    error.reset();
    EXPECT_FALSE(front->setFocusPointOfInterest({0.5, 0.5}, &error));
    EXPECT_EQ(error->code(), 124);
    error.reset();
    EXPECT_FALSE(front->setCaptureDeviceFocusModeLockedWithLensPosition(0.5f, &error));
    EXPECT_FALSE(error);

    installCatalogue(cornerCatalogues()[4].json);  // no focus point, torch on/off only
    auto back = deviceAt(1);
    error.reset();
    EXPECT_FALSE(back->setCaptureDeviceTorchMode(2, &error));
    EXPECT_EQ(error->code(), 120);
    error.reset();
    EXPECT_FALSE(back->setCaptureDeviceExposureMode(4, &error));
    EXPECT_EQ(error->code(), 125);
    error.reset();
    installCatalogue(catalogueJson({cameraJson("back", "back", ordinaryFormats(), "")}));
    back = deviceAt(1);
    EXPECT_FALSE(back->setExposurePointOfInterest({0.5, 0.5}, &error));
    EXPECT_EQ(error->code(), 126);

    // No camera selected: every check gives 106.
    NVCaptureDevice none{std::weak_ptr<NVCaptureDeviceDelegate>()};
    const std::function<bool(Error*)> checks[] = {
        [&](Error* e) { return none.setCaptureDeviceFocusMode(1, e); },
        [&](Error* e) { return none.setFocusPointOfInterest({0, 0}, e); },
        [&](Error* e) { return none.setCaptureDeviceFocusRangeRestriction(1, e); },
        [&](Error* e) { return none.setCaptureDeviceFocusModeLockedWithLensPosition(0.5f, e); },
        [&](Error* e) { return none.setCaptureDeviceExposureMode(1, e); },
        [&](Error* e) { return none.setExposurePointOfInterest({0, 0}, e); },
        [&](Error* e) { return none.setCaptureDeviceZoomFactor(1, false, e); },
        [&](Error* e) { return none.setCaptureDeviceTorchMode(1, e); },
        [&](Error* e) { return none.setTorchLevel(1, e); },
        [&](Error* e) { return none.hasTorch(e); },
        [&](Error* e) { return none.isTorchAvailable(e); },
        [&](Error* e) { return none.isTorchActive(e); },
    };
    for (const auto& check : checks) {
        Error missing;
        EXPECT_FALSE(check(&missing));
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->code(), 106);
        EXPECT_EQ(missing->localizedDescription(),
                  "Either the camera permission is not given or the camera is not started.");
    }
}

TEST_F(CameraControlsTest, LockFailureChangesNothingTheConfigurationIncluded) {
    auto device = deviceAt(1);
    auto camera = device->captureDevice();
    struct Case {
        const char* change;
        std::function<bool(NVCaptureDevice&, Error*)> set;
    };
    const Case cases[] = {
        {"Focus mode", [](NVCaptureDevice& d, Error* e) { return d.setCaptureDeviceFocusMode(0, e); }},
        {"Point to focus",
         [](NVCaptureDevice& d, Error* e) { return d.setFocusPointOfInterest({0.3, 0.3}, e); }},
        {"Auto focus range restriction",
         [](NVCaptureDevice& d, Error* e) { return d.setCaptureDeviceFocusRangeRestriction(2, e); }},
        {"Focus mode locked with lens position",
         [](NVCaptureDevice& d, Error* e) {
             return d.setCaptureDeviceFocusModeLockedWithLensPosition(0.1f, e);
         }},
        {"Exposure mode",
         [](NVCaptureDevice& d, Error* e) { return d.setCaptureDeviceExposureMode(3, e); }},
        {"Point to expose",
         [](NVCaptureDevice& d, Error* e) { return d.setExposurePointOfInterest({0.3, 0.3}, e); }},
        {"Zoom factor",
         [](NVCaptureDevice& d, Error* e) { return d.setCaptureDeviceZoomFactor(1.2, true, e); }},
        {"Torch mode", [](NVCaptureDevice& d, Error* e) { return d.setCaptureDeviceTorchMode(1, e); }},
        {"Torch level", [](NVCaptureDevice& d, Error* e) { return d.setTorchLevel(0.3f, e); }},
    };
    Json::Value info(Json::objectValue);
    info[PlatformError::kLocalizedDescriptionKey] = "busy";
    camera->setLockForConfigurationFailure(PlatformError("com.norvaso.platform.capture", 2, info));
    const NVCaptureDeviceConfiguration before = device->captureDeviceConfiguration();
    for (const Case& c : cases) {
        Error error;
        EXPECT_FALSE(c.set(*device, &error)) << c.change;
        ASSERT_TRUE(error) << c.change;
        EXPECT_EQ(error->code(), 117);
        EXPECT_EQ(error->localizedDescription(),
                  std::string("Error locking capture device for configuration. ") + c.change +
                      " changes could not be applied.\nUnderlying error: 'busy'");
    }
    const NVCaptureDeviceConfiguration& after = device->captureDeviceConfiguration();
    EXPECT_EQ(after.focusMode(), before.focusMode());
    EXPECT_EQ(after.focusPointOfInterest().x, before.focusPointOfInterest().x);
    EXPECT_EQ(after.focusRangeRestriction(), before.focusRangeRestriction());
    EXPECT_EQ(after.focusDistance(), before.focusDistance());
    EXPECT_EQ(after.exposureMode(), before.exposureMode());
    EXPECT_EQ(after.exposurePointOfInterest().x, before.exposurePointOfInterest().x);
    EXPECT_EQ(after.zoomLevel(), before.zoomLevel());
    EXPECT_EQ(after.torchMode(), before.torchMode());
    EXPECT_EQ(after.torchLevel(), before.torchLevel());
    EXPECT_EQ(camera->calls(), std::vector<std::string>(std::size(cases), "lockForConfiguration failed"));
}

TEST_F(CameraControlsTest, QueriesAgainstTheCornerCatalogues) {
    // What each corner's back camera answers (focus mode, range restriction, lens position,
    // exposure mode, zoom, limit with and without the threshold, torch, focus point), worked
    // out from the catalogue texts.
    struct Row {
        long focusMode;
        float lens;
        long exposureMode;
        double threshold, maxZoom;
        bool hasTorch, torchAvailable, focusPoint;
    };
    const Row rows[] = {
        {2, 0.5f, 2, 2.0, 16.0, true, true, true},    // no front camera
        {2, 0.0f, 2, 2.0, 16.0, false, false, true},  // no torch (no lens position told)
        {2, 0.5f, 2, 3.0, 6.0, true, true, true},     // 720p at 60 only
        {2, 0.5f, 2, 4.0, 4.0, true, true, true},     // all binned 720p
        {2, 0.0f, 2, 2.0, 16.0, true, false, false},  // no focus point
    };
    const auto corners = cornerCatalogues();
    ASSERT_EQ(std::size(rows), corners.size());
    for (std::size_t i = 0; i < corners.size(); ++i) {
        SCOPED_TRACE(corners[i].name);
        installCatalogue(corners[i].json);
        const Row& row = rows[i];
        auto device = deviceAt(1);
        EXPECT_EQ(device->captureDeviceFocusMode(), row.focusMode);
        EXPECT_EQ(device->captureDeviceFocusRangeRestriction(), 0);
        EXPECT_EQ(device->captureDeviceLensPosition(), row.lens);
        EXPECT_EQ(device->captureDeviceExposureMode(), row.exposureMode);
        EXPECT_EQ(device->zoomFactor(), 1.0);
        EXPECT_EQ(device->supportedMaxZoomFactor(true), row.threshold);
        EXPECT_EQ(device->supportedMaxZoomFactor(false), row.maxZoom);
        EXPECT_EQ(device->captureDeviceTorchMode(), 0);
        Error error;
        EXPECT_EQ(device->hasTorch(&error), row.hasTorch);
        EXPECT_EQ(device->isTorchAvailable(&error), row.torchAvailable);
        EXPECT_EQ(error.has_value(), row.hasTorch && !row.torchAvailable) << messageOf(error);
        EXPECT_EQ(device->isFocusPointOfInterestSupported(nullptr), row.focusPoint);
        EXPECT_EQ(device->isLockingFocusWithCustomLensPositionSupported(nullptr), row.lens != 0.0f ||
                                                                                      i == 4);
        // The configuration's values, not the camera's.
        EXPECT_EQ(device->focusPointOfInterest().x, -1);
        EXPECT_EQ(device->exposurePointOfInterest().x, -1);
        EXPECT_EQ(device->torchLevel(), 1.0f);

        auto front = deviceAt(2);
        if (i == 0) {
            // No front camera: every query of the missing camera is 0 or NO.
            EXPECT_EQ(front->captureDevice(), nullptr);
            EXPECT_EQ(front->captureDeviceFocusMode(), 0);
            EXPECT_EQ(front->captureDeviceLensPosition(), 0.0f);
            EXPECT_EQ(front->zoomFactor(), 0.0);
            EXPECT_EQ(front->supportedMaxZoomFactor(true), 0.0);
            EXPECT_EQ(front->captureDeviceTorchMode(), 0);
            EXPECT_EQ(front->captureDeviceExposureMode(), 0);
        } else {
            EXPECT_EQ(front->captureDevice()->uniqueID(), "front");
            EXPECT_EQ(front->captureDeviceFocusMode(), 0);
        }
    }
}

}  // namespace
}  // namespace norvaso::camera_testing
