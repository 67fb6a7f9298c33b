#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "sdk/runtime/build_information_internal.h"
#include "sdk/runtime/plugin_manager_internal.h"
#include "sdk/runtime/plugin_manager_internal_delegate.h"
#include "sdk/runtime/sdk_interface.h"
#include "sdk/runtime/service_manager.h"
#include "sdk/runtime/testing/recording_component.h"
#include "sdk/runtime/testing/runtime_bridges.h"
#include "sdk/runtime/universal_sdk_service_manager_worker.h"

// The SDK object as the services and the plug-in manager see it, over the recording fake
// platform: the bridge interfaces wired and connected, the service manager with the runtime's
// worker, and the plug-in manager observing the service manager. Tracker and network managers
// are not part of it.
namespace norvaso::runtime_testing {

class FakeSdk : public universal_sdk::SDKInterface,
                public universal_sdk::PluginManagerInternalDelegate {
public:
    FakeSdk()
        : core(component.trace),
          bridges(component, core),
          worker(*this),
          serviceManager(worker),
          pluginManager(*this) {
        bridges.connect();
        serviceManager.addObserver(pluginManager);
    }

    // As the SDK object goes: services first, then the plug-in manager's registration.
    ~FakeSdk() override {
        serviceManager.unregisterAllServices();
        serviceManager.removeObserver(pluginManager);
        bridges.disconnect();
    }

    universal_sdk::TrackerManagerInternal& getTrackerManager() const override {
        throw std::logic_error("the fake SDK has no tracker manager");
    }
    universal_sdk::PluginManagerInternal& getInternalPluginManager() override {
        return pluginManager;
    }
    common_code::NetworkManager& getNetworkManager() override {
        throw std::logic_error("the fake SDK has no network manager");
    }
    const universal_sdk::ServiceManager& getServiceManager() const override {
        return serviceManager;
    }
    universal_sdk::ServiceManager& getServiceManager() override { return serviceManager; }
    sdk::NorvasoPlatformComponent* getPlatformComponent() const override {
        return const_cast<RecordingComponent*>(&component);
    }
    std::shared_ptr<universal_sdk::UniversalCameraInterface> getCameraInterface() override {
        return {std::shared_ptr<void>(), &bridges.cameraInterface};
    }
    std::shared_ptr<universal_sdk::PlatformTrackingInterface> getTrackingInterface() override {
        return {std::shared_ptr<void>(), &bridges.trackingInterface};
    }
    std::shared_ptr<universal_sdk::UniversalDeviceMotionInterface> getDeviceMotionInterface()
        override {
        return {std::shared_ptr<void>(), &bridges.motionInterface};
    }
    const universal_sdk::VersionNumberInternal& getVersion() override {
        return universal_sdk::frameworkVersionNumber();
    }
    void lock() override {}
    bool unlock() override { return false; }

    std::string getPluginSpecificTemporaryDirectory() override { return "/tmp/plugins"; }
    universal_sdk::PluginParameterCollectionInternal getPluginParameterCollection() override {
        return universal_sdk::PluginParameterCollectionInternal(
            component.runtime.getRuntimeParameters(), component.camera.getCameraParameters(),
            component.tracking.getTrackingParameters());
    }
    void evaluateJavaScript(const std::string&) override {}
    bool isNorvasoUniversalSDKRunning() override { return running.load(); }

    // The SDK object's start and stop as far as plug-ins and services go.
    void start() {
        pluginManager.resume(0);
        serviceManager.resume();
        running.store(true);
    }
    void stop() {
        pluginManager.pause();
        serviceManager.pause();
        running.store(false);
    }

    CallTrace& trace() { return component.trace; }

    RecordingComponent component;
    RecordingRuntimeCore core;
    RuntimeBridges bridges;
    universal_sdk::UniversalSDKServiceManagerWorker worker;
    universal_sdk::ServiceManager serviceManager;
    universal_sdk::PluginManagerInternal pluginManager;
    std::atomic<bool> running{false};
};

}  // namespace norvaso::runtime_testing
