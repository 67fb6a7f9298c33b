#pragma once

// An object target as the scene layer sees it: one recognised object of a map collection, as
// its object tracker reports it (recognized, tracked, lost) on the render thread. The tracker
// owns the object; a target reported lost stays valid until the tracker's next frame. Not
// thread-safe: use it from the thread of the tracker's reports.

#include <cstdint>
#include <string>

#include "sdk/foundation/matrix4.h"
#include "sdk/foundation/vector3.h"
#include "sdk/runtime/tracking_declarations.h"
#include "sdk/runtime/tracking_types.h"

namespace norvaso::sdk {

class ObjectTarget {
public:
    virtual ~ObjectTarget() = default;

    // The object's name in its collection.
    virtual const std::string& getName() const = 0;
    // Tells apart instances of objects with the same name tracked at the same time.
    virtual std::int64_t getUniqueId() const = 0;
    // The tracker that reports the target.
    virtual const ObjectTracker& getTracker() const = 0;
    virtual float getDepthFactor() const = 0;
    // The extent of the object's bounds along x, y and z, in the map's units.
    virtual Vector3 getTargetScale() const = 0;
    // The adjusted model-view matrix turned upright (times rotateX(-90)): what content on the
    // object is drawn with.
    virtual Matrix4 getMatrix() const = 0;
    virtual const Matrix4& getModelMatrix() const = 0;
    virtual const Matrix4& getViewMatrix() const = 0;
    virtual CameraRenderingParameters getCameraRenderingParameters() const = 0;
    // rotateZ(-camera-to-surface angle) * (Y mirrored for the front camera) * view * model.
    virtual Matrix4 getAdjustedModelViewMatrix() const = 0;
};

}  // namespace norvaso::sdk
