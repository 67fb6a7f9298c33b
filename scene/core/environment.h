#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "scene/core/engine_participants.h"
#include "scene/core/location_info.h"
#include "scene/core/location_service.h"
#include "sdk/foundation/matrix4.h"
#include "sdk/runtime/sensor_events.h"
#include "sdk/runtime/service_manager_observer.h"

namespace norvaso::universal_sdk {
class ServiceManager;
}

namespace norvaso::sdk_core {

class ContextInterface;
class QuorvelEngine;

// The user's situation as the scene sees it: the last location fix with its accuracy class,
// and the device orientation the renderer builds its view from each frame. Fixes come from the
// location service (hooked in while that service exists), orientation from the bridge
// plug-in's sensor events.
//
// Threads: fixes arrive on the platform's location thread, sensor events on the device-motion
// thread; both change the state under the engine lock. The renderer reads the matrix inside the
// frame, which holds the engine lock.
class Environment : public universal_sdk::ServiceManagerObserver,
                    public LocationServiceObserver,
                    public SceneEnvironment {
public:
    Environment(QuorvelEngine& engine, universal_sdk::ServiceManager& serviceManager,
                ContextInterface& contextInterface);
    ~Environment() override;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    void serviceIsInitialized(const universal_sdk::ServiceIdentifier& identifier,
                              universal_sdk::Service& service) override;
    void serviceIsUninitialized(const universal_sdk::ServiceIdentifier& identifier,
                                universal_sdk::Service& service) override;
    void locationEvent(const GPSLocationEvent& event) override;
    void setLocation(double latitude, double longitude, double altitude, int accuracy);

    void sensorEvent(const sdk::SensorEvent& event) override;
    // Negates row 2 of `matrix` in place when mirrored, then stores it times the compass
    // correction rotation.
    void setOrientationMatrix(float* matrix, bool mirrored);
    const sdk::Matrix4& calculateOrientationMatrix();
    sdk::Matrix4 currentOrientationMatrix() override { return calculateOrientationMatrix(); }
    static void getRotationMatrix(sdk::Matrix4& matrix, float angle, float x, float y, float z);

    void setCameraMirrored(bool mirrored) override { cameraMirrored_ = mirrored; }
    float getCompassCorrectionAngle() const { return compassCorrectionAngle_; }
    void setCompassCorrectionAngle(float degrees) { compassCorrectionAngle_ = degrees; }

    // The accuracy class of a horizontal accuracy radius in metres.
    static int accuracyClass(float accuracy);
    // The compass value brought into [0, 360]; 360 stays 360. Not for non-finite values.
    static float wrapCompass(float degrees);

    // Read and cleared by the geo projection step, under the engine lock.
    const LocationInfo& getUserLocation() const { return userLocation_; }
    bool hasLocation() const { return hasLocation_; }
    bool isLocationChanged() const { return locationChanged_; }
    void clearLocationChanged() { locationChanged_ = false; }

    float getCompassHeading() const { return compassHeading_; }
    float getHeadingSmoothing() const { return headingSmoothing_; }
    const float* getAcceleration() const { return acceleration_; }
    const float* getHeadingVector() const { return headingVector_; }

private:
    void applyCorrection(const sdk::Matrix4& m);
    void storeLocation();
    void headingEvent(const double* h);

    QuorvelEngine& engine_;
    float acceleration_[3] = {0, 0, 0};
    float headingVector_[3] = {0, 0, 0};
    float compassHeading_ = 0;
    LocationInfo userLocation_;
    bool hasLocation_ = false;
    sdk::Matrix4 orientationMatrix_;
    bool cameraMirrored_ = false;
    bool locationChanged_ = false;
    uint8_t sensorsInitialised_ = 0;
    bool compassInitialised_ = false;
    float accelerationSmoothing_ = 0.2f;
    float headingSmoothing_ = 0.07f;
    int32_t largeHeadingChanges_ = 0;
    int32_t smallHeadingChanges_ = 0;
    float compassSmoothing_ = 0.07f;
    float compassCorrectionAngle_ = 0;
    // cos and sin of the correction angle they were computed for.
    float cachedCorrectionAngle_ = 0;
    float correctionCos_ = 1;
    float correctionSin_ = 0;
    universal_sdk::ServiceManager& serviceManager_;
    ContextInterface& contextInterface_;
    // The location service this environment listens to. Cleared, under the engine lock, when
    // the service goes: a fix already on its way then gives up instead of waiting for the lock
    // that the unregistering thread holds while it stops the platform source.
    std::atomic<LocationService*> locationService_{nullptr};
};

// The engine's environment over its own service manager and its "Context" interface; null
// when the dispatcher has no context interface.
std::unique_ptr<SceneEnvironment> createEnvironment(QuorvelEngine& engine);

}  // namespace norvaso::sdk_core
