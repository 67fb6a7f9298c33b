#include "platform/ios/camera/camera_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/ios/base/type_converter.h"
#include "platform/ios/camera/camera_test_support.h"
#include "platform/shims/device/device_profile.h"
#include "platform/shims/uikit/uikit.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/platform/platform_tracking_module.h"
#include "sdk/runtime/runtime_parameters.h"
#include "sdk/runtime/runtime_parameters_internal.h"

namespace norvaso::camera_testing {
namespace {

using apple::CameraFormatInternal;
using ios::iOSCamera;
using ios::iOSCameraModuleInternal;

// The camera module over the catalogue's cameras, with no video camera system (nothing here
// captures), bound runtime and camera parameters and a recorded error handler.
class CameraModuleTest : public CameraTest {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        savedProfile_ = device::currentProfile();
        runtime_.setInternalRuntimeParameters(&runtimeInternal_);
        camera_.setInternalCameraParameters(&cameraInternal_);
        module_ = std::make_unique<iOSCameraModuleInternal>(resources_, runtime_, nullptr);
        module_->setCameraParameters(camera_);
        module_->setExternalLifecycleHandlers(nullptr, nullptr, [this](const sdk::Error& error) {
            errors_.push_back(error.getCode());
        });
    }
    void TearDown() override {
        module_.reset();
        device::setCurrentProfile(savedProfile_);
        CameraTest::TearDown();
    }
    void useScreen(double width, double height, double scale = 3, std::int64_t cpu = 0x0100000C) {
        device::DeviceProfile profile = savedProfile_;
        profile.screenWidth = width;
        profile.screenHeight = height;
        profile.screenScale = scale;
        profile.cputype = cpu;
        device::setCurrentProfile(profile);
    }
    // One camera of the given position with 420f formats of the given sizes and rates.
    void useFormats(const std::vector<FormatSpec>& formats, const std::string& position = "back") {
        std::vector<FormatSpec> full = formats;
        for (auto& f : full) f.subtype = "420f";
        installCatalogue(catalogueJson({cameraJson(position, position, full)}));
    }
    iOSCamera* listedCamera(int position) {
        iOSCamera* found = nullptr;
        module_->getAvailableCameras(
            [&](const ios::CameraList& cameras) {
                for (iOSCamera* camera : cameras) {
                    if (static_cast<int>(camera->getPosition()) == position && !found)
                        found = camera;
                }
                return 0;
            },
            [](const sdk::Error& error) { ADD_FAILURE() << error; });
        return found;
    }

    device::DeviceProfile savedProfile_;
    apple::AppleSystemResourceManager resources_;
    universal_sdk::RuntimeParametersInternal runtimeInternal_;
    universal_sdk::CameraParametersInternal cameraInternal_;
    sdk::RuntimeParameters runtime_;
    sdk::CameraParameters camera_;
    std::unique_ptr<iOSCameraModuleInternal> module_;
    std::vector<int> errors_;
};

TEST(CameraFormatTest, OperatorsAsDefinedAndADescendingOrderThatIsStrict) {
    const CameraFormatInternal hd30({1920, 1080}, 30), hd60({1920, 1080}, 60),
        tall({1280, 1440}, 30), small({640, 480}, 30), hd30b({1920, 1080}, 30);
    // Through the base, as the module compares them.
    auto equal = [](const apple::CameraFormat& a, const apple::CameraFormat& b) { return a == b; };
    EXPECT_TRUE(equal(hd30, hd30b));
    EXPECT_FALSE(equal(hd30, hd60));
    EXPECT_TRUE(hd30 < hd60);
    EXPECT_TRUE(hd30 <= hd30b);
    EXPECT_TRUE(hd60 > hd30);
    EXPECT_TRUE(hd30 > small);
    EXPECT_FALSE(small > hd30);
    EXPECT_TRUE(small < hd30);
    // Wider or taller both count as greater: each of these is greater than the other.
    EXPECT_TRUE(hd30 > tall);
    EXPECT_TRUE(tall > hd30);

    std::vector<const apple::CameraFormat*> formats{&small, &tall, &hd30, &hd60};
    std::sort(formats.begin(), formats.end(), apple::CameraFormatDescending{});
    EXPECT_EQ(formats, (std::vector<const apple::CameraFormat*>{&hd60, &hd30, &tall, &small}));
    apple::CameraFormatDescending less;
    EXPECT_FALSE(less(&hd30, &hd30b));
    EXPECT_FALSE(less(&hd30b, &hd30));
}

// The score written out from its definition, to check the module's choice against.
float handScore(int tw, int th, int t, int w, int h, int f, float k, bool fourThree) {
    auto r = [](float x, float y) { return std::min(x, y) / std::max(x, y); };
    float s = 2 * r(tw, w) + r(th, h) + k * r(t, f);
    if (fourThree) {
        const int a = w * 100 / h;
        s += 4.0f * std::min(a, 133) / std::max(a, 133);
    }
    return w == 2592 ? 0 : s;
}

TEST_F(CameraModuleTest, AutomaticMatchingPicksTheBestScoreOfAHandWorkedTable) {
    struct Case {
        const char* name;
        double screenW, screenH;
        int resolution, frameRate;
        std::vector<FormatSpec> formats;
        int expectW, expectH, expectRate;  // 0: error 1006
    };
    const std::vector<Case> cases = {
        {"1080p60 wins with 3.25",
         375,
         812,
         3,
         2,
         {{"", 640, 480, 30}, {"", 1280, 720, 30}, {"", 1920, 1080, 30}, {"", 1920, 1080, 60}},
         1920,
         1080,
         60},
        {"2592 is never chosen", 375, 812, 3, 2, {{"", 2592, 1936, 30}}, 0, 0, 0},
        {"4:3 screen favours 4:3",
         768,
         1024,
         2,
         0,
         {{"", 1920, 1080, 30}, {"", 1920, 1440, 30}},
         1920,
         1440,
         30},
        {"equal scores keep the smaller",
         375,
         812,
         1,
         0,
         {{"", 1280, 720, 60}, {"", 1280, 720, 15}},
         1280,
         720,
         15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useScreen(c.screenW, c.screenH);
        useFormats(c.formats);
        iOSCamera* camera = listedCamera(1);
        ASSERT_TRUE(camera);
        const auto [matched, status] =
            module_->matchCameraCharacteristics(camera, c.resolution, c.frameRate, 1);
        EXPECT_EQ(matched, camera);
        if (c.expectW == 0) {
            EXPECT_FALSE(status.success);
            EXPECT_EQ(status.error.getCode(), 1006);
            EXPECT_EQ(status.error.getMessage(),
                      "No camera resolution found that matches the 'Auto' requirements.");
            EXPECT_EQ(camera->getActiveFormat(), nullptr);
            continue;
        }
        ASSERT_TRUE(status.success) << status.error;
        ASSERT_TRUE(camera->getActiveFormat());
        const auto r = camera->getActiveFormat()->getResolution();
        EXPECT_EQ(r.width, c.expectW);
        EXPECT_EQ(r.height, c.expectH);
        EXPECT_EQ(camera->getActiveFormat()->getFrameRate(), c.expectRate);
    }
    // The table's figures themselves.
    EXPECT_FLOAT_EQ(handScore(1920, 1080, 60, 1920, 1080, 60, 0.25f, false), 3.25f);
    EXPECT_FLOAT_EQ(handScore(1920, 1080, 30, 1920, 1440, 30, 2, true) -
                        handScore(1920, 1080, 30, 1920, 1440, 30, 2, false),
                    4.0f);
    EXPECT_FLOAT_EQ(handScore(1920, 1080, 30, 1920, 1080, 30, 2, true) -
                        handScore(1920, 1080, 30, 1920, 1080, 30, 2, false),
                    4.0f * 133 / 177);
    EXPECT_GT(handScore(1920, 1080, 30, 1920, 1440, 30, 2, true),
              handScore(1920, 1080, 30, 1920, 1080, 30, 2, true));
}

TEST_F(CameraModuleTest, ExactMatchingAndFindingReportTheirErrors) {
    useFormats({{"", 1280, 720, 60}});
    iOSCamera* camera = listedCamera(1);
    ASSERT_TRUE(camera);
    auto [matched, status] = module_->matchCameraCharacteristics(camera, 1, 0, 0);
    EXPECT_FALSE(status.success);
    EXPECT_EQ(status.error.getCode(), 1005);
    EXPECT_EQ(status.error.getDomain(), "com.norvaso.camera_module");
    EXPECT_EQ(status.error.getMessage(),
              "No camera found that supports the given resolution {1280, 720}");
    std::tie(matched, status) = module_->matchCameraCharacteristics(camera, 1, 1, 0);
    EXPECT_TRUE(status.success);
    EXPECT_EQ(camera->getActiveFormat()->getFrameRate(), 60);

    struct Find {
        const char* name;
        int permission;
        int position;
        int code;
        std::string message;
    };
    const std::vector<Find> finds = {
        {"front on a back-only device", authorization::kAuthorized, 2, 1004,
         "No camera found that matches camera position 'Front'"},
        {"access not determined", authorization::kNotDetermined, 1, 1007,
         "Camera access is not determined yet."},
        {"access denied: the listing answers nothing", authorization::kDenied, 1, 1004,
         "No camera found that matches camera position 'Back'"},
        {"found", authorization::kAuthorized, 1, 0, ""},
    };
    for (const Find& f : finds) {
        SCOPED_TRACE(f.name);
        store_->setStatus(authorization::Permission::Camera, f.permission);
        int code = -1, found = 0;
        std::string message;
        module_->findCameraMatchingCharacteristics(
            f.position, 3, 2, 1, [&](iOSCamera*) { ++found; },
            [&](const sdk::Error& error) {
                code = error.getCode();
                message = error.getMessage();
            });
        if (f.code == 0) {
            EXPECT_EQ(found, 1);
            EXPECT_EQ(code, -1);
        } else {
            EXPECT_EQ(found, 0);
            EXPECT_EQ(code, f.code);
            EXPECT_EQ(message, f.message);
        }
    }
    // Listing itself: denied answers nothing at all.
    store_->setStatus(authorization::Permission::Camera, authorization::kRestricted);
    bool called = false;
    module_->getAvailableCameras([&](const ios::CameraList&) { return called = true, 0; },
                                 [&](const sdk::Error&) { called = true; });
    EXPECT_FALSE(called);
}

TEST_F(CameraModuleTest, SwitchingRefusesBadCamerasAndAlwaysLetsGoOfTheLock) {
    installCatalogue(catalogueJson(
        {cameraJson("back", "back", ordinaryFormats()),
         cameraJson("front", "front", {{"420v", 640, 480, 30}, {"420f", 640, 480, 30}})}));
    NVCaptureDevice& device = module_->getInternalVideoCamera()->captureDevice();
    iOSCamera* back = listedCamera(1);
    iOSCamera* front = listedCamera(2);
    ASSERT_TRUE(back && front);

    // No active format yet.
    sdk::CallStatus status = module_->setActiveCamera(back);
    EXPECT_EQ(status.error.getCode(), 1008);
    EXPECT_EQ(status.error.getMessage(), "The given camera has no active format.");
    EXPECT_FALSE(device.isLockedForRuntimeChanges());

    ASSERT_TRUE(module_->matchCameraCharacteristics(back, 1, 0, 0).second.success);
    status = module_->setActiveCamera(back);
    ASSERT_TRUE(status.success) << status.error;
    EXPECT_EQ(module_->getActiveCamera(), back);
    EXPECT_FALSE(device.isLockedForRuntimeChanges());
    EXPECT_EQ(device.captureDevicePosition(), 1);
    EXPECT_EQ(device.getFrameRate().value, 1);
    EXPECT_EQ(device.getFrameRate().timescale, 30);

    status = module_->setActiveCamera(nullptr);
    EXPECT_EQ(status.error.getCode(), 1002);
    EXPECT_EQ(status.error.getMessage(), "The given active camera is nullptr. This is not valid.");
    EXPECT_EQ(module_->getActiveCamera(), back);

    // A format the device refuses: the error is the device's, the lock is released and the
    // active camera stays.
    front->setActiveFormat(back->getAvailableFormats().back());  // 1920x1080 at 60: not the front's
    status = module_->setActiveCamera(front);
    EXPECT_FALSE(status.success);
    EXPECT_NE(status.error.getDomain(), "com.norvaso.camera_module");
    EXPECT_FALSE(device.isLockedForRuntimeChanges());
    EXPECT_EQ(module_->getActiveCamera(), back);

    ASSERT_TRUE(module_->matchCameraCharacteristics(front, 0, 0, 0).second.success);
    ASSERT_TRUE(module_->setActiveCamera(front).success);
    EXPECT_EQ(device.captureDevicePosition(), 2);
    // The replaced camera hands out no controls any more.
    int code = 0;
    back->requestCameraControls([](ios::iOSCameraControls&) { ADD_FAILURE(); },
                                [&](const sdk::Error& error) { code = error.getCode(); });
    EXPECT_EQ(code, 1001);
    // The active one does not capture.
    front->requestCameraControls([](ios::iOSCameraControls&) { ADD_FAILURE(); },
                                 [&](const sdk::Error& error) { code = error.getCode(); });
    EXPECT_EQ(code, 1002);
}

TEST_F(CameraModuleTest, AccessTable) {
    struct Case {
        const char* name;
        int status;
        authorization::PromptPolicy policy;
        bool granted;
        int prompts;
    };
    const Case cases[] = {
        {"authorised", authorization::kAuthorized, authorization::PromptPolicy::Grant, true, 0},
        {"prompt granted", authorization::kNotDetermined, authorization::PromptPolicy::Grant, true,
         1},
        {"prompt denied", authorization::kNotDetermined, authorization::PromptPolicy::Deny, false,
         1},
        {"restricted", authorization::kRestricted, authorization::PromptPolicy::Grant, false, 0},
        {"denied", authorization::kDenied, authorization::PromptPolicy::Grant, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_ = std::make_shared<authorization::PermissionStore>();
        authorization::PermissionStore::setShared(store_);
        store_->setStatus(authorization::Permission::Camera, c.status);
        store_->setPromptPolicy(authorization::Permission::Camera, c.policy);
        // A refusal calls the denied function, then the error handler: the answer is complete
        // with the error.
        std::promise<bool> answer;
        std::vector<std::string> order;
        module_->setExternalLifecycleHandlers(nullptr, nullptr, [&](const sdk::Error& error) {
            order.push_back("error " + std::to_string(error.getCode()));
            answer.set_value(false);
        });
        module_->requestAccess(
            [&] {
                order.push_back("granted");
                answer.set_value(true);
            },
            [&] { order.push_back("denied"); });
        auto future = answer.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(future.get(), c.granted);
        EXPECT_EQ(store_->promptsShown(authorization::Permission::Camera),
                  static_cast<std::size_t>(c.prompts));
        const std::vector<std::string> expected =
            c.granted ? std::vector<std::string>{"granted"}
                      : std::vector<std::string>{"denied", "error 1001"};
        EXPECT_EQ(order, expected);
    }
}

TEST_F(CameraModuleTest, ControlsTranslatePointsAndStatuses) {
    useScreen(375, 812, 3);
    auto device = std::shared_ptr<NVCaptureDevice>(deviceAt(1));
    runtimeInternal_.setSurfaceSize({1125, 2436});
    cameraInternal_.setCameraFrameSize({1920, 1080});
    for (float angle : {0.0f, 90.0f, 180.0f, 270.0f}) {
        SCOPED_TRACE(angle);
        runtimeInternal_.setCameraToSurfaceAngle(angle);
        ios::iOSCameraControlsInternal controls(device, camera_, runtime_);
        ASSERT_TRUE(controls.setFocusPointOfInterest({100, 200}).success);
        // (100, 200) in points is (300, 600) in pixels before the camera-frame conversion.
        const auto expected =
            sdk::PlatformTrackingModule::convertScreenCoordinateToCameraFrameCoordinate(
                {300, 600}, {1125, 2436}, {1920, 1080}, angle);
        EXPECT_FLOAT_EQ(device->focusPointOfInterest().x, expected.x / 1920.0f);
        EXPECT_FLOAT_EQ(device->focusPointOfInterest().y, expected.y / 1080.0f);
        for (sdk::Point<int> p : {sdk::Point<int>{100, 200}, {10, 700}, {300, 50}}) {
            ASSERT_TRUE(controls.setExposurePointOfInterest(p).success);
            const sdk::Point<int> back = controls.getExposurePointOfInterest();
            EXPECT_NEAR(back.x, p.x, 1) << p.x << "," << p.y;
            EXPECT_NEAR(back.y, p.y, 1) << p.x << "," << p.y;
        }
        // Off the surface: refused before the device sees it.
        const auto before = device->focusPointOfInterest();
        for (sdk::Point<int> p : {sdk::Point<int>{-1, 10}, {376, 10}, {10, 813}}) {
            const sdk::CallStatus status = controls.setFocusPointOfInterest(p);
            EXPECT_FALSE(status.success);
            EXPECT_EQ(status.error.getCode(), 1920);
            EXPECT_EQ(status.error.getDomain(), "com.norvaso.camera_controls");
        }
        EXPECT_EQ(device->focusPointOfInterest().x, before.x);
    }
    // Without a frame size there is no camera point to hand over.
    cameraInternal_.setCameraFrameSize({0, 0});
    ios::iOSCameraControlsInternal controls(device, camera_, runtime_);
    EXPECT_EQ(controls.setFocusPointOfInterest({1, 1}).error.getCode(), 1920);

    // YES, NO with the device's error, NO without one.
    EXPECT_TRUE(controls.isFocusModeSupported(ios::FocusMode::ContinuousAutoFocus).success);
    const sdk::CallStatus refused = controls.setZoomFactor(100, false);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.error.getCode(), 114);
    EXPECT_TRUE(controls.isTorchActive().success == false);
    installCatalogue(cornerCatalogues()[1].json);  // no torch
    auto noTorch = std::shared_ptr<NVCaptureDevice>(deviceAt(1));
    ios::iOSCameraControlsInternal torchless(noTorch, camera_, runtime_);
    const sdk::CallStatus torch = torchless.hasTorch();
    EXPECT_FALSE(torch.success);
    EXPECT_EQ(torch.error.getCode(), 1919);
    EXPECT_EQ(torch.error.getDomain(), "com.norvaso.camera_controls");
}

}  // namespace
}  // namespace norvaso::camera_testing
