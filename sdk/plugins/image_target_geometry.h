#pragma once

// Geometry between two image targets: the pose of one in the other's coordinates, Euler angles
// and the view-space distance the image tracker reports changes of. Pure functions; safe on
// any thread.
//
// Targets of different physical heights are tracked each in units of its own size, so a
// pose of b taken in a's coordinates is brought to a's scale with the ratio of their longer
// sides in millimetres, when both heights (and both sizes) are known.

#include <array>

#include "sdk/foundation/matrix4.h"
#include "sdk/foundation/value_types.h"
#include "sdk/foundation/vector3.h"

namespace norvaso::universal_sdk {

class ImageTargetInternal;

// What the transformation between targets needs of one target.
struct TargetPoseAndSize {
    sdk::Matrix4 modelView;
    sdk::Size<int> size;     // pixels; a side of 0 or less: no size
    int physicalHeight = 0;  // millimetres; below 1: not given
};

// b's pose in a's target coordinates: A^-1 * B, with A and B the two model-view matrices (each
// times rotateX(-90) when `upright`). When both heights are at least 1 mm and both sizes are
// known, B's translation is first multiplied by s(b) / s(a), s being a target's longer side in
// millimetres (its height, or width / height times its height when it is wider than high).
sdk::Matrix4 transformationBetweenTargets(const TargetPoseAndSize& a, const TargetPoseAndSize& b,
                                          bool upright);

// The same for two targets, taken with their adjusted model-view matrices: A and B are any
// types with getAdjustedModelViewMatrix(), getTargetSize() and getPhysicalTargetHeight().
template <typename A, typename B>
sdk::Matrix4 getTransformationBetweenTargets(const A& a, const B& b, bool upright) {
    return transformationBetweenTargets(
        {a.getAdjustedModelViewMatrix(), a.getTargetSize(), a.getPhysicalTargetHeight().getValue()},
        {b.getAdjustedModelViewMatrix(), b.getTargetSize(), b.getPhysicalTargetHeight().getValue()},
        upright);
}

// The Euler angles (x, y, z) in degrees of m's rotation R = Rz(z) * Ry(y) * Rx(x), with m
// column-major: (atan2(m[6], m[10]), atan2(-m[2], sqrt(m[6]^2 + m[10]^2)), atan2(m[1], m[0])).
sdk::Vector3 eulerAnglesDegrees(const sdk::Matrix4& m);

// The distance between the origins of the two targets in a's units, from their view * model
// matrices (not the adjusted ones); 0 for two instances with equal names and unique ids. When
// both physical heights are at least 1 mm, b's translation is first brought to a's scale by the
// ratio of the sides s = height * (width / height), the quotient an integer, when that quotient
// is 2 or more, and s = height otherwise.
float getViewSpaceDistanceBetweenTargets(const ImageTargetInternal& a,
                                         const ImageTargetInternal& b);

// What the pair rules of one frame need of one target, made once per target and frame: a frame
// of n targets then costs n products and inverses, not one per pair. The functions below give
// the same results, float for float, as getViewSpaceDistanceBetweenTargets and
// transformationBetweenTargets (not upright) on the targets it was made of.
struct TargetPairGeometry {
    std::array<float, 3> viewModelTranslation{};  // of view * model: distances
    sdk::Matrix4 adjusted;                         // the adjusted model-view matrix
    sdk::Matrix4 inverseAdjusted;                  // its inverse
    float distanceSide = 0.0f;  // the side distances scale by (see getViewSpaceDistanceBetweenTargets)
    float longerSide = 0.0f;    // millimetres; 0 when the target has no size or height
    int physicalHeight = 0;
};
TargetPairGeometry targetPairGeometry(const ImageTargetInternal& target);
// a's view-space distance to b; the caller answers 0 for two views of one instance.
float pairViewSpaceDistance(const TargetPairGeometry& a, const TargetPairGeometry& b);
// b's pose in a's target coordinates, not upright.
sdk::Matrix4 pairTransformation(const TargetPairGeometry& a, const TargetPairGeometry& b);

}  // namespace norvaso::universal_sdk
