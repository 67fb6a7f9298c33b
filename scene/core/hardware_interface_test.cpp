#include "scene/core/hardware_interface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <json/writer.h>

#include "scene/testing/location_fakes.h"
#include "scene/testing/scene_fakes.h"
#include "sdk/runtime/service_manager.h"
#include "sdk/runtime/testing/recording_component.h"

namespace norvaso::sdk_core {
namespace {

using testing::SceneHarness;

// A platform whose tracking module answers the availability question later, from its own
// thread.
struct LaterComponent : runtime_testing::RecordingComponent {
    std::shared_ptr<sdk::PlatformTrackingModule> getPlatformTrackingModule() override {
        return later;
    }
    // Unbound here: the engine then installs no surface or camera handlers.
    std::shared_ptr<sdk::PlatformRuntimeModule> getPlatformRuntimeModule() override {
        return nullptr;
    }
    std::shared_ptr<sdk::PlatformCameraModule> getPlatformCameraModule() override {
        return nullptr;
    }
    std::shared_ptr<testing::LaterTrackingModule> later =
        std::make_shared<testing::LaterTrackingModule>();
};

struct HardwareFixture {
    explicit HardwareFixture(std::shared_ptr<sdk::NorvasoPlatformComponent> component = nullptr)
        : harness(options(std::move(component))) {
        harness.engine().resume();
    }
    static testing::HarnessOptions options(std::shared_ptr<sdk::NorvasoPlatformComponent> c) {
        testing::HarnessOptions o;
        o.platformComponent = std::move(c);
        o.realEnvironment = true;
        return o;
    }
    std::string request(const std::string& key, const std::string& arguments = "") {
        harness.platform.clear();
        return harness
            .request(R"({"is":"AR.i.hardwareInterface.)" + key + "\"" +
                     (arguments.empty() ? "" : "," + arguments) + R"(,"callType":"sync"})")
            .getText();
    }
    SceneHarness harness;
};

TEST(HardwareInterfaceTest, CameraTextConversions) {
    using I = PlatformCameraConfigurationInterface;
    const std::pair<std::string, sdk::CameraPosition> positions[] = {
        {"front", sdk::CameraPosition::Front}, {"back", sdk::CameraPosition::Back},
        {"FRONT", sdk::CameraPosition::Back}, {"", sdk::CameraPosition::Back}};
    for (const auto& [text, position] : positions) {
        EXPECT_EQ(I::getCameraPositionFromString(text), position) << text;
    }
    const std::pair<std::string, sdk::CameraFocusMode> modes[] = {
        {"once", sdk::CameraFocusMode::Once}, {"continuous", sdk::CameraFocusMode::Continuous},
        {"off", sdk::CameraFocusMode::Off}, {"", sdk::CameraFocusMode::Once},
        {"Off", sdk::CameraFocusMode::Once}};
    for (const auto& [text, mode] : modes) {
        EXPECT_EQ(I::getCameraFocusModeFromString(text), mode) << text;
    }
    EXPECT_EQ(I::getStringFromCameraPosition(static_cast<sdk::CameraPosition>(7)), "back");
    EXPECT_EQ(I::getStringFromCameraFocusMode(static_cast<sdk::CameraFocusMode>(-3)), "continuous");
}

TEST(HardwareInterfaceTest, CameraFeatures) {
    HardwareFixture f;
    auto& results = f.harness.platform.results;
    results.cameraPositions = {sdk::CameraPosition::Front, sdk::CameraPosition::Back};
    results.focusModes = {sdk::CameraFocusMode::Continuous, sdk::CameraFocusMode::Once};
    const std::pair<float, std::string> zooms[] = {
        {16.0f, "16"}, {2.5f, "2.5"}, {100.0f, "1e+02"}, {1.0f, "1"}};
    for (const auto& [zoom, text] : zooms) {
        results.maxZoomLevel = zoom;
        EXPECT_EQ(f.request("getCameraFeatures"),
                  R"({"focusModes":["continuous","once"],"positions":["front","back"],"zoomRange":{"max":")" +
                      text + R"(","min":1.0}})");
    }
    results.cameraPositions.clear();
    results.focusModes.clear();
    EXPECT_EQ(f.request("getCameraFeatures").rfind(R"({"focusModes":[],"positions":[],)", 0), 0u);
}

// A service that notes its pauses and resumes in a shared log.
struct NotingService : universal_sdk::Service {
    NotingService(const universal_sdk::ServiceIdentifier& id, universal_sdk::ServiceManager& m,
                  std::vector<std::string>& log)
        : Service(id, false, false, m), log(log) {}
    void doInit() override { didInit(); }
    void doInitialized() override {}
    bool doResume() override {
        log.push_back(getIdentifier().toString() + " resume");
        return true;
    }
    bool doPause() override {
        log.push_back(getIdentifier().toString() + " pause");
        return true;
    }
    void doSuspend() override {}
    std::vector<std::string>& log;
};

TEST(HardwareInterfaceTest, SensorsSwitchLocationThenDeviceMotion) {
    HardwareFixture f;
    std::vector<std::string> log;
    auto& services = f.harness.engine().getServiceManager();
    for (const auto* id :
         {&universal_sdk::ServiceIdentifier::DeviceMotion, &universal_sdk::ServiceIdentifier::Location}) {
        ASSERT_TRUE(services.registerService(std::make_unique<NotingService>(*id, services, log)));
    }
    log.clear();
    for (const char* ignored : {R"("service":"Sensors","enabled":false)",
                                R"("service":"","enabled":false)",
                                R"("service":"camera","enabled":false)",
                                R"("service":["sensors"],"enabled":false)"}) {
        EXPECT_EQ(f.request("setServiceEnabled", ignored), "");
    }
    EXPECT_TRUE(log.empty());
    f.request("setServiceEnabled", R"("service":"sensors","enabled":false)");
    f.request("setServiceEnabled", R"("service":"sensors","enabled":false)");
    f.request("setServiceEnabled", R"("service":"sensors","enabled":true)");
    EXPECT_EQ(log, (std::vector<std::string>{"location pause", "device_motion pause",
                                             "location resume", "device_motion resume"}));
}

TEST(HardwareInterfaceTest, CompassCorrectionAndCameraCalls) {
    HardwareFixture f;
    EXPECT_EQ(f.request("compass_setCorrectionAngle", R"("correctionAngle":12.5)"), "");
    EXPECT_EQ(f.request("compass_getCorrectionAngle"), "12.5");
    f.request("camera_setCameraPosition", R"("position":"FRONT")");
    f.request("camera_setCameraFocusMode", R"("mode":"")");
    f.request("camera_setFocusPointOfInterest", R"("x":3,"y":"q")");
    EXPECT_EQ(f.harness.platform.platformCalls(),
              std::vector<std::string>{"platform_SetFocusPointOfInterest(3, 0)"});
}

TEST(HardwareInterfaceTest, AvailabilityAnswersLaterReachThePageOnlyWhileWanted) {
    auto component = std::make_shared<LaterComponent>();
    auto later = component->later;
    {
        HardwareFixture f(component);
        f.request("arKitCore_isDeviceSupported");
        later->answer(sdk::VintraAvailability::SUPPORTED);
        EXPECT_TRUE(f.harness.platform.scripts().empty()) << "trigger off: nothing sent";

        f.request("setOnPlatformAssistedTrackingAvailabilityChangedTriggerActive",
                  R"("onPlatformAssistedTrackingAvailabilityChangedTriggerActive":true)");
        f.request("arKitCore_isDeviceSupported");
        later->answer(sdk::VintraAvailability::SUPPORTED_UPDATE_REQUIRED);
        EXPECT_EQ(f.harness.platform.scripts(),
                  std::vector<std::string>{
                      "AR.hardware.vintra.onPlatformAssistedTrackingAvailabilityChanged(3);"});
        f.request("arKitCore_isDeviceSupported");
    }
    // The engine and its interfaces are gone; the answer finds nobody and is dropped.
    later->answer(sdk::VintraAvailability::UNSUPPORTED);
    EXPECT_EQ(later->questions(), 3);
}

}  // namespace
}  // namespace norvaso::sdk_core
