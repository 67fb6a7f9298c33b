#pragma once

#include <string>

#include "sdk/foundation/matrix4.h"
#include "sdk/runtime/plugin_module.h"
#include "sdk/runtime/tracking_declarations.h"

namespace norvaso::sdk {

// A module that serves trackers. A tracker is bound to the module whose identifier equals the
// tracker's vision-engine identifier.
class TrackingPluginModule : public PluginModule {
public:
    virtual std::string getIdentifier() const = 0;
    virtual bool canAddActiveTracker() const { return true; }
    virtual void setActiveTracker(universal_sdk::BaseTracker& /*tracker*/) {}
    virtual void resetActiveTracker(universal_sdk::BaseTracker& /*tracker*/) {}
    // Must be overridden; the empty base bodies may be called by a derived module.
    virtual void addTracker(universal_sdk::BaseTracker& tracker) = 0;
    virtual void removeTracker(universal_sdk::BaseTracker& tracker) = 0;
};

inline void TrackingPluginModule::addTracker(universal_sdk::BaseTracker& /*tracker*/) {}
inline void TrackingPluginModule::removeTracker(universal_sdk::BaseTracker& /*tracker*/) {}

class ImageTrackingPluginModule : public TrackingPluginModule {
public:
    // This frame's state of the given tracker's targets.
    virtual universal_sdk::ImageState getTrackingState(ImageTracker& tracker) const = 0;
    virtual Matrix4 getViewMatrix() const = 0;
};

class ObjectTrackingPluginModule : public TrackingPluginModule {
public:
    virtual universal_sdk::ObjectState getTrackingState(ObjectTracker& tracker) const = 0;
    virtual Matrix4 getViewMatrix() const = 0;
};

class InstantTrackingPluginModule : public TrackingPluginModule {
public:
    virtual universal_sdk::InstantState getInitializationState() const = 0;
    virtual universal_sdk::InstantState getTrackingState() const = 0;
};

}  // namespace norvaso::sdk
