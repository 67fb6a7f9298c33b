#pragma once

// The bases of everything a tracker reports:
// - TargetLocation: the model and view matrices of a located thing;
// - RecognizedLocation: a located thing without a name (instant targets, initialization
//   poses, planes), with a state flag;
// - RecognizedTarget: a named target of a collection (image and object targets);
// - ExtendableTarget: the extended-tracking quality bookkeeping of image and object targets.
// A concrete target derives from its public interface first, then from RecognizedTarget and
// ExtendableTarget, or from RecognizedLocation.
//
// The fields are public because the trackers read and compare them directly (the extended-
// tracking qualities in particular). Objects live in their tracker's KnownTargetCoordinator and
// are used on the render thread only; nothing here locks.

#include <cstdint>
#include <memory>
#include <string>

#include "sdk/foundation/matrix4.h"
#include "sdk/plugins/tracking_state_entries.h"
#include "sdk/runtime/display_types.h"

namespace norvaso::universal_sdk {

class CalibrationManagerInternal;

class TargetLocation {
public:
    // Both matrices the identity.
    TargetLocation() = default;
    explicit TargetLocation(const CommonProperties& properties)
        : modelMatrix(properties.modelMatrix), viewMatrix(properties.viewMatrix) {}
    TargetLocation(const TargetLocation&) = default;
    TargetLocation& operator=(const TargetLocation&) = default;
    virtual ~TargetLocation() = default;

    // How the pose is prepared for an ordinary screen, for see-through glasses showing one
    // picture per eye, and for glasses rendering each eye in three dimensions.
    virtual void convertForDefaultRenderingFlow() = 0;
    virtual void convertFor2dRenderingFlow(CalibrationManagerInternal& calibration) = 0;
    virtual void convertFor3dRenderingFlow(CalibrationManagerInternal& calibration,
                                           EyePosition eye) = 0;

    sdk::Matrix4 modelMatrix;
    sdk::Matrix4 viewMatrix;
};

class RecognizedLocation : public TargetLocation {
public:
    // Identity matrices, flag clear.
    RecognizedLocation() = default;
    // Matrices and flag from the instant target entry.
    explicit RecognizedLocation(const InstantTargetState& state)
        : TargetLocation(state), stateFlag(state.tracking) {}
    // Matrices from the plane entry; a reported plane is always tracked.
    explicit RecognizedLocation(const PlaneState& state) : TargetLocation(state), stateFlag(true) {}
    RecognizedLocation(const RecognizedLocation&) = default;
    RecognizedLocation& operator=(const RecognizedLocation&) = default;

    // The poses need no preparation: the three conversions do nothing.
    void convertForDefaultRenderingFlow() override {}
    void convertFor2dRenderingFlow(CalibrationManagerInternal&) override {}
    void convertFor3dRenderingFlow(CalibrationManagerInternal&, EyePosition) override {}

    // A copy of the whole object, owned by the caller.
    virtual std::unique_ptr<RecognizedLocation> clone() const {
        return std::make_unique<RecognizedLocation>(*this);
    }

    bool stateFlag = false;
};

class RecognizedTarget : public TargetLocation {
public:
    // Identity matrices, empty name, depth factor -1.
    RecognizedTarget() = default;
    // Matrices from the common properties; name and depth factor from the target properties.
    RecognizedTarget(const CommonProperties& common, const TargetProperties& target)
        : TargetLocation(common), name(target.targetName), depthFactor(target.depthFactor) {}
    RecognizedTarget(const RecognizedTarget&) = default;
    RecognizedTarget& operator=(const RecognizedTarget&) = default;

    void convertForDefaultRenderingFlow() override {}
    void convertFor2dRenderingFlow(CalibrationManagerInternal&) override {}
    void convertFor3dRenderingFlow(CalibrationManagerInternal&, EyePosition) override {}

    // Whether two observations are the same target: here, equal names. Image and object
    // targets compare their own identities instead.
    virtual bool operator==(const RecognizedTarget& other) const { return name == other.name; }
    // Image targets work out their distance to the camera; nothing to do here.
    virtual void calculateDistanceToTarget() {}
    // A copy of the whole object, owned by the caller.
    virtual std::unique_ptr<RecognizedTarget> clone() const {
        return std::make_unique<RecognizedTarget>(*this);
    }

    std::string name;  // the target's name in its collection
    float depthFactor = -1.0f;
};

class ExtendableTarget {
public:
    ExtendableTarget() = default;
    // The two extended-tracking values of the target properties; nothing reported yet.
    explicit ExtendableTarget(const TargetProperties& target)
        : extendedTrackingEnabled(target.extended ? 1 : 0),
          extendedTrackingQuality(target.extendedTrackingQuality) {}
    ExtendableTarget(const ExtendableTarget&) = default;
    ExtendableTarget& operator=(const ExtendableTarget&) = default;
    virtual ~ExtendableTarget() = default;

    // Non-zero when the target is tracked with extended tracking: only then do the trackers
    // report changes of its quality.
    std::int32_t extendedTrackingEnabled = 0;
    std::int32_t extendedTrackingQuality = 0;
    // The quality last reported; -2 until a tracker has taken one over (updateTrackingData).
    std::int32_t previousExtendedTrackingQuality = -2;
};

}  // namespace norvaso::universal_sdk
