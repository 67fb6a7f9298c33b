#include "examples/example_sdk.h"

#include <chrono>
#include <vector>

#include "sdk/plugins/computer_vision_service_types.h"
#include "sdk/runtime/build_information_internal.h"
#include "sdk/runtime/device_motion_service.h"
#include "sdk/runtime/sensor_events.h"

namespace example {

using namespace norvaso;
using universal_sdk::ServiceIdentifier;

sdk::ColorCameraFrameMetadata frameMetadata() {
    return {kFieldOfView, {kFrameWidth, kFrameHeight}, sdk::CameraPosition::Back, sdk::ColorSpace::YUV_420_NV21,
            1'000'000};
}

ExampleSdk::ExampleSdk(const std::string& workFolder, const std::string& contentFolder)
    : component_(std::make_shared<sdk::UniversalComponent>(workFolder, workFolder, "Linux")),
      sdk_(std::make_unique<universal_sdk::NorvasoUniversalSDKInternal>(component_)) {
    // Where the product makes its SDK object, it installs the tracking plug-ins' makers; the
    // application lets "file" URLs name its content folder, from which the engine loads the
    // pictures of image targets as well.
    sdk_->setComputerVisionServiceMaker(universal_sdk::computerVisionServiceMaker());
    sdk_->setTrackerManagerMaker([contentFolder](universal_sdk::SDKInterface& sdk,
                                                 universal_sdk::ResourceManager& resources,
                                                 universal_sdk::CalibrationManagerInternal& calibration) {
        resources.setLocalFileRoots({contentFolder});
        return universal_sdk::trackerManagerMaker()(sdk, resources, calibration);
    });
    savedDatasetSettings_ = ostrel::datasetFileSettings();
    ostrel::setDatasetFileSettings({savedDatasetSettings_.saveFolder, {contentFolder}});

    sdk_->start(
        [](sdk::StartupConfiguration& c) {
            c.setEnsureRunningCameraOnStartup(true);
            c.setLoggingLevel(sdk::LoggingLevel::Warning);
        },
        {});
    version_ = sdk_->getVersion().toString();
    universal_sdk::ServiceManager& services = sdk_->getServiceManager();
    services.registerService(ServiceIdentifier::DeviceMotion);
    if (auto motion = std::dynamic_pointer_cast<universal_sdk::DeviceMotionService>(
            services.getServiceForName(ServiceIdentifier::DeviceMotion))) {
        motion->setupRotationEventUpdates(true);
    }
    // The frame fills the surface upright, so screen and camera pixels are the same.
    component_->surfaceChanged({kFrameWidth, kFrameHeight});
    component_->cameraToSurfaceAngleChanged(0.0f);
}

ExampleSdk::~ExampleSdk() {
    sdk_->stop();
    sdk_.reset();
    component_.reset();
    ostrel::setDatasetFileSettings(savedDatasetSettings_);
}

ExampleSdk::Rendered ExampleSdk::renderFrame(const Picture& picture, const std::array<float, 16>* cameraFromFloor) {
    const std::vector<unsigned char> nv21 = nv21Of(picture);
    const auto luma = static_cast<unsigned>(kFrameWidth * kFrameHeight);
    const long id = nextFrameId_++;
    if (cameraFromFloor != nullptr) {
        component_->getDeviceMotionModule().notifyNewDeviceRotationEvent(
            sdk::DeviceRotationEvent(sdk::DeviceMotionData::copyOf(cameraFromFloor->data())));
    }
    const auto start = std::chrono::steady_clock::now();
    component_->getCameraModule().notifyNewCameraFrame(sdk::CameraFrame(
        id, id * 33'333'333LL, frameMetadata(),
        {sdk::CameraFramePlane(nv21.data(), luma, 1, kFrameWidth),
         sdk::CameraFramePlane(nv21.data() + luma, luma / 2, 2, kFrameWidth)}));
    component_->update();
    component_->draw();
    return {id, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()};
}

}  // namespace example
