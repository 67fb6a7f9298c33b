#include "platform/ios/component/device_motion_manager.h"

#include "platform/ios/base/device_info.h"

using norvaso::foundation::PlatformError;
namespace motion = norvaso::motion;

std::shared_ptr<NVDeviceMotionManager> NVDeviceMotionManager::initWithReferenceFrame(
    unsigned referenceFrame) {
    return std::shared_ptr<NVDeviceMotionManager>(new NVDeviceMotionManager(referenceFrame));
}

NVDeviceMotionManager::NVDeviceMotionManager(unsigned referenceFrame)
    : referenceFrame_(referenceFrame),
      queue_(std::make_unique<motion::OperationQueue>("NVDeviceMotionManager",
                                                      norvaso::dispatch::QualityOfService::UserInteractive)) {}

NVDeviceMotionManager::~NVDeviceMotionManager() {
    if (locationManager_) {
        locationManager_->stopUpdatingHeading();
        locationManager_->setDelegate(nullptr);
    }
    motionManager_.stopAccelerometerUpdates();
    motionManager_.stopDeviceMotionUpdates();
}

bool NVDeviceMotionManager::isDeviceMotionAvailable() const {
    return (motion::CMMotionManager::availableAttitudeReferenceFrames() & referenceFrame_) != 0 &&
           motionManager_.isGyroAvailable();
}

double NVDeviceMotionManager::deviceSpecificDeviceMotionUpdateInterval() {
    if (NVFiOSDeviceInfo::isiPhone() &&
        !NVFiOSDeviceInfo::isCurrentDeviceNewerThanDeviceGeneration(kNVFiOSDeviceGeneration_iPhone5)) {
        return static_cast<double>(1.0f / 15.0f);
    }
    return static_cast<double>(1.0f / 30.0f);
}

void NVDeviceMotionManager::startUpdatingDeviceMotion() {
    if (!isDeviceMotionAvailable() || motionManager_.isDeviceMotionActive()) return;
    motionManager_.setDeviceMotionUpdateInterval(deviceSpecificDeviceMotionUpdateInterval());
    // The handler keeps the manager alive while updates run.
    std::shared_ptr<NVDeviceMotionManager> self = shared_from_this();
    motionManager_.startDeviceMotionUpdatesUsingReferenceFrame(
        referenceFrame_, queue_.get(),
        [self](const motion::CMDeviceMotion* sample, const PlatformError* error) {
            self->handleDeviceMotion(sample, error);
        });
}

void NVDeviceMotionManager::stopUpdatingDeviceMotion() {
    if (!motionManager_.isDeviceMotionActive()) return;
    motionManager_.stopDeviceMotionUpdates();
    motionManager_.setDeviceMotionUpdateInterval(0);
    queue_->cancelAllOperations();
}

void NVDeviceMotionManager::handleDeviceMotion(const motion::CMDeviceMotion* sample,
                                               const PlatformError* error) {
    if (sample != nullptr) {
        std::shared_ptr<NVDeviceMotionManagerErrorDelegate> errors;
        bool recovered = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (currentRuntimeErrors_.count(motion::kMotionErrorDeviceRequiresMovement) != 0 &&
                sample->magneticFieldAccuracy >= motion::kMagneticFieldCalibrationAccuracyMedium) {
                currentRuntimeErrors_.erase(motion::kMotionErrorDeviceRequiresMovement);
                recovered = true;
                errors = errorDelegate_.lock();
            }
        }
        if (recovered && errors) {
            errors->deviceMotionManagerDidRecoverFromError(
                *this, motion::kMotionErrorDeviceRequiresMovement, kNVDeviceMotionSensorTypeDeviceMotion);
        }
        if (auto data = dataDelegate();
            data && (data->implementedOperations() & NVDeviceMotionManagerDataDelegate::DidUpdateDeviceMotion)) {
            data->deviceMotionManagerDidUpdateDeviceMotion(*this, *sample);
        }
        return;
    }
    if (error != nullptr) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            currentRuntimeErrors_.insert(error->code());
        }
        reportError(*error, kNVDeviceMotionSensorTypeDeviceMotion);
    }
}

void NVDeviceMotionManager::startUpdatingAcceleration() {
    if (!motionManager_.isAccelerometerAvailable() || motionManager_.isAccelerometerActive()) return;
    motionManager_.setAccelerometerUpdateInterval(0);
    std::weak_ptr<NVDeviceMotionManager> weakSelf = shared_from_this();
    motionManager_.startAccelerometerUpdatesToQueue(
        queue_.get(), [weakSelf](const motion::CMAccelerometerData* data, const PlatformError* error) {
            auto self = weakSelf.lock();
            if (!self) return;
            if (data != nullptr) {
                if (auto delegate = self->dataDelegate();
                    delegate && (delegate->implementedOperations() &
                                 NVDeviceMotionManagerDataDelegate::DidUpdateAccelerometerData)) {
                    delegate->deviceMotionManagerDidUpdateAccelerometerData(*self, *data);
                }
            } else if (error != nullptr) {
                self->reportError(*error, kNVDeviceMotionSensorTypeAccelerometer);
            }
        });
}

void NVDeviceMotionManager::stopUpdatingAcceleration() {
    if (motionManager_.isAccelerometerActive()) motionManager_.stopAccelerometerUpdates();
}

void NVDeviceMotionManager::startUpdatingHeadingWithFilter(double degrees) {
    if (!motion::CLLocationManager::headingAvailable()) return;
    if (!locationManager_) {
        locationManager_ = std::make_unique<motion::CLLocationManager>();
        locationManager_->setDelegate(this);
    }
    locationManager_->setHeadingFilter(degrees);
    locationManager_->startUpdatingHeading();
}

void NVDeviceMotionManager::stopUpdatingHeading() {
    if (!motion::CLLocationManager::headingAvailable() || !locationManager_) return;
    locationManager_->stopUpdatingHeading();
}

void NVDeviceMotionManager::setShouldUseSystemMovementDisplay(bool shows) {
    motionManager_.setShowsDeviceMovementDisplay(shows);
}

void NVDeviceMotionManager::reportError(const PlatformError& error, int sensorType) {
    if (auto errors = errorDelegate()) errors->deviceMotionManagerDidFailWithError(*this, error, sensorType);
}

bool NVDeviceMotionManager::locationManagerShouldDisplayHeadingCalibration(motion::CLLocationManager& manager) {
    if (shouldUseSystemHeadingCalibrationScreen_) return true;
    manager.dismissHeadingCalibrationDisplay();
    if (auto errors = errorDelegate(); errors && errors->implementsNeedsHeadingCalibration())
        errors->deviceMotionManagerNeedsHeadingCalibration(*this);
    return false;
}

void NVDeviceMotionManager::locationManagerDidUpdateHeading(motion::CLLocationManager&,
                                                            const motion::CLHeading& heading) {
    if (auto delegate = dataDelegate();
        delegate && (delegate->implementedOperations() & NVDeviceMotionManagerDataDelegate::DidUpdateHeading)) {
        delegate->deviceMotionManagerDidUpdateHeading(*this, heading);
    }
}

std::set<long> NVDeviceMotionManager::currentRuntimeErrors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return currentRuntimeErrors_;
}

void NVDeviceMotionManager::setDataDelegate(std::weak_ptr<NVDeviceMotionManagerDataDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    dataDelegate_ = std::move(delegate);
}

void NVDeviceMotionManager::setErrorDelegate(std::weak_ptr<NVDeviceMotionManagerErrorDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    errorDelegate_ = std::move(delegate);
}

std::shared_ptr<NVDeviceMotionManagerDataDelegate> NVDeviceMotionManager::dataDelegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dataDelegate_.lock();
}

std::shared_ptr<NVDeviceMotionManagerErrorDelegate> NVDeviceMotionManager::errorDelegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errorDelegate_.lock();
}
