#include "sdk/runtime/norvaso_universal_sdk_internal.h"

#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "sdk/foundation/file_manager.h"
#include "sdk/foundation/free_image_users.h"
#include "sdk/foundation/logger.h"
#include "sdk/foundation/private_temporary_directory.h"
#include "sdk/runtime/build_information_internal.h"
#include "sdk/runtime/camera_frame_input_plugin_module.h"
#include "sdk/runtime/camera_service.h"
#include "sdk/runtime/contained_call.h"
#include "sdk/runtime/platform/platform_camera_module.h"
#include "sdk/runtime/platform/platform_device_motion_module.h"
#include "sdk/runtime/platform/platform_metadata_module.h"
#include "sdk/runtime/platform/platform_rendering_module.h"
#include "sdk/runtime/platform/platform_resource_module.h"
#include "sdk/runtime/platform/platform_runtime_module.h"
#include "sdk/runtime/platform/platform_tracking_module.h"
#include "sdk/runtime/plugin.h"
#include "sdk/runtime/service_identifier.h"

namespace norvaso::universal_sdk {

namespace {

using common_code::Logger;

constexpr const char* kPlatformAssistedTrackingPlugins[] = {"com.norvaso.arkit",
                                                            "com.norvaso.arcore"};
constexpr const char* kPluginDirectoryName = "plugins";

std::shared_ptr<sdk::NorvasoPlatformComponent> checkedComponent(
    std::shared_ptr<sdk::NorvasoPlatformComponent> component) {
    if (component == nullptr) {
        throw std::invalid_argument("The SDK needs a platform component");
    }
    if (!component->getPlatformMetadataModule() || !component->getPlatformRuntimeModule() ||
        !component->getPlatformCameraModule() || !component->getPlatformTrackingModule() ||
        !component->getPlatformRenderingModule()) {
        throw std::invalid_argument("The platform component lacks one of its required modules");
    }
    return component;
}

// "plugins" under the platform's temporary folder. A folder given with a trailing slash and
// one without name the same place. Without a folder from the platform the process's own
// temporary folder serves, so the plug-ins never write to a folder at the root.
std::string pluginDirectoryFor(std::string temporaryDirectory) {
    if (temporaryDirectory.empty()) {
        temporaryDirectory = common_code::privateTemporaryDirectory();
        Logger::log(common_code::LoggerLevelError, common_code::category::Runtime,
                    "The platform gave no temporary folder; plug-ins use '%s'",
                    temporaryDirectory.c_str());
        if (temporaryDirectory.empty()) return {};
    }
    if (temporaryDirectory.size() >= 2 && temporaryDirectory.back() == '/') {
        return temporaryDirectory + kPluginDirectoryName;
    }
    return temporaryDirectory + "/" + kPluginDirectoryName;
}

void ensurePluginDirectory(const std::string& directory) {
    if (directory.empty()) return;
    const int result = common_code::FileManager::ensureDirectoryExistence(directory);
    if (result != 0) {
        Logger::log(common_code::LoggerLevelError, common_code::category::Runtime,
                    "The plug-in folder '%s' could not be created: %s", directory.c_str(),
                    std::strerror(result));
    } else if (common_code::FileManager::directoryExists(directory) != 0) {
        Logger::log(common_code::LoggerLevelError, common_code::category::Runtime,
                    "The plug-in folder '%s' is not a folder", directory.c_str());
    }
}

}  // namespace

NorvasoUniversalSDKInternal::NorvasoUniversalSDKInternal(
    std::shared_ptr<sdk::NorvasoPlatformComponent> component)
    : platformComponent_(checkedComponent(std::move(component))),
      resourceManagerWorker_(*platformComponent_->getPlatformMetadataModule(),
                             platformComponent_->getPlatformResourceModule().get()),
      resourceManager_(resourceManagerWorker_),
      runtimeInterface_(std::make_shared<PlatformRuntimeInterface>(*platformComponent_, *this)),
      cameraInterface_(std::make_shared<UniversalCameraInterface>(*platformComponent_)),
      trackingInterface_(std::make_shared<PlatformTrackingInterface>()),
      deviceMotionInterface_(std::make_shared<UniversalDeviceMotionInterface>()),
      serviceManagerWorker_(*this),
      serviceManager_(serviceManagerWorker_),
      pluginManager_(*this),
      geoLocationManager_(serviceManager_) {
    common_code::InitializeFreeImageIfNeeded();

    sdk::NorvasoPlatformComponent& platform = *platformComponent_;
    const std::shared_ptr<sdk::PlatformRuntimeModule> runtimeModule =
        platform.getPlatformRuntimeModule();
    runtimeModule->setRuntimeInterface(runtimeInterface_.get());
    runtimeModule->getRuntimeParameters().setInternalRuntimeParameters(
        &runtimeInterface_->getInternalRuntimeParameters());
    const std::shared_ptr<sdk::PlatformCameraModule> cameraModule =
        platform.getPlatformCameraModule();
    cameraModule->setCameraInterface(cameraInterface_.get());
    cameraModule->getCameraParameters().setInternalCameraParameters(
        &cameraInterface_->getInternalCameraParameters());
    const std::shared_ptr<sdk::PlatformTrackingModule> trackingModule =
        platform.getPlatformTrackingModule();
    trackingModule->setTrackingInterface(trackingInterface_.get());
    trackingModule->getTrackingParameters().setInternalTrackingParameters(
        &trackingInterface_->getInternalTrackingParameters());
    if (const auto deviceMotionModule = platform.getPlatformDeviceMotionModule()) {
        deviceMotionModule->setDeviceMotionInterface(deviceMotionInterface_.get());
    }

    serviceManager_.addObserver(pluginManager_);
    serviceManager_.registerService(ServiceIdentifier::Scheduling);
    pluginManager_.addObserver(*this);

    pluginTemporaryDirectory_ =
        pluginDirectoryFor(platform.getPlatformMetadataModule()->getTemporaryDirectory());
    ensurePluginDirectory(pluginTemporaryDirectory_);

    cameraInterface_->setPlatformCameraChangedEnabledStateHandler(
        [this](bool enabled) { cameraEnabledStateChanged(enabled); });
    platform.connect(runtimeInterface_.get(), cameraInterface_.get());
    runtimeModule->getRuntimeParameters().addSurfaceSizeChangedHandler(
        reinterpret_cast<unsigned long>(this), [this](sdk::Size<int> size) {
            calibrationManager_.setDeviceWidth(size.width);
            calibrationManager_.setDeviceHeight(size.height);
        });
}

NorvasoUniversalSDKInternal::~NorvasoUniversalSDKInternal() {
    // Trackers still held elsewhere are only deleted from here on.
    trackerManager_.reset();
    // The platform may report its camera switch until it is disconnected; from here on the
    // report reaches nothing.
    cameraInterface_->setPlatformCameraChangedEnabledStateHandler({});
    platformComponent_->disconnect(runtimeInterface_.get());
    pluginManager_.removeAllPlugins();
    serviceManager_.unregisterAllServices();
    serviceManager_.removeObserver(pluginManager_);
    common_code::DeInitialiseFreeImageIfNeeded();
}

void NorvasoUniversalSDKInternal::start(ConfigureFunction configure,
                                        CompletionFunction completion) {
    if (running_.load()) return;
    StartupConfigurationInternal configuration;
    if (configure) configure(configuration);
    if (configuration.getArBridgeEnabled()) addPlatformAssistedTrackingPlugin();
    Logger::configure(configuration.getLoggingEnabled(),
                      static_cast<int>(configuration.getLoggingLevel()));

    const sdk::CallStatus status = runtimeInterface_->start();
    if (!status.success) {
        if (completion) completion(false, std::make_unique<sdk::Error>(status.error));
        return;
    }
    serviceManager_.addObserver(pluginManager_);
    pluginManager_.updatePlugins(trackingInterface_->getRecognizedTargetsBucket());
    pluginManager_.resume(0);
    serviceManager_.resume();
    // Registering is "unless present" in one step; only a camera service made here is kept
    // alive.
    if (configuration.getEnsureRunningCameraOnStartup() &&
        serviceManager_.registerService(ServiceIdentifier::Camera)) {
        serviceManager_.setKeepServiceAlive(ServiceIdentifier::Camera, true);
    }
    runtimeInterface_->resume();
    if (completion) completion(true, nullptr);
    running_.store(true);
}

void NorvasoUniversalSDKInternal::stop() {
    if (!running_.load()) return;
    runtimeInterface_->suspend();
    serviceManager_.removeObserver(pluginManager_);
    pluginManager_.pause();
    serviceManager_.pause();
    runtimeInterface_->stop();
    running_.store(false);
}

void NorvasoUniversalSDKInternal::addPlatformAssistedTrackingPlugin() {
    const std::shared_ptr<sdk::PlatformTrackingModule> tracking =
        platformComponent_->getPlatformTrackingModule();
    const auto availability = tracking->getCurrentPlatformAssistedTrackingAvailableStatus();
    if (static_cast<int>(availability) <= static_cast<int>(sdk::VintraAvailability::UNSUPPORTED)) {
        return;
    }
    for (const char* identifier : kPlatformAssistedTrackingPlugins) {
        if (pluginManager_.getPlugin(identifier)) return;
    }
    // A failure has logged itself.
    pluginManager_.addPlugin(tracking->createPlatformAssistedTrackingPlugin(false));
}

TrackerManagerInternal& NorvasoUniversalSDKInternal::getTrackerManager() const {
    if (!trackerManager_) {
        throw std::logic_error("No tracker manager: the tracking plug-ins are not part of this build");
    }
    return *trackerManager_;
}

void NorvasoUniversalSDKInternal::setTrackerManagerMaker(const TrackerManagerMaker& maker) {
    // Trackers of a replaced manager would stay bound to the services after their deletion.
    if (trackerManager_ || !maker) return;
    trackerManager_ = maker(*this, resourceManager_, calibrationManager_);
}

const VersionNumberInternal& NorvasoUniversalSDKInternal::getVersion() {
    return frameworkVersionNumber();
}

void NorvasoUniversalSDKInternal::lock() {
    bool expected = false;
    if (!sdkLock_.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                "unique_lock::lock: already locked");
    }
}

bool NorvasoUniversalSDKInternal::unlock() {
    return sdkLock_.exchange(false, std::memory_order_release);
}

void NorvasoUniversalSDKInternal::setComputerVisionServiceMaker(
    UniversalSDKServiceManagerWorker::ComputerVisionServiceMaker maker) {
    serviceManagerWorker_.setComputerVisionServiceMaker(std::move(maker));
}

void NorvasoUniversalSDKInternal::update() {
    trackingInterface_->getInternalTrackingParameters().evaluate();
    pluginManager_.preparePluginUpdates();
    serviceManager_.update();
    pluginManager_.updatePlugins(trackingInterface_->getRecognizedTargetsBucket());
}

void NorvasoUniversalSDKInternal::draw() {
    serviceManager_.startRender();
    serviceManager_.endRender();
}

void NorvasoUniversalSDKInternal::surfaceChanged(sdk::Size<int> size) {
    serviceManager_.surfaceChanged(size.width, size.height);
}

void NorvasoUniversalSDKInternal::cameraToSurfaceAngleChanged(float /*angle*/) {}

PluginParameterCollectionInternal NorvasoUniversalSDKInternal::getPluginParameterCollection() {
    return PluginParameterCollectionInternal(
        platformComponent_->getPlatformRuntimeModule()->getRuntimeParameters(),
        platformComponent_->getPlatformCameraModule()->getCameraParameters(),
        platformComponent_->getPlatformTrackingModule()->getTrackingParameters());
}

void NorvasoUniversalSDKInternal::evaluateJavaScript(const std::string& /*script*/) {}

void NorvasoUniversalSDKInternal::pluginAdded(sdk::Plugin& plugin) {
    const sdk::CameraFrameInputPluginModule* input = plugin.getCameraFrameInputPluginModule();
    if (input != nullptr && input->requestsCameraFrameRendering()) {
        serviceManager_.registerService(ServiceIdentifier::Camera);  // unless present
    }
    platformComponent_->pluginAdded(plugin);
}

void NorvasoUniversalSDKInternal::pluginRemoved(sdk::Plugin& plugin) {
    platformComponent_->pluginRemoved(plugin);
}

void NorvasoUniversalSDKInternal::pluginEnabled(sdk::Plugin& plugin) {
    platformComponent_->pluginEnabled(plugin);
}

void NorvasoUniversalSDKInternal::pluginDisabled(sdk::Plugin& plugin) {
    platformComponent_->pluginDisabled(plugin);
}

void NorvasoUniversalSDKInternal::cameraEnabledStateChanged(bool enabled) {
    // Reported on a platform thread, where nothing may be thrown.
    runContained("Camera switch", [&] {
        if (const std::shared_ptr<Service> service =
                serviceManager_.getServiceForName(ServiceIdentifier::Camera)) {
            dynamic_cast<CameraService&>(*service).setDisabledByUser(!enabled);
        }
        // A failure has logged itself.
        serviceManager_.setServiceEnabled(ServiceIdentifier::Camera, enabled);
    });
}

}  // namespace norvaso::universal_sdk
