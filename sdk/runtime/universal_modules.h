#pragma once

#include <string>
#include <utility>

#include "sdk/foundation/camera_frame.h"
#include "sdk/runtime/platform/platform_camera_module.h"
#include "sdk/runtime/platform/platform_device_motion_module.h"
#include "sdk/runtime/platform/platform_metadata_module.h"
#include "sdk/runtime/platform/platform_rendering_module.h"
#include "sdk/runtime/platform/platform_runtime_module.h"
#include "sdk/runtime/platform/platform_tracking_module.h"
#include "sdk/runtime/sensor_events.h"

// The modules of the universal platform component: a host without a platform layer of its own
// pushes camera frames and rotation events in through them and drives the per-frame calls
// itself. Each connect() and disconnect() runs the base's doConnect and doDisconnect.
namespace norvaso::sdk {

// Device facts given once, at construction.
class UniversalMetadataModule : public PlatformMetadataModule {
public:
    UniversalMetadataModule(std::string temporaryDirectory, std::string documentDirectory,
                            std::string osName, std::string osVersion,
                            std::string deviceManufacturer, std::string deviceModel,
                            std::string appPublisherDeviceId, bool nonRecurringInstantiation);

    void connect() override { doConnect(); }
    void disconnect() override { doDisconnect(); }

    std::string getOSName() override { return osName_; }
    std::string getOSVersion() override { return osVersion_; }
    void setDevelopmentFrameworkName(const std::string& name) override {
        developmentFrameworkName_ = name;
    }
    std::string getDevelopmentFrameworkName() const override { return developmentFrameworkName_; }
    std::string getTemporaryDirectory() override { return temporaryDirectory_; }
    std::string getDocumentDirectory() override { return documentDirectory_; }
    std::string getDeviceManufacturer() override { return deviceManufacturer_; }
    std::string getDeviceModel() override { return deviceModel_; }
    std::string getAppPublisherDeviceId() override { return appPublisherDeviceId_; }
    bool isNonRecurringInstantiation() const override { return nonRecurringInstantiation_; }

private:
    std::string osName_;
    std::string osVersion_;
    std::string developmentFrameworkName_ = "none";
    std::string temporaryDirectory_;
    std::string documentDirectory_;
    std::string deviceManufacturer_;
    std::string deviceModel_;
    std::string appPublisherDeviceId_;
    bool nonRecurringInstantiation_;
};

class UniversalRuntimeModule : public PlatformRuntimeModule {
public:
    using PlatformRuntimeModule::PlatformRuntimeModule;

    void connect() override { doConnect(); }
    void disconnect() override { doDisconnect(); }
    void setRuntimeInterface(universal_sdk::PlatformRuntimeInterface* runtimeInterface) override {
        runtimeInterface_ = runtimeInterface;
    }
};

class UniversalCameraModule : public PlatformCameraModule {
public:
    using PlatformCameraModule::PlatformCameraModule;

    void connect() override { doConnect(getCameraParameters()); }
    void disconnect() override { doDisconnect(); }
    void setCameraInterface(universal_sdk::UniversalCameraInterface* cameraInterface) override {
        PlatformCameraModule::setCameraInterface(cameraInterface);
    }

    // The host's entry for every frame. Until the runtime has set the camera interface the
    // frame is dropped.
    void notifyNewCameraFrame(const CameraFrame& frame) const {
        notifyNewUnmanagedCameraFrame(frame);
    }
};

class UniversalTrackingModule : public PlatformTrackingModule {
public:
    void connect() override { doConnect(); }
    void disconnect() override { doDisconnect(); }
    void setTrackingInterface(
        universal_sdk::PlatformTrackingInterface* trackingInterface) override {
        trackingInterface_ = trackingInterface;
    }
};

class UniversalDeviceMotionModule : public PlatformDeviceMotionModule {
public:
    explicit UniversalDeviceMotionModule(NorvasoPlatformComponent& component)
        : component_(component) {}

    void connect() override { doConnect(); }
    void disconnect() override { doDisconnect(); }
    void setDeviceMotionInterface(
        universal_sdk::UniversalDeviceMotionInterface* deviceMotionInterface) override {
        deviceMotionInterface_ = deviceMotionInterface;
    }

    // The host's entry for rotation events; dropped until the runtime has set the interface.
    void notifyNewDeviceRotationEvent(DeviceRotationEvent event) {
        notifyNewRotationEvent(std::move(event));
    }

private:
    // Kept for the platform contract; the host pushes events directly.
    [[maybe_unused]] NorvasoPlatformComponent& component_;
};

class UniversalRenderingModule : public PlatformRenderingModule {
public:
    using PlatformRenderingModule::connect;
    using PlatformRenderingModule::disconnect;
    using PlatformRenderingModule::PlatformRenderingModule;

    void connect(universal_sdk::PlatformRuntimeInterface* runtimeInterface) override {
        doConnect(runtimeInterface);
    }
    void disconnect(universal_sdk::PlatformRuntimeInterface* runtimeInterface) override {
        doDisconnect(runtimeInterface);
    }
};

}  // namespace norvaso::sdk
