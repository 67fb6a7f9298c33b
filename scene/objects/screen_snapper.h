#pragma once

#include <cstdint>

#include <json/value.h>

#include "platform/shims/pvrt/pvrt_math.h"
#include "scene/core/bounding_box.h"
#include "sdk/runtime/hardware_configuration.h"

namespace norvaso::sdk_core {

class ARObject;
class Location;

// Whether an AR object is on screen: the kinds that track or place it tell their observers
// when it becomes visible (a target recognised, the field of vision entered, instant tracking
// started) and when it stops. Other values may reach the observers; they ignore them.
enum class ARObjectState : int32_t {
    EnteredFieldOfVision = 0,
    ExitedFieldOfVision = 1,
};

class IARObjectStateObserver {
public:
    virtual ~IARObjectStateObserver() = default;
    virtual void arObjectStateChanged(ARObjectState state) = 0;
};

// What the screen snapper needs of the AR object kind that hands it active snapping control
// over its tracked locations (the image trackable): giving a location up and hiding itself.
class SnapControlGiver {
public:
    virtual ~SnapControlGiver() = default;
    // Removes the location from the trackable and forgets the target it stood for.
    virtual void lostSnap(Location* location) = 0;
    virtual void setVisibility(bool visible) = 0;
};

// The snapping settings of an AR object, as its create request carries them.
struct ScreenSnapperConfiguration {
    ScreenSnapperConfiguration() = default;
    // Reads the keys of defaultDisabledParameter(); a missing key keeps its default.
    explicit ScreenSnapperConfiguration(const Json::Value& request);

    // Every snapping key with snapping switched off (delay -1): the configuration of the kinds
    // that cannot snap.
    static Json::Value defaultDisabledParameter();

    bool snapToScreenEnabled = false;
    // Milliseconds.
    int64_t screenSnapDelay = 0;
    bool snapToScreenEnabledOnExitFieldOfVision = false;
    // The snap container's id, then the edges right, top, left, bottom as fractions of the view
    // (origin top left, y downwards).
    BoundingBox snapPosition{"", 0.0f, 0.0f, 0.0f, 0.0f};
    bool onSnappedToScreenTriggerActive = false;
    bool onDelayedSnapInterruptionTriggerActive = false;
};

// Lets an AR object leave its place in the camera scene and be drawn flat into a rectangle of
// the screen (the page's snap container): switched on directly, after a delay once the object
// was seen, or when the object leaves the field of vision. It builds the projection that maps
// the object's unit square into the rectangle, runs the delay timer on the engine's animation
// clock, writes its matrices into the location it is given control of, and tells the world's
// script when the object snapped or a delayed snap was cut short.
//
// Threads: everything runs under the engine lock (requests, the frame's tracking updates and
// the orientation observer call alike).
class ScreenSnapper : public universal_sdk::InterfaceOrientationChangeListener,
                      public IARObjectStateObserver {
public:
    enum ScreenSnapperTrigger : int32_t {
        SnappedToScreen = 0,
        DelayedSnapInterruption = 1,
    };

    // Joins the orientation observers of the owner's engine and the owner's state observers.
    ScreenSnapper(ARObject& owner, ScreenSnapperConfiguration configuration);
    // Leaves both lists; tells nobody.
    ~ScreenSnapper() override;
    ScreenSnapper(const ScreenSnapper&) = delete;
    ScreenSnapper& operator=(const ScreenSnapper&) = delete;

    void setSnapToScreen(bool on);
    bool snapsToScreen() const { return config_.snapToScreenEnabled; }
    void setSnapToScreenDelay(int64_t delay);
    bool shouldSnapDelayed() const { return config_.screenSnapDelay > 0; }
    void startScreenSnapTimer();
    void updateScreenSnapTimer();
    void stopScreenSnapTimer();
    void handleScreenSnapTimerInterruption();
    void setSnapToScreenOnExitFieldOfVision(bool on) {
        config_.snapToScreenEnabledOnExitFieldOfVision = on;
    }
    bool snapsToScreenOnExitFieldOfVision() const {
        return config_.snapToScreenEnabledOnExitFieldOfVision;
    }
    void setOnScreenPosition(const BoundingBox& box);
    void setOnSnapToScreenTriggerActive(bool on) { config_.onSnappedToScreenTriggerActive = on; }
    void setOnDelayedSnapInterruptionTriggerActive(bool on) {
        config_.onDelayedSnapInterruptionTriggerActive = on;
    }
    // Takes active control; with a location, drives it (and draws it snapped at once when
    // snapping on exit is on).
    void takeOverActiveSnappingControl(Location* location);

    const PVRTMat4& getProjectionMatrix() const { return snappedProjection_; }
    PVRTMat4 getViewMatrix() const { return PVRTMat4::Identity(); }
    PVRTMat4 getWorldMatrix() const { return snappedProjection_ * PVRTMat4::Identity(); }

    void interfaceOrientationChanged(sdk::InterfaceOrientation orientation) override;
    void arObjectStateChanged(ARObjectState state) override;
    void pause() {}
    void resume() {}
    void callTrigger(ScreenSnapperTrigger trigger);
    // The location is being destroyed: a snapper driving it lets go of it (keeping active
    // control), so that no later snap rectangle is written into freed memory.
    void locationGone(const Location* location);

    const ScreenSnapperConfiguration& getConfiguration() const { return config_; }
    bool hasActiveSnappingControl() const { return hasActiveSnappingControl_; }
    bool isInFieldOfVision() const { return inFieldOfVision_; }
    bool isSnapNotificationPending() const { return snapNotificationPending_; }
    bool isSnapTimerRunning() const { return snapTimerRunning_; }
    int64_t getSnapDeadline() const { return snapDeadline_; }
    int64_t getInterruptedAfter() const { return interruptedAfter_; }
    Location* getControlledLocation() const { return controlledLocation_; }
    // How often the snapped projection was built.
    int projectionBuildCount() const { return projectionBuilds_; }

private:
    void setupProjection();
    void applySnappedMatrices(Location& location);
    // The image trackable that owns this snapper, or null for every other kind.
    SnapControlGiver* controlGiver() const;
    int64_t now() const;
    void runTimer(int64_t start, int64_t delay);
    void stopTimer();
    void notifySnapped();

    ScreenSnapperConfiguration config_;
    bool hasActiveSnappingControl_ = false;
    bool inFieldOfVision_ = false;
    bool snapNotificationPending_ = false;
    bool snapTimerRunning_ = false;
    int64_t snapDeadline_ = 0;
    int64_t interruptedAfter_ = 0;
    // When the running timer started: how long it ran is measured from here, so that a deadline
    // clamped at the end of the clock's range still reports the time it really ran.
    int64_t snapStart_ = 0;
    PVRTMat4 snappedProjection_;
    Location* controlledLocation_ = nullptr;
    int projectionBuilds_ = 0;
    ARObject& owner_;
};

}  // namespace norvaso::sdk_core
