#pragma once

#include <memory>
#include <mutex>

#include "sdk/foundation/observer_manager.h"
#include "sdk/runtime/callback_guard.h"
#include "sdk/runtime/device_motion_service_observer.h"
#include "sdk/runtime/platform/platform_device_motion_interface.h"
#include "sdk/runtime/plugin.h"
#include "sdk/runtime/plugin_manager_observer.h"
#include "sdk/runtime/sensor_events.h"
#include "sdk/runtime/service.h"

namespace norvaso::universal_sdk {

class PluginManagerInternal;

// Turns the platform's device-motion updates into sensor events for the runtime. Two
// independent streams, rotation and orientation, are each set up, started, stopped and torn
// down on request; every event goes to the observers. A plug-in with its own device-motion
// input module replaces the platform streams while it is registered.
//
// Threads: events arrive on the platform's sensor thread (or a plug-in module's) and reach the
// observers under the observer list's mutex. The stream operations come from the runtime's
// threads and are serialised by the service's own mutex; an observer must not set up, enable or
// tear down a stream from inside an event. Event handlers reach the service through a guard, so
// an event that arrives after the service has gone is dropped.
class DeviceMotionService : public Service,
                            public common_code::ObserverManager<DeviceMotionServiceObserver>,
                            public sdk::PluginManagerObserver {
public:
    DeviceMotionService(ServiceManager& manager, PluginManagerInternal& pluginManager,
                        std::shared_ptr<PlatformDeviceMotionInterface> deviceMotionInterface);
    ~DeviceMotionService() override;

    using common_code::ObserverManager<DeviceMotionServiceObserver>::addObserver;
    using common_code::ObserverManager<DeviceMotionServiceObserver>::removeObserver;
    using common_code::ObserverManager<DeviceMotionServiceObserver>::getObserverCount;
    using common_code::ObserverManager<DeviceMotionServiceObserver>::hasObserver;

    // Sets the stream up once; with `start` it is also started at once, whatever the service's
    // state.
    void setupRotationEventUpdates(bool start);
    void setupOrientationEventUpdates(bool start);
    // Starts or stops the stream; a stream stopped this way stays stopped over resumes.
    void setRotationEventUpdatesEnabled(bool enabled);
    void setOrientationEventUpdatesEnabled(bool enabled);
    // Stops (when started) and forgets the stream.
    void teardownRotationEventUpdates();
    void teardownOrientationEventUpdates();

    bool getRotationEventUpdatesInitialized() const;
    bool getRotationEventUpdatesEnabled() const;
    bool getOrientationEventUpdatesInitialized() const;
    bool getOrientationEventUpdatesEnabled() const;

    void newRotationEventAvailable(const sdk::DeviceRotationEvent& event);
    void newOrientationEventAvailable(const sdk::DeviceOrientationEvent& event);

    void pluginAdded(sdk::Plugin& plugin) override;
    void pluginRemoved(sdk::Plugin& plugin) override;

protected:
    void doInit() override;
    void doInitialized() override {}
    bool doResume() override;
    bool doPause() override;
    void doSuspend() override {}

private:
    struct Stream {
        bool initialized = false;
        bool enabled = false;
        // Stopped on request (disabled or torn down): a resume leaves it stopped.
        bool suppressed = false;
    };

    // The caller holds the mutex.
    void startStream(Stream& stream, bool rotation);
    void stopStream(Stream& stream, bool rotation);
    void setupStream(Stream& stream, bool rotation, bool start);
    void setStreamEnabled(Stream& stream, bool rotation, bool enabled);
    void teardownStream(Stream& stream, bool rotation);
    void installEventHandler(bool rotation, bool install);

    PluginManagerInternal& pluginManager_;
    std::shared_ptr<PlatformDeviceMotionInterface> deviceMotionInterface_;
    mutable std::recursive_mutex mutex_;
    Stream rotation_;
    Stream orientation_;
    CallbackGuard<DeviceMotionService> guard_{*this};
};

}  // namespace norvaso::universal_sdk
