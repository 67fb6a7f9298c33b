#pragma once

// The entries of the tracking state records: one per target, instant target or plane that the
// vision engine reported in a step, in the SDK's own conventions. The tracking modules build
// them from the engine's ostrel::TargetState and ostrel::Plane; the trackers build their target
// objects from them.
//
// This is where poses change convention. The engine's target pose M takes target coordinates
// (an image target in its own x-y plane, y up) to camera coordinates with x right, y down and
// z forward; the SDK's camera looks down -z with y up, and a target lies in its x-z plane with
// y as its normal (content drawn with the upright matrix, rendering_matrices.h, stands on the
// target's x-y plane again). The conversion (`CommonProperties(const ostrel::TargetState&)`):
// - the engine's view W counts as the identity when every element is within 1e-4 (inclusive)
//   of the identity's; then model = Rx(180) * M * Rx(90) and view = W, kept as it came;
// - otherwise (an external pose, e.g. from the platform's own tracking) view =
//   (Rx(-90) * Rz(-90) * W^-1 * Rx(180))^-1 and model = Ry(-90) * Rx(-90) * M * Rx(90).
// Matrix4 conventions and the fixed rotations: sdk/plugins/rendering_matrices.h. Inverses are
// Matrix4::invert (a singular matrix becomes the identity).
//
// All entries are plain values with no locking of their own; nothing here keeps a reference
// to the engine's records.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/foundation/matrix4.h"
#include "sdk/foundation/value_types.h"

namespace ostrel {
struct Plane;
struct TargetState;
}  // namespace ostrel

namespace norvaso::universal_sdk {

// The two matrices of a located thing: model (the thing's pose) and view (the camera's).
struct CommonProperties {
    CommonProperties() = default;
    // Stores both unchanged: the poses are already in the SDK's convention.
    CommonProperties(const sdk::Matrix4& model, const sdk::Matrix4& view)
        : modelMatrix(model), viewMatrix(view) {}
    // The pose conversion from the engine's target pose and view (header comment).
    explicit CommonProperties(const ostrel::TargetState& state);

    sdk::Matrix4 modelMatrix;
    sdk::Matrix4 viewMatrix;
};

// What names a target of a collection and how extended tracking sees it.
struct TargetProperties {
    TargetProperties() = default;
    // The dataset id as given; name, depth factor, extended flag and quality from the state.
    TargetProperties(std::int64_t datasetId, const ostrel::TargetState& state);

    std::int64_t datasetId = -1;  // the engine dataset the entry belongs to
    std::string targetName;
    float depthFactor = 1.0f;
    bool extended = false;  // tracked with extended tracking
    std::int32_t extendedTrackingQuality = -1;
};

struct ImageTargetState : CommonProperties, TargetProperties {
    // Poses converted; the circumferences are the engine's ratios times the target width,
    // truncated toward zero (saturating; a ratio that is not a number gives 0); an image target
    // type other than 0 or 1 reads as 0.
    ImageTargetState(std::int64_t datasetId, const ostrel::TargetState& state,
                     sdk::Rectangle<int> areaInCameraFrame);

    std::int32_t uniqueId = 0;  // the target's index in its dataset
    sdk::Size<int> targetSize;
    // The real height; 0 or less means none was given.
    sdk::Unit<int>::Millimeter physicalTargetHeight;
    sdk::Rectangle<int> targetAreaInCameraFrame;  // camera-frame pixels
    std::int32_t imageTargetType = 0;             // 0 flat, 1 cylinder
    sdk::Unit<int>::Millimeter circumferenceBase;
    sdk::Unit<int>::Millimeter circumferenceTop;
};

struct ObjectTargetState : CommonProperties, TargetProperties {
    ObjectTargetState(std::int64_t datasetId, const ostrel::TargetState& state);

    std::int64_t uniqueId = 0;
    // Set while the engine tracks the object; the trackers report only entries with it set.
    bool tracking = false;
    // Minimum corner x, y, z, then maximum corner x, y, z.
    std::array<float, 6> objectBounds{};
};

struct InstantTargetState : CommonProperties {
    explicit InstantTargetState(const ostrel::TargetState& state);
    // Poses that are already in the SDK's convention (the platform's tracking, the instant
    // plane): stored unchanged.
    InstantTargetState(const sdk::Matrix4& model, const sdk::Matrix4& view, bool tracked)
        : CommonProperties(model, view), tracking(tracked) {}

    // Set while the instant target is tracked; planes are reported only then.
    bool tracking = false;
};

// A detected plane, placed on the instant target it was found with.
struct PlaneState : CommonProperties {
    // model = target's model * Rx(-90) * P * Rx(90), P the plane's pose [R t; 0 1]; view = the
    // target's view. The engine's plane classes 1, 2, 4 and 8 become plane types 0 to 3 (any
    // other value 0), its Y extent (a, b) becomes (-b, -a) and each hull point (x, y) becomes
    // (x, -y): the plane's own y axis turns with the convention.
    PlaneState(const ostrel::Plane& plane, const InstantTargetState& target);

    std::int32_t uniqueId = 0;
    std::int32_t planeType = 0;  // 0 horizontal upward, 1 horizontal downward, 2 vertical, 3 other
    float confidence = 0.0f;
    std::array<float, 2> extentX{};             // minimum, maximum
    std::array<float, 2> extentY{};             // minimum, maximum
    std::vector<sdk::Point<float>> convexHull;  // in the plane's own coordinates, in order
};

}  // namespace norvaso::universal_sdk
