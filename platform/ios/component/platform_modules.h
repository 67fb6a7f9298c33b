#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ios/component/device_motion_manager.h"
#include "sdk/runtime/platform/platform_device_motion_module.h"
#include "sdk/runtime/platform/platform_metadata_module.h"
#include "sdk/runtime/platform/platform_resource_module.h"
#include "sdk/runtime/platform/platform_runtime_module.h"
#include "sdk/runtime/platform/platform_tracking_module.h"

// Hands each device-motion sample to its handler; accelerometer data and heading go nowhere.
class NVDeviceMotionManagerDelegateConnector : public NVDeviceMotionManagerDataDelegate {
  public:
    using Handler = std::function<void(const norvaso::motion::CMDeviceMotion&)>;

    explicit NVDeviceMotionManagerDelegateConnector(Handler handler)
        : deviceMotionUpdateHandler(std::move(handler)) {}

    unsigned implementedOperations() const override {
        return DidUpdateDeviceMotion | DidUpdateAccelerometerData | DidUpdateHeading;
    }
    void deviceMotionManagerDidUpdateDeviceMotion(NVDeviceMotionManager&,
                                                  const norvaso::motion::CMDeviceMotion& motion) override {
        if (deviceMotionUpdateHandler) deviceMotionUpdateHandler(motion);
    }

    Handler deviceMotionUpdateHandler;
};

namespace norvaso::ios {

// The motion sensors behind the runtime's rotation and orientation streams. Each kind has its
// own manager and connector, in its own reference frame (rotation: x arbitrary, z vertical;
// orientation: x to true north), so a world that uses both streams gets both.
//
// Threads: set-up, start, stop and teardown from the runtime's thread (a mutex guards the
// pairs); samples on each manager's queue, where the event is built and the notifier called.
// A connector's handler keeps the last event it built, so it takes one sample at a time.
class iOSDeviceMotionModuleInternal {
  public:
    using Completion = std::function<void(bool)>;
    using RotationNotifier = std::function<void(sdk::DeviceRotationEvent&)>;
    using OrientationNotifier = std::function<void(sdk::DeviceOrientationEvent&)>;

    iOSDeviceMotionModuleInternal() = default;
    // Stops whatever still runs.
    ~iOSDeviceMotionModuleInternal();
    iOSDeviceMotionModuleInternal(const iOSDeviceMotionModuleInternal&) = delete;
    iOSDeviceMotionModuleInternal& operator=(const iOSDeviceMotionModuleInternal&) = delete;

    // Set before any set-up.
    void setRotationEventNotifier(RotationNotifier notifier) { rotationNotifier_ = std::move(notifier); }
    void setOrientationEventNotifier(OrientationNotifier notifier) { orientationNotifier_ = std::move(notifier); }

    void doSetupRotationEventUpdates();
    void doStartRotationEventUpdates(Completion completion);
    void doStopRotationEventUpdates(Completion completion);
    void doTeardownRotationEventUpdates();
    void doSetupOrientationEventUpdates();
    void doStartOrientationEventUpdates(Completion completion);
    void doStopOrientationEventUpdates(Completion completion);
    void doTeardownOrientationEventUpdates();

    // Rz(-90) Rx(-180) A, A the attitude; the identity without an attitude.
    static sdk::DeviceMotionData rotationMatrixFromDeviceMotion(const motion::CMDeviceMotion& motion);
    // (-m12, -m22, -m32, 0, m13, m23, m33, 0, -m11, -m21, -m31, 0, 0, 0, 0, 1); the identity
    // without an attitude.
    static sdk::DeviceMotionData orientationMatrixFromDeviceMotion(const motion::CMDeviceMotion& motion);
    // The same 16 values written into `out`.
    static void writeRotationMatrix(const motion::CMDeviceMotion& motion, float* out);
    static void writeOrientationMatrix(const motion::CMDeviceMotion& motion, float* out);

    // The current pair of a kind (null when none is set up).
    std::shared_ptr<NVDeviceMotionManager> rotationManager() const;
    std::shared_ptr<NVDeviceMotionManager> orientationManager() const;

  private:
    struct Pair {
        std::shared_ptr<NVDeviceMotionManagerDelegateConnector> connector;
        std::shared_ptr<NVDeviceMotionManager> manager;
    };
    void setup(Pair& pair, unsigned referenceFrame, NVDeviceMotionManagerDelegateConnector::Handler handler);
    void start(Pair& pair, Completion completion);
    void stop(Pair& pair, Completion completion);
    void teardown(Pair& pair);

    RotationNotifier rotationNotifier_;
    OrientationNotifier orientationNotifier_;
    mutable std::mutex mutex_;
    Pair rotation_;
    Pair orientation_;
};

class iOSDeviceMotionModule : public sdk::PlatformDeviceMotionModule {
  public:
    explicit iOSDeviceMotionModule(iOSDeviceMotionModuleInternal& internal);

    void connect() override { doConnect(); }
    void disconnect() override { doDisconnect(); }
    void setDeviceMotionInterface(universal_sdk::UniversalDeviceMotionInterface* deviceMotionInterface) override {
        deviceMotionInterface_ = deviceMotionInterface;
    }
    void doSetupRotationEventUpdates() override { internal_.doSetupRotationEventUpdates(); }
    void doStartRotationEventUpdates(std::function<void(bool)> completion) override {
        internal_.doStartRotationEventUpdates(std::move(completion));
    }
    void doStopRotationEventUpdates(std::function<void(bool)> completion) override {
        internal_.doStopRotationEventUpdates(std::move(completion));
    }
    void doTeardownRotationEventUpdates() override { internal_.doTeardownRotationEventUpdates(); }
    void doSetupOrientationEventUpdates() override { internal_.doSetupOrientationEventUpdates(); }
    void doStartOrientationEventUpdates(std::function<void(bool)> completion) override {
        internal_.doStartOrientationEventUpdates(std::move(completion));
    }
    void doStopOrientationEventUpdates(std::function<void(bool)> completion) override {
        internal_.doStopOrientationEventUpdates(std::move(completion));
    }
    void doTeardownOrientationEventUpdates() override { internal_.doTeardownOrientationEventUpdates(); }

  private:
    iOSDeviceMotionModuleInternal& internal_;
};

// Facts about the platform, read once when the module is made.
class iOSMetadataModule : public sdk::PlatformMetadataModule {
  public:
    iOSMetadataModule();

    void connect() override { doConnect(); }
    void disconnect() override { doDisconnect(); }
    std::string getOSName() override { return "iOS"; }
    std::string getOSVersion() override { return osVersion_; }
    void setDevelopmentFrameworkName(const std::string& name) override;
    std::string getDevelopmentFrameworkName() const override;
    std::string getTemporaryDirectory() override { return temporaryDirectory_; }
    // The temporary folder as well, not the documents folder.
    std::string getDocumentDirectory() override { return temporaryDirectory_; }
    std::string getDeviceManufacturer() override { return "Apple"; }
    std::string getDeviceModel() override { return deviceModel_; }
    std::string getAppPublisherDeviceId() override { return {}; }
    bool isNonRecurringInstantiation() const override { return false; }

  private:
    std::string osVersion_;
    std::string temporaryDirectory_;
    std::string deviceModel_;
    mutable std::mutex mutex_;
    std::string developmentFrameworkName_ = "none";
};

class iOSRuntimeModule : public sdk::PlatformRuntimeModule {
  public:
    using PlatformRuntimeModule::PlatformRuntimeModule;

    void connect() override { doConnect(); }
    void disconnect() override { doDisconnect(); }
    void setRuntimeInterface(universal_sdk::PlatformRuntimeInterface* runtimeInterface) override {
        runtimeInterface_ = runtimeInterface;
    }
};

// Platform-assisted tracking: available (4) when the platform supports world tracking, else
// unsupported (2), asked anew at every call.
class iOSTrackingModule : public sdk::PlatformTrackingModule {
  public:
    void connect() override { doConnect(); }
    void disconnect() override { doDisconnect(); }
    void setTrackingInterface(universal_sdk::PlatformTrackingInterface* trackingInterface) override {
        trackingInterface_ = trackingInterface;
    }
    void isPlatformAssistedTrackingAvailable(
        std::function<void(sdk::VintraAvailability)> completion) const override;
    sdk::VintraAvailability getCurrentPlatformAssistedTrackingAvailableStatus() const override;
    // A new world-tracking plug-in, carrying instant tracking when `enabled`.
    std::shared_ptr<sdk::Plugin> createPlatformAssistedTrackingPlugin(bool enabled) override;
};

// Carries nothing of its own; the component builds it and never registers it.
class iOSResourceModule : public sdk::PlatformResourceModule {};

}  // namespace norvaso::ios
