#pragma once

#include <memory>
#include <mutex>
#include <set>

#include "platform/shims/foundation/platform_error.h"
#include "platform/shims/motion/motion.h"

class NVDeviceMotionManager;

// Sensor types reported with errors.
inline constexpr int kNVDeviceMotionSensorTypeAccelerometer = 0;
inline constexpr int kNVDeviceMotionSensorTypeDeviceMotion = 1;

// Receives the samples. Every operation is optional: a delegate lists those it implements in
// implementedOperations(), and the manager calls no other.
class NVDeviceMotionManagerDataDelegate {
  public:
    enum Operation : unsigned {
        DidUpdateDeviceMotion = 1,
        DidUpdateAccelerometerData = 2,
        DidUpdateHeading = 4,
    };
    virtual ~NVDeviceMotionManagerDataDelegate() = default;
    virtual unsigned implementedOperations() const = 0;
    virtual void deviceMotionManagerDidUpdateDeviceMotion(NVDeviceMotionManager&,
                                                          const norvaso::motion::CMDeviceMotion&) {}
    virtual void deviceMotionManagerDidUpdateAccelerometerData(
        NVDeviceMotionManager&, const norvaso::motion::CMAccelerometerData&) {}
    virtual void deviceMotionManagerDidUpdateHeading(NVDeviceMotionManager&,
                                                     const norvaso::motion::CLHeading&) {}
};

// Receives failures and recoveries (required) and the compass's call for calibration
// (optional: implementsNeedsHeadingCalibration).
class NVDeviceMotionManagerErrorDelegate {
  public:
    virtual ~NVDeviceMotionManagerErrorDelegate() = default;
    virtual void deviceMotionManagerDidFailWithError(NVDeviceMotionManager&,
                                                     const norvaso::foundation::PlatformError&,
                                                     int sensorType) = 0;
    virtual void deviceMotionManagerDidRecoverFromError(NVDeviceMotionManager&, long code,
                                                        int sensorType) = 0;
    virtual bool implementsNeedsHeadingCalibration() const { return false; }
    virtual void deviceMotionManagerNeedsHeadingCalibration(NVDeviceMotionManager&) {}
};

// Device motion at the device's rate in one attitude reference frame, optional accelerometer
// and heading updates, sensor failures and their recovery.
//
// Threads: the controls from one thread at a time; motion and accelerometer samples, errors and
// recoveries on the manager's own serial operation queue; heading where the location manager
// delivers it. Delegates are held weakly and read afresh for every sample. While device motion
// runs its handler holds the manager, so a running manager lives until it is stopped.
class NVDeviceMotionManager : public norvaso::motion::CLLocationManagerDelegate,
                              public std::enable_shared_from_this<NVDeviceMotionManager> {
  public:
    static std::shared_ptr<NVDeviceMotionManager> initWithReferenceFrame(unsigned referenceFrame);
    ~NVDeviceMotionManager() override;

    bool isDeviceMotionAvailable() const;
    // 1/30 s; 1/15 s on an iPhone older than the iPhone 5 generation.
    static double deviceSpecificDeviceMotionUpdateInterval();

    void startUpdatingDeviceMotion();
    void stopUpdatingDeviceMotion();
    void startUpdatingAcceleration();
    void stopUpdatingAcceleration();
    void startUpdatingHeadingWithFilter(double degrees);
    void stopUpdatingHeading();
    void setShouldUseSystemMovementDisplay(bool shows);
    void reportError(const norvaso::foundation::PlatformError& error, int sensorType);

    // Location-manager delegate.
    bool locationManagerShouldDisplayHeadingCalibration(norvaso::motion::CLLocationManager&) override;
    void locationManagerDidUpdateHeading(norvaso::motion::CLLocationManager&,
                                         const norvaso::motion::CLHeading& heading) override;

    unsigned referenceFrame() const { return referenceFrame_; }
    std::set<long> currentRuntimeErrors() const;
    void setShouldUseSystemHeadingCalibrationScreen(bool use) { shouldUseSystemHeadingCalibrationScreen_ = use; }
    bool shouldUseSystemHeadingCalibrationScreen() const { return shouldUseSystemHeadingCalibrationScreen_; }
    void setDataDelegate(std::weak_ptr<NVDeviceMotionManagerDataDelegate> delegate);
    void setErrorDelegate(std::weak_ptr<NVDeviceMotionManagerErrorDelegate> delegate);
    std::shared_ptr<NVDeviceMotionManagerDataDelegate> dataDelegate() const;
    std::shared_ptr<NVDeviceMotionManagerErrorDelegate> errorDelegate() const;
    norvaso::motion::CMMotionManager& motionManager() { return motionManager_; }
    norvaso::motion::OperationQueue& deviceMotionOperationQueue() { return *queue_; }
    // Null until heading first started.
    norvaso::motion::CLLocationManager* locationManager() const { return locationManager_.get(); }

  private:
    explicit NVDeviceMotionManager(unsigned referenceFrame);
    void handleDeviceMotion(const norvaso::motion::CMDeviceMotion* motion,
                            const norvaso::foundation::PlatformError* error);

    const unsigned referenceFrame_;
    std::unique_ptr<norvaso::motion::OperationQueue> queue_;
    norvaso::motion::CMMotionManager motionManager_;
    mutable std::mutex mutex_;  // errors and delegates
    std::set<long> currentRuntimeErrors_;
    std::weak_ptr<NVDeviceMotionManagerDataDelegate> dataDelegate_;
    std::weak_ptr<NVDeviceMotionManagerErrorDelegate> errorDelegate_;
    std::unique_ptr<norvaso::motion::CLLocationManager> locationManager_;
    bool shouldUseSystemHeadingCalibrationScreen_ = false;
};
