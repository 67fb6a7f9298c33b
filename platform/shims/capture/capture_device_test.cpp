#include "platform/shims/capture/capture_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "platform/shims/authorization/permission_store.h"
#include "platform/shims/device/device_profile.h"
#include "testsupport/files.h"
#include "testsupport/hostile_files.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"

namespace norvaso::capture {
namespace {

using foundation::PlatformError;

// One camera with the given formats (each "<subtype> <width>x<height>@<max fps>[ binned]").
std::string oneCamera(const std::string& formats, const std::string& extra = "") {
    return R"({"devices": [{"uniqueID": "cam", "position": "back", "localizedName": "Cam",
               "formats": [)" +
           formats + "]" + extra + "}]}";
}

const std::string kFormat720 =
    R"({"subtype": "420v", "width": 1280, "height": 720, "frameRates": [{"min": 1, "max": 30}],
        "fieldOfView": 60, "maxZoom": 8, "zoomThreshold": 2})";

TEST(CaptureDeviceCatalogue, DefaultCatalogueHoldsTheDefaultDevicesCameras) {
    const CaptureDeviceCatalogue& catalogue = CaptureDeviceCatalogue::defaultCatalogue();
    ASSERT_EQ(catalogue.devices().size(), 2u);
    const CaptureDeviceDescription& back = catalogue.devices()[0];
    const CaptureDeviceDescription& front = catalogue.devices()[1];
    EXPECT_EQ(back.position, kCaptureDevicePositionBack);
    EXPECT_EQ(front.position, kCaptureDevicePositionFront);

    // (subtype, width, height, highest rate, binned)
    using Key = std::tuple<std::uint32_t, int, int, double, bool>;
    auto keys = [](const CaptureDeviceDescription& camera) {
        std::set<Key> set;
        for (const auto& format : camera.formats) {
            set.insert({format->mediaSubType, format->dimensions.width, format->dimensions.height,
                        format->videoSupportedFrameRateRanges[0].maxFrameRate, format->videoBinned});
        }
        return set;
    };
    const std::set<Key> backKeys = keys(back);
    const std::set<Key> frontKeys = keys(front);
    for (std::uint32_t subtype : {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                                  kCVPixelFormatType_420YpCbCr8BiPlanarFullRange}) {
        for (auto [width, height] : {std::pair{640, 480}, {1280, 720}, {1920, 1080}}) {
            for (double rate : {30.0, 60.0}) {
                EXPECT_TRUE(backKeys.count({subtype, width, height, rate, false}))
                    << width << "x" << height << "@" << rate;
            }
        }
        EXPECT_TRUE(backKeys.count({subtype, 1280, 720, 60.0, true}));
        EXPECT_TRUE(backKeys.count({subtype, 2592, 1936, 30.0, false}));
        EXPECT_TRUE(frontKeys.count({subtype, 640, 480, 30.0, false}));
        EXPECT_TRUE(frontKeys.count({subtype, 1280, 720, 30.0, false}));
    }
    for (const Key& key : frontKeys) {
        EXPECT_LE(std::get<1>(key), 1280);
        EXPECT_EQ(std::get<3>(key), 30.0);
    }
    EXPECT_TRUE(back.hasTorch);
    EXPECT_FALSE(front.hasTorch);
    EXPECT_GT(back.formats[back.activeFormatIndex]->videoMaxZoomFactor, 1.0);
    EXPECT_EQ(front.formats[front.activeFormatIndex]->videoMaxZoomFactor, 1.0);
    // The file says whose it is, and stays a catalogue jq reads once its comment line is gone.
    const std::string text = CaptureDeviceCatalogue::defaultCatalogueText();
    EXPECT_EQ(text.rfind("// The project's own camera catalogue", 0), 0u);
}

TEST(CaptureDeviceCatalogue, FormatsKnowTheirRateDurationsAndDescribeThemselves) {
    auto read = CaptureDeviceCatalogue::fromJson(oneCamera(
        R"({"subtype": "420f", "width": 640, "height": 480, "binned": true, "fieldOfView": 58.5,
            "maxZoom": 4, "frameRates": [{"min": 2, "max": 60}, {"min": 1, "max": 29.97}]})"));
    ASSERT_TRUE(read.isSuccess()) << read.status.error;
    const CaptureDeviceFormat& format = *read.value.devices()[0].formats[0];
    EXPECT_EQ(format.mediaSubType, 875704422u);  // '420f'
    EXPECT_EQ(format.videoSupportedFrameRateRanges[0].minFrameDuration, CMTimeMake(1, 60));
    EXPECT_EQ(format.videoSupportedFrameRateRanges[0].maxFrameDuration, CMTimeMake(1, 2));
    EXPECT_EQ(format.videoSupportedFrameRateRanges[1].minFrameDuration,
              CMTimeMake(33367, 1000000));
    // Absent threshold: the maximum zoom.
    EXPECT_EQ(format.videoZoomFactorUpscaleThreshold, 4.0);
    EXPECT_EQ(format.description(),
              "<CaptureDeviceFormat: 'vide'/'420f'  640x 480, { 2-60 fps}, { 1-29.97 fps}, "
              "fov:58.500, binned, max zoom:4.00 (upscales @4.00)>");
}

TEST(CaptureDeviceCatalogue, MalformedCataloguesAreClearErrors) {
    struct Case {
        std::string text;
        std::string message;
    };
    std::string tooMany = R"({"devices": [)";
    for (int i = 0; i < 65; ++i) {
        tooMany += (i ? "," : "") + std::string(R"({"uniqueID": "c)") + std::to_string(i) +
                   R"(", "position": "back", "localizedName": "C", "formats": [)" + kFormat720 +
                   "]}";
    }
    tooMany += "]}";
    auto withFocus = [](const std::string& focus) {
        return oneCamera(kFormat720, ", \"focus\": " + focus);
    };
    const Case cases[] = {
        {"[1, 2]", "not a JSON object"},
        {"{\"devices\": 3", "not a JSON object"},
        {"{}", "catalogue.devices is missing"},
        {tooMany, "catalogue.devices is not a list of at most 64 cameras"},
        {oneCamera(""), "devices[0].formats is not a list of 1 to 256 formats"},
        {oneCamera(R"({"subtype": "yuvs", "width": 1, "height": 1})"),
         "devices[0].formats[0].subtype is neither"},
        {oneCamera(R"({"subtype": "420v", "width": 0, "height": 1})"),
         "devices[0].formats[0].width is outside 1 to 8192"},
        {oneCamera(R"({"subtype": "420v", "width": 2, "height": 8193})"),
         "devices[0].formats[0].height is outside 1 to 8192"},
        {oneCamera(R"({"subtype": "420v", "width": 1e300, "height": 1})"),
         "devices[0].formats[0].width is not a whole number"},
        {oneCamera(R"({"subtype": "420v", "width": 2, "height": 2, "frameRates": []})"),
         "devices[0].formats[0].frameRates is not a list of 1 to 16 ranges"},
        {oneCamera(R"({"subtype": "420v", "width": 2, "height": 2,
                      "frameRates": [{"min": 31, "max": 30}]})"),
         "devices[0].formats[0].frameRates[0] has its minimum above its maximum"},
        {oneCamera(R"({"subtype": "420v", "width": 2, "height": 2, "fieldOfView": 60,
                      "maxZoom": 2, "zoomThreshold": 3, "frameRates": [{"min": 1, "max": 30}]})"),
         "devices[0].formats[0].zoomThreshold is above maxZoom"},
        {oneCamera(kFormat720, R"(, "activeFormat": 1)"),
         "devices[0].activeFormat names no format of the list"},
        {withFocus(R"({"modes": [0, 2], "mode": 1})"),
         "devices[0].focus.mode is not one of the modes"},
        {withFocus(R"({"modes": [0, 2], "pointOfInterest": true})"),
         "devices[0].focus.pointOfInterest needs auto focus (mode 1)"},
        {withFocus(R"({"modes": [1, 1]})"), "devices[0].focus.modes names a mode twice"},
        {oneCamera(kFormat720, R"(, "exposure": {"modes": [0, 3], "pointOfInterest": true})"),
         "devices[0].exposure.pointOfInterest needs auto exposure (mode 1)"},
        {oneCamera(kFormat720, R"(, "torch": {"modes": [1]})"),
         "devices[0].torch.modes lacks mode 0"},
        {R"({"devices": [{"uniqueID": "a", "position": "side", "localizedName": "A",
                          "formats": [)" + kFormat720 + "]}]}",
         "devices[0].position is not"},
        {R"({"devices": [{"uniqueID": "a", "position": "back", "localizedName": "A", "formats": [)" +
             kFormat720 + R"(]}, {"uniqueID": "a", "position": "front", "localizedName": "B",
                          "formats": [)" + kFormat720 + "]}]}",
         "devices[1].uniqueID is the id of an earlier camera"},
    };
    for (const Case& c : cases) {
        auto read = CaptureDeviceCatalogue::fromJson(c.text);
        ASSERT_FALSE(read.isSuccess()) << c.message;
        EXPECT_EQ(read.status.error.getDomain(), CaptureDeviceCatalogue::kErrorDomain);
        EXPECT_NE(read.status.error.getMessage().find(c.message), std::string::npos)
            << read.status.error.getMessage();
        EXPECT_TRUE(read.value.devices().empty());
    }
}

TEST(CaptureDeviceCatalogue, LoadsOnlyRegularFilesOfBoundedSize) {
    testing::TempDir dir;
    testing::writeFileText(dir / "cameras.json",
                           "// A catalogue of this test\n" + oneCamera(kFormat720));
    auto read = CaptureDeviceCatalogue::load((dir / "cameras.json").string());
    ASSERT_TRUE(read.isSuccess()) << read.status.error;
    EXPECT_EQ(read.value.devices().at(0).uniqueID, "cam");

    testing::writeFileText(dir / "big.json",
                           std::string(CaptureDeviceCatalogue::kMaximumFileSize + 1, ' '));
    std::vector<std::string> refused = {(dir / "big.json").string(), (dir / "absent.json").string()};
    for (const auto& hostile : testing::makeNonRegularFiles(dir.path(), "cameras.json")) {
        refused.push_back(hostile.path.string());
    }
    for (const std::string& path : refused) {
        auto failed = CaptureDeviceCatalogue::load(path);
        EXPECT_FALSE(failed.isSuccess()) << path;
        EXPECT_EQ(failed.status.error.getCode(), 1) << path;
    }
}

class CaptureDeviceStandInTest : public ::testing::Test {
  protected:
    CaptureDeviceStandIn& back() { return *cameras_[0]; }

    std::vector<std::shared_ptr<CaptureDeviceStandIn>> cameras_ = [] {
        std::vector<std::shared_ptr<CaptureDeviceStandIn>> cameras;
        for (const auto& description : CaptureDeviceCatalogue::defaultCatalogue().devices()) {
            cameras.push_back(std::make_shared<CaptureDeviceStandIn>(description));
        }
        return cameras;
    }();
};

TEST_F(CaptureDeviceStandInTest, RefusesChangesWithoutTheLockAndValuesItDoesNotHave) {
    CaptureDeviceStandIn& camera = back();
    EXPECT_THROW(camera.setFocusMode(1), std::logic_error);
    EXPECT_THROW(camera.setVideoZoomFactor(2), std::logic_error);
    ASSERT_TRUE(camera.lockForConfiguration(nullptr));
    EXPECT_THROW(camera.setVideoZoomFactor(0.5), std::invalid_argument);
    EXPECT_THROW(camera.setVideoZoomFactor(std::nan("")), std::invalid_argument);
    EXPECT_THROW(camera.setTorchModeOnWithLevel(std::nanf(""), nullptr), std::invalid_argument);
    EXPECT_THROW(camera.setActiveFormat(cameras_[1]->formats()[0]), std::invalid_argument);
    const auto format720 = camera.formats()[4];
    camera.setActiveFormat(format720);
    camera.setActiveVideoMinFrameDuration(CMTimeMake(1, 30));
    EXPECT_THROW(camera.setActiveVideoMaxFrameDuration(kCMTimePositiveInfinity),
                 std::invalid_argument);
    camera.unlockForConfiguration();
    EXPECT_FALSE(camera.isLockedForConfiguration());
    EXPECT_EQ(camera.activeFormat(), format720);
    EXPECT_EQ(camera.calls(),
              (std::vector<std::string>{"lockForConfiguration", "activeFormat 1280x720 420v",
                                        "activeVideoMinFrameDuration 1/30",
                                        "unlockForConfiguration"}));
}

TEST_F(CaptureDeviceStandInTest, ScriptedLockFailureAndTorchState) {
    CaptureDeviceStandIn& camera = back();
    PlatformError busy("com.norvaso.test", 7, Json::Value(Json::objectValue));
    camera.setLockForConfigurationFailure(busy);
    std::optional<PlatformError> error;
    EXPECT_FALSE(camera.lockForConfiguration(&error));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), 7);
    EXPECT_FALSE(camera.isLockedForConfiguration());
    camera.setLockForConfigurationFailure(std::nullopt);

    ASSERT_TRUE(camera.lockForConfiguration(nullptr));
    EXPECT_TRUE(camera.setTorchModeOnWithLevel(0.25f, nullptr));
    EXPECT_TRUE(camera.isTorchActive());
    camera.setTorchAvailable(false);
    error.reset();
    EXPECT_FALSE(camera.setTorchModeOnWithLevel(1.0f, &error));
    EXPECT_TRUE(error.has_value());
    EXPECT_FALSE(camera.isTorchActive());
    EXPECT_EQ(camera.torchLevel(), 0.25f);
    camera.unlockForConfiguration();

    CaptureDeviceStandIn& front = *cameras_[1];
    EXPECT_FALSE(front.hasTorch());
    EXPECT_FALSE(front.isTorchModeSupported(0));
}

// A running camera is changed from the controls' thread while a session start applies its
// format on another; the camera's state stays whole.
TEST_F(CaptureDeviceStandInTest, ChangesFromTwoThreads) {
    CaptureDeviceStandIn& camera = back();
    const auto formats = camera.formats();
    std::thread controls([&] {
        for (int i = 0; i < 2000; ++i) {
            ASSERT_TRUE(camera.lockForConfiguration(nullptr));
            camera.setVideoZoomFactor(1 + (i % 10) * 0.1);
            camera.setFocusMode(i % 3);
            camera.unlockForConfiguration();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(camera.lockForConfiguration(nullptr));
        camera.setActiveFormat(formats[i % formats.size()]);
        camera.setActiveVideoMinFrameDuration(CMTimeMake(1, 30));
        camera.unlockForConfiguration();
        EXPECT_GE(camera.videoZoomFactor(), 1.0);
    }
    controls.join();
    EXPECT_FALSE(camera.isLockedForConfiguration());
    EXPECT_EQ(camera.calls().size(), 2000u * 8);
}

TEST(SystemCaptureDevices, FollowTheCatalogueTheProfileNames) {
    resetSystemCaptureDevices();
    const device::DeviceProfile saved = device::currentProfile();
    auto defaults = discoverVideoCaptureDevices(kCaptureDevicePositionUnspecified);
    ASSERT_EQ(defaults.size(), 2u);
    EXPECT_EQ(defaults[0]->position(), kCaptureDevicePositionBack);
    // The system keeps its cameras: the same objects, with their state, every time.
    EXPECT_EQ(discoverVideoCaptureDevices(kCaptureDevicePositionFront).at(0), defaults[1]);

    testing::TempDir dir;
    testing::writeFileText(dir / "one.json", oneCamera(kFormat720));
    auto profileText = [](const std::string& path) {
        return "{\"cameraCatalogue\": \"" + path + "\"}";
    };
    auto profile = device::DeviceProfile::fromJson(profileText((dir / "one.json").string()));
    ASSERT_TRUE(profile.isSuccess()) << profile.status.error;
    EXPECT_EQ(profile.value.toJson()["cameraCatalogue"].asString(), (dir / "one.json").string());
    device::setCurrentProfile(profile.value);
    auto named = systemCaptureDevices();
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0]->uniqueID(), "cam");
    EXPECT_TRUE(discoverVideoCaptureDevices(kCaptureDevicePositionFront).empty());

    device::setCurrentProfile(
        device::DeviceProfile::fromJson(profileText((dir / "absent.json").string())).value);
    EXPECT_TRUE(systemCaptureDevices().empty());

    installSystemCaptureDevices(CaptureDeviceCatalogue::defaultCatalogue());
    EXPECT_EQ(systemCaptureDevices().size(), 2u);
    device::setCurrentProfile(saved);
    resetSystemCaptureDevices();
    EXPECT_EQ(systemCaptureDevices().size(), 2u);
}

TEST(SystemCaptureDevices, CameraPermissionComesFromThePermissionStore) {
    auto store = std::make_shared<authorization::PermissionStore>();
    auto saved = authorization::PermissionStore::shared();
    authorization::PermissionStore::setShared(store);
    store->setStatus(authorization::Permission::Camera, authorization::kDenied);
    EXPECT_EQ(authorizationStatusForVideo(), 2);
    store->setStatus(authorization::Permission::Camera, authorization::kAuthorized);
    EXPECT_EQ(authorizationStatusForVideo(), 3);
    authorization::PermissionStore::setShared(saved);
}

}  // namespace
}  // namespace norvaso::capture
