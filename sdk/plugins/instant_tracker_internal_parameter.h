#pragma once

// What the module serving an instant tracker watches and reads of it: the device height above
// ground and the tracking plane orientation, each observable, and the plane detection
// settings. The tracker sets both observable values at construction, so a handler added later
// is called at once with the current value.
//
// Threads: the setters on the scene layer's thread, handlers added and removed by the module
// on the thread that binds the tracker. The observable values lock themselves and call their
// handlers outside their lock (sdk/runtime/observable_parameter.h); the plane detection
// settings are atomics.

#include <atomic>
#include <functional>

#include "sdk/plugins/plane_filter.h"
#include "sdk/runtime/observable_parameter.h"

namespace norvaso::universal_sdk {

class InstantTrackerInternalParameter {
public:
    using Handler = std::function<void(float)>;

    // Store the value and call every handler of it with the value.
    void setDeviceHeightAboveGround(float metres) { deviceHeightAboveGround_.set(metres); }
    void setInstantTrackingPlaneOrientation(float degrees) { planeOrientation_.set(degrees); }
    float getDeviceHeightAboveGround() const { return deviceHeightAboveGround_.get(); }
    float getInstantTrackingPlaneOrientation() const { return planeOrientation_.get(); }

    // Replace a handler under the same id; called at once when the value is set. `handler`
    // must be callable.
    void addDeviceHeightAboveGroundHandler(unsigned long id, Handler handler) {
        add(deviceHeightAboveGround_, id, std::move(handler));
    }
    void addInstantTrackingPlaneOrientationChangedHandler(unsigned long id, Handler handler) {
        add(planeOrientation_, id, std::move(handler));
    }
    void removeDeviceHeightAboveGroundHandler(unsigned long id) {
        deviceHeightAboveGround_.removeHandler(id);
    }
    void removeInstantTrackingPlaneOrientationChangedHandler(unsigned long id) {
        planeOrientation_.removeHandler(id);
    }

    void enablePlaneDetection() { planeDetectionEnabled_ = true; }
    void enableConvexHull() { convexHullEnabled_ = true; }
    bool isPlaneDetectionEnabled() const { return planeDetectionEnabled_; }
    bool isConvexHullEnabled() const { return convexHullEnabled_; }
    void setPlaneFilter(sdk::PlaneFilter filter) { planeFilter_ = filter; }
    sdk::PlaneFilter getPlaneFilter() const { return planeFilter_; }

private:
    static void add(common_code::ObservableParameter<float>& parameter, unsigned long id,
                    Handler handler) {
        parameter.addHandler(
            id, [handler = std::move(handler)](const float& value) { handler(value); },
            common_code::ObservationHandlerCallBehaviour::CallImmediately);
    }

    common_code::ObservableParameter<float> deviceHeightAboveGround_;
    common_code::ObservableParameter<float> planeOrientation_;
    std::atomic<bool> planeDetectionEnabled_{false};
    std::atomic<bool> convexHullEnabled_{false};
    std::atomic<sdk::PlaneFilter> planeFilter_{sdk::PlaneFilter::HorizontalUpward};
};

}  // namespace norvaso::universal_sdk
