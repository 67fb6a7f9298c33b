#pragma once

// What an instant tracker shows the scene layer: the pose the engine proposes for the tracking
// plane while the tracker initialises, the instant target while it tracks, and the planes it
// finds. Each gives its pose as the matrices the renderer draws with (rendering_matrices.h).
// The tracker owns the objects; one reported to an observer stays valid until the tracker's
// next frame. Use them from the thread of the tracker's reports.

#include <array>
#include <cstdint>
#include <vector>

#include "sdk/foundation/matrix4.h"
#include "sdk/foundation/value_types.h"
#include "sdk/runtime/tracking_types.h"

namespace norvaso::sdk {

class InitializationPose {
public:
    virtual ~InitializationPose() = default;
    virtual Matrix4 getMatrix() const = 0;
    virtual const Matrix4& getModelMatrix() const = 0;
    virtual const Matrix4& getViewMatrix() const = 0;
    virtual CameraRenderingParameters getCameraRenderingParameters() const = 0;
    virtual Matrix4 getAdjustedModelViewMatrix() const = 0;
};

class InstantTarget {
public:
    virtual ~InstantTarget() = default;
    virtual Matrix4 getMatrix() const = 0;
    virtual const Matrix4& getModelMatrix() const = 0;
    virtual const Matrix4& getViewMatrix() const = 0;
    virtual CameraRenderingParameters getCameraRenderingParameters() const = 0;
    virtual Matrix4 getAdjustedModelViewMatrix() const = 0;
};

class Plane {
public:
    virtual ~Plane() = default;
    virtual Matrix4 getMatrix() const = 0;
    virtual const Matrix4& getModelMatrix() const = 0;
    virtual const Matrix4& getViewMatrix() const = 0;
    virtual CameraRenderingParameters getCameraRenderingParameters() const = 0;
    virtual Matrix4 getAdjustedModelViewMatrix() const = 0;
    // Stays the same while the plane is tracked.
    virtual std::int64_t getUniqueId() const = 0;
    // 0 horizontal upward, 1 horizontal downward, 2 vertical, 3 any other.
    virtual int getPlaneType() const = 0;
    virtual float getConfidence() const = 0;
    // Minimum and maximum along the plane's own x and y axes.
    virtual const std::array<float, 2>& getExtentX() const = 0;
    virtual const std::array<float, 2>& getExtentY() const = 0;
    // In the plane's own coordinates, in order; empty unless the convex hull was asked for.
    virtual const std::vector<Point<float>>& getConvexHull() const = 0;
};

}  // namespace norvaso::sdk
