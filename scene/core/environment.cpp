#include "scene/core/environment.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "scene/core/context_interface.h"
#include "scene/core/quorvel_engine.h"
#include "sdk/runtime/service_manager.h"

namespace norvaso::sdk_core {
namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kPi = 3.1415927f;

}  // namespace

Environment::Environment(QuorvelEngine& engine, universal_sdk::ServiceManager& serviceManager,
                         ContextInterface& contextInterface)
    : engine_(engine), serviceManager_(serviceManager), contextInterface_(contextInterface) {
    serviceManager_.addObserver(*this);
    // A location service registered before the environment existed is joined at once.
    if (auto service = serviceManager_.getServiceForName(universal_sdk::ServiceIdentifier::Location)) {
        serviceIsInitialized(universal_sdk::ServiceIdentifier::Location, *service);
    }
}

Environment::~Environment() {
    // A fix already taken from the service's list may still be on its way here: the service
    // goes first (its platform source stops delivering), so nothing reaches this object later.
    if (locationService_.exchange(nullptr) != nullptr &&
        serviceManager_.isServiceRegistered(universal_sdk::ServiceIdentifier::Location)) {
        serviceManager_.unregisterService(universal_sdk::ServiceIdentifier::Location);
    }
    serviceManager_.removeObserver(*this);
}

void Environment::serviceIsInitialized(const universal_sdk::ServiceIdentifier& identifier,
                                       universal_sdk::Service& /*service*/) {
    if (!(identifier == universal_sdk::ServiceIdentifier::Location)) {
        return;
    }
    auto found = serviceManager_.getServiceForName(universal_sdk::ServiceIdentifier::Location);
    auto* location = dynamic_cast<LocationService*>(found.get());
    if (location == nullptr) {
        return;
    }
    locationService_.store(location);
    location->addObserver(*this);
}

void Environment::serviceIsUninitialized(const universal_sdk::ServiceIdentifier& identifier,
                                         universal_sdk::Service& /*service*/) {
    if (!(identifier == universal_sdk::ServiceIdentifier::Location)) {
        return;
    }
    auto found = serviceManager_.getServiceForName(universal_sdk::ServiceIdentifier::Location);
    auto* location = dynamic_cast<LocationService*>(found.get());
    locationService_.store(nullptr);
    if (location != nullptr) {
        location->removeObserver(*this);
    }
}

void Environment::locationEvent(const GPSLocationEvent& event) {
    // The thread that unregisters the service holds the engine lock while the service stops
    // the platform source, which waits for this very call: wait for the lock only while the
    // service is still ours.
    while (!engine_.tryLockEngine()) {
        if (locationService_.load() == nullptr) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (locationService_.load() == nullptr) {
        engine_.unlockEngine();
        return;
    }
    const GPSLocation& fix = event.getLocation();
    userLocation_.latitude = fix.latitude;
    userLocation_.longitude = fix.longitude;
    userLocation_.altitude = fix.altitude;
    userLocation_.accuracy = static_cast<LocationInfo::LocationAccuracy>(accuracyClass(fix.accuracy));
    hasLocation_ = true;
    locationChanged_ = true;
    const LocationInfo location = userLocation_;
    // The page is told after the lock is given back, not around a release inside the report:
    // taking the lock again afterwards would wait for the bridge thread, which may hold it
    // while it stops the platform source and so waits for this very call to return.
    engine_.unlockEngine();
    contextInterface_.onLocationChanged(location);
}

void Environment::setLocation(double latitude, double longitude, double altitude, int accuracy) {
    EngineLockGuard guard(engine_);
    userLocation_.latitude = latitude;
    userLocation_.longitude = longitude;
    userLocation_.altitude = altitude;
    userLocation_.accuracy = static_cast<LocationInfo::LocationAccuracy>(accuracy);
    storeLocation();
}

void Environment::storeLocation() {
    hasLocation_ = true;
    locationChanged_ = true;
    contextInterface_.onLocationChanged(userLocation_);
}

std::unique_ptr<SceneEnvironment> createEnvironment(QuorvelEngine& engine) {
    auto* context = dynamic_cast<ContextInterface*>(
        engine.getInterfaceReceptionist().getRuntimeInterface("Context"));
    if (context == nullptr) {
        return nullptr;
    }
    return std::make_unique<Environment>(engine, engine.getServiceManager(), *context);
}

int Environment::accuracyClass(float accuracy) {
    if (accuracy <= 10.0f) {
        return 3;
    }
    if (accuracy <= 35.0f) {
        return 2;
    }
    return 1;  // also NaN
}

float Environment::wrapCompass(float degrees) {
    if (degrees >= 0.0f && degrees <= 360.0f) {
        return degrees;
    }
    float wrapped = std::fmod(degrees, 360.0f);
    if (wrapped < 0.0f) {
        wrapped += 360.0f;
    }
    return wrapped;
}

void Environment::sensorEvent(const sdk::SensorEvent& event) {
    EngineLockGuard guard(engine_);
    switch (event.getEventType()) {
    case sdk::SensorEvent::DeviceOrientation: {
        const auto& orientation = static_cast<const sdk::DeviceOrientationEvent&>(event);
        const float* data = orientation.getDeviceMotionData().get();
        if (data == nullptr) {
            return;
        }
        float m[16];
        std::copy(data, data + 16, m);
        setOrientationMatrix(m, cameraMirrored_);
        return;
    }
    case sdk::SensorEvent::Acceleration: {
        const double* a = static_cast<const sdk::AccelerationEvent&>(event).getAccelerationData();
        const float sample[3] = {static_cast<float>(a[0]), static_cast<float>(a[1]),
                                 static_cast<float>(a[2])};
        if (!(std::isfinite(sample[0]) && std::isfinite(sample[1]) && std::isfinite(sample[2]))) {
            return;  // a broken sensor would poison the smoothed vector for good
        }
        if ((sensorsInitialised_ & 0x0f) == 0) {
            std::copy(sample, sample + 3, acceleration_);
            sensorsInitialised_ |= 0x0f;
            return;
        }
        for (int i = 0; i < 3; ++i) {
            acceleration_[i] =
                accelerationSmoothing_ * sample[i] + (1.0f - accelerationSmoothing_) * acceleration_[i];
        }
        return;
    }
    case sdk::SensorEvent::Heading:
        headingEvent(static_cast<const sdk::HeadingEvent&>(event).getHeadingData());
        return;
    default:
        return;
    }
}

void Environment::headingEvent(const double* h) {
    const float sample[3] = {static_cast<float>(h[0]), static_cast<float>(h[1]),
                             static_cast<float>(h[2])};
    const float compass = static_cast<float>(h[3] - h[4]);
    // A non-finite sample would make the smoothed heading non-finite for good (and the compass
    // wrap never end): it is dropped whole.
    if (!(std::isfinite(sample[0]) && std::isfinite(sample[1]) && std::isfinite(sample[2]) &&
          std::isfinite(compass))) {
        return;
    }
    const bool large = std::fabs(sample[0] - headingVector_[0]) > 0.25f ||
                       std::fabs(sample[1] - headingVector_[1]) > 21.0f;
    if (large) {
        ++largeHeadingChanges_;
        smallHeadingChanges_ = 0;
        if (largeHeadingChanges_ >= 6) {
            headingSmoothing_ = 0.2f;
        }
    } else {
        ++smallHeadingChanges_;
        largeHeadingChanges_ = 0;
        if (smallHeadingChanges_ >= 6) {
            headingSmoothing_ = 0.07f;
        }
    }
    const float f = headingSmoothing_;
    for (int i = 0; i < 3; ++i) {
        headingVector_[i] = f * sample[i] + (1.0f - f) * headingVector_[i];
    }
    sensorsInitialised_ |= 0xf0;
    const float c = wrapCompass(compass);
    if (compassInitialised_) {
        compassHeading_ = compassSmoothing_ * c + (1.0f - compassSmoothing_) * compassHeading_;
    } else {
        compassHeading_ = c;
        compassInitialised_ = true;
    }
}

void Environment::setOrientationMatrix(float* matrix, bool mirrored) {
    if (mirrored) {
        matrix[2] = -matrix[2];
        matrix[6] = -matrix[6];
        matrix[10] = -matrix[10];
        matrix[14] = -matrix[14];
    }
    applyCorrection(sdk::Matrix4(matrix));
}

void Environment::applyCorrection(const sdk::Matrix4& m) {
    // m x Ry, where Ry turns about the vertical axis by the correction angle: only columns 0
    // and 2 mix. The sine and cosine are kept until the angle changes (every frame lands here).
    if (compassCorrectionAngle_ != cachedCorrectionAngle_) {
        const float phi = compassCorrectionAngle_ * kDegreesToRadians;
        correctionCos_ = std::cos(phi);
        correctionSin_ = std::sin(phi);
        cachedCorrectionAngle_ = compassCorrectionAngle_;
    }
    const float c = correctionCos_;
    const float s = correctionSin_;
    if (&m != &orientationMatrix_) {
        orientationMatrix_ = m;
    }
    sdk::Matrix4& out = orientationMatrix_;
    for (int r = 0; r < 4; ++r) {
        const float column0 = out(r, 0);
        const float column2 = out(r, 2);
        out(r, 0) = c * column0 + s * column2;
        out(r, 2) = c * column2 - s * column0;
    }
}

void Environment::getRotationMatrix(sdk::Matrix4& m, float a, float x, float y, float z) {
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length == 0.0f) {
        x = 1.0f;
        y = 0.0f;
        z = 0.0f;
    } else if (length != 1.0f) {
        x /= length;
        y /= length;
        z /= length;
    }
    const float c = std::cos(a);
    const float s = std::sin(a);
    const float t = 1.0f - c;
    m.identity();
    m(0, 0) = c + t * x * x;
    m(1, 0) = s * z + t * x * y;
    m(2, 0) = t * x * z - s * y;
    m(0, 1) = t * x * y - s * z;
    m(1, 1) = c + t * y * y;
    m(2, 1) = t * y * z + s * x;
    m(0, 2) = s * y + t * x * z;
    m(1, 2) = t * y * z - s * x;
    m(2, 2) = c + t * z * z;
}

const sdk::Matrix4& Environment::calculateOrientationMatrix() {
    if (sensorsInitialised_ != 0xff) {
        return orientationMatrix_;
    }
    const float* g = acceleration_;
    const float gLength = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    if (!(gLength > 0.0f) || !std::isfinite(gLength)) {
        return orientationMatrix_;  // no direction of gravity: keep the last orientation
    }
    const float gInverse = -1.0f / gLength;
    const float u[3] = {g[0] * gInverse, g[1] * gInverse, g[2] * gInverse};
    // Only row 0 of the rotation about u by the compass heading is used (the first row of
    // R x B): the same entries getRotationMatrix gives, without the rest of the matrix.
    const float angle = compassHeading_ / 180.0f * kPi;
    const float c = std::cos(angle);
    const float sn = std::sin(angle);
    const float t = 1.0f - c;
    const float r00 = c + t * u[0] * u[0];
    const float r01 = t * u[0] * u[1] - sn * u[2];
    const float r02 = sn * u[1] + t * u[0] * u[2];
    float m[3];
    for (int i = 0; i < 3; ++i) {
        m[i] = r00 * headingVector_[i] + r01 + r02;
    }
    float mLength = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    if (!(mLength > 0.0f)) {
        return orientationMatrix_;
    }
    float inverse = 1.0f / mLength;
    for (float& v : m) {
        v *= inverse;
    }
    const float along = u[0] * m[0] + u[1] * m[1] + u[2] * m[2];
    for (int i = 0; i < 3; ++i) {
        m[i] -= along * u[i];
    }
    mLength = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    if (!(mLength > 0.0f)) {
        return orientationMatrix_;  // heading along gravity: no horizontal direction
    }
    inverse = -1.0f / mLength;
    const float n[3] = {m[0] * inverse, m[1] * inverse, m[2] * inverse};
    sdk::Matrix4& o = orientationMatrix_;
    o.setColumn(0, u[1] * n[2] - u[2] * n[1], u[2] * n[0] - u[0] * n[2],
                u[0] * n[1] - u[1] * n[0], 0.0f);
    o.setColumn(1, u[0], u[1], u[2], 0.0f);
    o.setColumn(2, n[0], n[1], n[2], 0.0f);
    o.setColumn(3, 0.0f, 0.0f, 0.0f, 1.0f);
    applyCorrection(o);
    return orientationMatrix_;
}

}  // namespace norvaso::sdk_core
