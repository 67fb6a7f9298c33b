#include "sdk/plugins/image_target_geometry.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "sdk/plugins/image_target_internal.h"
#include "sdk/plugins/rendering_matrices.h"

namespace norvaso::universal_sdk {

namespace {

constexpr float kRadiansToDegrees = 180.0f / 3.1415927f;

bool hasSize(sdk::Size<int> size) {
    return size.width > 0 && size.height > 0;
}

// A target's longer side in millimetres when it is wider than high, else its height.
float longerSideMillimetres(sdk::Size<int> size, int physicalHeight) {
    const float ratio = static_cast<float>(size.width) / static_cast<float>(size.height);
    const float height = static_cast<float>(physicalHeight);
    return ratio <= 1.0f ? height : ratio * height;
}

// The same with the width-to-height quotient taken as an integer, as the per-frame distances
// have it: the height unless the target is at least twice as wide as high.
float sideByIntegerQuotient(sdk::Size<int> size, int physicalHeight) {
    const std::int64_t quotient =
        size.height == 0 ? 0 : static_cast<std::int64_t>(size.width) / size.height;
    const float height = static_cast<float>(physicalHeight);
    return quotient < 2 ? height : height * static_cast<float>(quotient);
}

void scaleTranslation(sdk::Matrix4& m, float factor) {
    m[12] *= factor;
    m[13] *= factor;
    m[14] *= factor;
}

}  // namespace

sdk::Matrix4 transformationBetweenTargets(const TargetPoseAndSize& a, const TargetPoseAndSize& b,
                                          bool upright) {
    const sdk::Matrix4& xMinus90 = fixedRotations().xMinus90;
    sdk::Matrix4 inverseA = upright ? a.modelView * xMinus90 : a.modelView;
    inverseA.invert();
    sdk::Matrix4 poseB = upright ? b.modelView * xMinus90 : b.modelView;
    if (a.physicalHeight >= 1 && b.physicalHeight >= 1 && hasSize(a.size) && hasSize(b.size)) {
        scaleTranslation(poseB, longerSideMillimetres(b.size, b.physicalHeight) /
                                    longerSideMillimetres(a.size, a.physicalHeight));
    }
    return inverseA * poseB;
}

sdk::Vector3 eulerAnglesDegrees(const sdk::Matrix4& m) {
    return {std::atan2(m[6], m[10]) * kRadiansToDegrees,
            std::atan2(-m[2], std::sqrt(m[6] * m[6] + m[10] * m[10])) * kRadiansToDegrees,
            std::atan2(m[1], m[0]) * kRadiansToDegrees};
}

float getViewSpaceDistanceBetweenTargets(const ImageTargetInternal& a,
                                         const ImageTargetInternal& b) {
    if (a.getName() == b.getName() && a.getUniqueId() == b.getUniqueId()) return 0.0f;
    return pairViewSpaceDistance(targetPairGeometry(a), targetPairGeometry(b));
}

TargetPairGeometry targetPairGeometry(const ImageTargetInternal& target) {
    TargetPairGeometry g;
    const sdk::Matrix4 viewModel = target.getViewMatrix() * target.getModelMatrix();
    g.viewModelTranslation = {viewModel[12], viewModel[13], viewModel[14]};
    g.adjusted = target.getAdjustedModelViewMatrix();
    g.inverseAdjusted = g.adjusted;
    g.inverseAdjusted.invert();
    g.physicalHeight = target.getPhysicalTargetHeight().getValue();
    const sdk::Size<int> size = target.getTargetSize();
    g.distanceSide = sideByIntegerQuotient(size, g.physicalHeight);
    if (g.physicalHeight >= 1 && hasSize(size)) g.longerSide = longerSideMillimetres(size, g.physicalHeight);
    return g;
}

float pairViewSpaceDistance(const TargetPairGeometry& a, const TargetPairGeometry& b) {
    std::array<float, 3> translationB = b.viewModelTranslation;
    // A height below 1 mm means none was given: a factor made of it would only mirror or
    // collapse b's translation.
    if (a.physicalHeight >= 1 && b.physicalHeight >= 1) {
        const float factor = b.distanceSide / a.distanceSide;
        for (float& value : translationB) value *= factor;
    }
    const float dx = a.viewModelTranslation[0] - translationB[0];
    const float dy = a.viewModelTranslation[1] - translationB[1];
    const float dz = a.viewModelTranslation[2] - translationB[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

sdk::Matrix4 pairTransformation(const TargetPairGeometry& a, const TargetPairGeometry& b) {
    if (a.longerSide == 0.0f || b.longerSide == 0.0f) return a.inverseAdjusted * b.adjusted;
    sdk::Matrix4 poseB = b.adjusted;
    scaleTranslation(poseB, b.longerSide / a.longerSide);
    return a.inverseAdjusted * poseB;
}

}  // namespace norvaso::universal_sdk
