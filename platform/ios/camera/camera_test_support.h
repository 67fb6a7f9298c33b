// Catalogues and a fixture shared by the camera tests: each test installs the cameras it needs,
// grants camera access in a permission store of its own and reads the console.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/ios/base/console.h"
#include "platform/ios/camera/capture_device.h"
#include "platform/shims/authorization/permission_store.h"
#include "platform/shims/capture/capture_device.h"

namespace norvaso::camera_testing {

struct FormatSpec {
    std::string subtype = "420v";
    int width = 1280;
    int height = 720;
    double maxRate = 30;
    bool binned = false;
    double maxZoom = 8;
    double zoomThreshold = 2;
};

inline std::string formatJson(const FormatSpec& f) {
    return "{\"subtype\": \"" + f.subtype + "\", \"width\": " + std::to_string(f.width) +
           ", \"height\": " + std::to_string(f.height) +
           ", \"frameRates\": [{\"min\": 1, \"max\": " + std::to_string(f.maxRate) +
           "}], \"binned\": " + (f.binned ? "true" : "false") +
           ", \"fieldOfView\": 60, \"maxZoom\": " + std::to_string(f.maxZoom) +
           ", \"zoomThreshold\": " + std::to_string(f.zoomThreshold) + "}";
}

// Full controls unless `sections` replaces them.
inline const char* kFullControls =
    R"("focus": {"modes": [0, 1, 2], "mode": 2, "pointOfInterest": true, "customLensPosition": true,
                 "rangeRestriction": true, "lensPosition": 0.5},
       "exposure": {"modes": [0, 1, 2, 3], "mode": 2, "pointOfInterest": true},
       "torch": {"modes": [0, 1, 2], "available": true})";

inline std::string cameraJson(const std::string& id, const std::string& position,
                              const std::vector<FormatSpec>& formats,
                              const std::string& sections = kFullControls) {
    std::string list;
    for (const FormatSpec& format : formats) list += (list.empty() ? "" : ", ") + formatJson(format);
    return "{\"uniqueID\": \"" + id + "\", \"position\": \"" + position +
           "\", \"localizedName\": \"" + id + "\", \"formats\": [" + list + "]" +
           (sections.empty() ? "" : ", " + sections) + "}";
}

inline std::string catalogueJson(const std::vector<std::string>& cameras) {
    std::string list;
    for (const std::string& camera : cameras) list += (list.empty() ? "" : ", ") + camera;
    return "{\"devices\": [" + list + "]}";
}

// Formats of an ordinary back camera: both subtypes at the three sizes, 30 and 60.
inline std::vector<FormatSpec> ordinaryFormats(double maxZoom = 16, double threshold = 2) {
    std::vector<FormatSpec> formats;
    for (auto [w, h] : {std::pair{640, 480}, {1280, 720}, {1920, 1080}}) {
        for (double rate : {30.0, 60.0}) {
            for (const char* subtype : {"420v", "420f"}) {
                formats.push_back({subtype, w, h, rate, false, maxZoom, threshold});
            }
        }
    }
    return formats;
}

// The corner catalogues of the tests.
struct CornerCatalogue {
    std::string name;
    std::string json;
};

inline std::vector<CornerCatalogue> cornerCatalogues() {
    const std::string front =
        cameraJson("front", "front", {{"420v", 640, 480, 30}, {"420f", 640, 480, 30}},
                   R"("exposure": {"modes": [0, 1, 2], "mode": 2, "pointOfInterest": true})");
    return {
        {"no front camera", catalogueJson({cameraJson("back", "back", ordinaryFormats())})},
        {"no torch",
         catalogueJson({cameraJson("back", "back", ordinaryFormats(),
                                   R"("focus": {"modes": [0, 1, 2], "mode": 2, "pointOfInterest": true},
                                      "exposure": {"modes": [0, 1, 2, 3], "mode": 2})"),
                        front})},
        {"720p at 60 only",
         catalogueJson({cameraJson("back", "back",
                                   {{"420v", 1280, 720, 60, false, 6, 3},
                                    {"420f", 1280, 720, 60, false, 6, 3}}),
                        front})},
        {"all binned 720p",
         catalogueJson({cameraJson("back", "back",
                                   {{"420v", 1280, 720, 30, true, 4, 4},
                                    {"420f", 1280, 720, 30, true, 4, 4},
                                    {"420v", 1280, 720, 60, true, 4, 4}}),
                        front})},
        {"no focus point",
         catalogueJson({cameraJson("back", "back", ordinaryFormats(),
                                   R"("focus": {"modes": [0, 2], "mode": 2, "customLensPosition": true},
                                      "exposure": {"modes": [0, 1, 2, 3], "mode": 2, "pointOfInterest": true},
                                      "torch": {"modes": [0, 1], "available": false})"),
                        front})},
    };
}

inline void installCatalogue(const std::string& json) {
    auto catalogue = capture::CaptureDeviceCatalogue::fromJson(json);
    ASSERT_TRUE(catalogue.isSuccess()) << catalogue.status.error;
    capture::installSystemCaptureDevices(catalogue.value);
}

// Cameras of the default catalogue, camera access granted, format logging off, the console
// collected.
class CameraTest : public ::testing::Test {
  protected:
    void SetUp() override {
        savedStore_ = authorization::PermissionStore::shared();
        store_ = std::make_shared<authorization::PermissionStore>();
        store_->setStatus(authorization::Permission::Camera, authorization::kAuthorized);
        authorization::PermissionStore::setShared(store_);
        ::setenv(NVCaptureDevice::kLogFormatsVariable, "0", 1);
        ios::setConsoleSink([this](const std::string& entry) { console_.push_back(entry); });
        capture::installSystemCaptureDevices(capture::CaptureDeviceCatalogue::defaultCatalogue());
    }
    void TearDown() override {
        capture::resetSystemCaptureDevices();
        ios::setConsoleSink(nullptr);
        ::unsetenv(NVCaptureDevice::kLogFormatsVariable);
        authorization::PermissionStore::setShared(savedStore_);
    }

    // A capture device with the camera of `position` selected.
    std::unique_ptr<NVCaptureDevice> deviceAt(long position) {
        auto device = std::make_unique<NVCaptureDevice>(std::weak_ptr<NVCaptureDeviceDelegate>());
        EXPECT_TRUE(device->lockForRuntimeChanges(nullptr));
        EXPECT_TRUE(device->setCaptureDevicePosition(position, nullptr));
        EXPECT_TRUE(device->unlockFromRuntimeChanges());
        if (auto camera = device->captureDevice()) camera->clearCalls();
        return device;
    }

    std::shared_ptr<authorization::PermissionStore> store_;
    std::shared_ptr<authorization::PermissionStore> savedStore_;
    std::vector<std::string> console_;
};

inline std::string messageOf(const std::optional<foundation::PlatformError>& error) {
    return error ? error->localizedDescription() : "<no error>";
}

}  // namespace norvaso::camera_testing
