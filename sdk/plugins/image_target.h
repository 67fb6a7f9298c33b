#pragma once

// An image target as the scene layer sees it: one recognized instance of an image of a target
// collection, as its image tracker reports it (recognized, tracked, lost) on the render thread.
// The tracker owns the object; a target reported lost stays valid until the tracker's next
// frame. Not thread-safe: use it from the thread of the tracker's reports.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "sdk/foundation/matrix4.h"
#include "sdk/foundation/value_types.h"
#include "sdk/foundation/vector3.h"
#include "sdk/runtime/tracking_declarations.h"
#include "sdk/runtime/tracking_types.h"

namespace norvaso::sdk {

class ImageTarget {
public:
    // Called by the tracker with the changed value, this target and the other target when a
    // value between two tracked targets changes by more than the tracker's threshold.
    using DistanceChangedHandler = std::function<void(int, ImageTarget&, ImageTarget&)>;
    using RotationChangedHandler =
        std::function<void(std::array<float, 3>, ImageTarget&, ImageTarget&)>;
    using TranslationChangedHandler =
        std::function<void(std::array<float, 3>, ImageTarget&, ImageTarget&)>;

    virtual ~ImageTarget() = default;

    // The target's name in its collection.
    virtual const std::string& getName() const = 0;
    // The tracker that reports the target.
    virtual const ImageTracker& getTracker() const = 0;
    // Tells apart instances of targets with the same name tracked at the same time.
    virtual std::int64_t getUniqueId() const = 0;
    virtual float getDepthFactor() const = 0;
    // The target image's width and height in pixels.
    virtual Size<int> getTargetSize() const = 0;
    // The image's sides relative to its longer side: the longer side is 1.
    virtual Scale2D<float> getTargetScale() const = 0;
    // The real height of the image; 0 or less when none was given.
    virtual Unit<int>::Millimeter getPhysicalTargetHeight() const = 0;
    // From the camera, in whole millimetres; -1 without a physical height.
    virtual Unit<int>::Millimeter getDistanceToTarget() const = 0;
    // Between the origins of the two targets, in whole millimetres scaled by this target's
    // physical height; -1 for this same target or when either target has no physical height.
    virtual int getDistanceTo(const ImageTarget& other) const = 0;
    virtual void setDistanceToTargetChangedHandler(DistanceChangedHandler handler) = 0;
    // This target's Euler angles about X, Y and Z minus the other's, in degrees, each taken
    // from the adjusted model-view matrix; (0, 0, 0) for this same target. `upright` first
    // turns both matrices by -90 degrees about X.
    virtual Vector3 getRotationTo(const ImageTarget& other, bool upright) const = 0;
    virtual void setRotationToTargetChangedHandler(RotationChangedHandler handler) = 0;
    // The other target's position in this target's coordinates; (0, 0, 0) for this same
    // target. With both physical heights known it is brought to this target's scale.
    virtual Vector3 getTranslationTo(const ImageTarget& other, bool upright) const = 0;
    virtual void setTranslationToTargetChangedHandler(TranslationChangedHandler handler) = 0;
    // The target's bounding rectangle in camera-frame pixels.
    virtual Rectangle<int> getTargetAreaInCameraFrame() const = 0;
    // That rectangle's corners carried from a frame of `cameraFrameSize` to a screen of
    // `screenSize` turned by `angle` degrees; the matrix is not used.
    virtual Rectangle<int> getTargetAreaInScreenSpace(Size<int> cameraFrameSize,
                                                      Size<int> screenSize, const Matrix4& matrix,
                                                      float angle) const = 0;
    // The adjusted model-view matrix turned upright (times rotateX(-90)): what content on the
    // target is drawn with.
    virtual Matrix4 getMatrix() const = 0;
    virtual const Matrix4& getModelMatrix() const = 0;
    virtual const Matrix4& getViewMatrix() const = 0;
    virtual CameraRenderingParameters getCameraRenderingParameters() const = 0;
    // rotateZ(-camera-to-surface angle) * (Y mirrored for the front camera) * view * model.
    virtual Matrix4 getAdjustedModelViewMatrix() const = 0;
    // 0 flat, 1 cylinder.
    virtual int getImageTargetType() const = 0;
    virtual Unit<int>::Millimeter getCircumferenceBase() const = 0;
    virtual Unit<int>::Millimeter getCircumferenceTop() const = 0;
};

}  // namespace norvaso::sdk
