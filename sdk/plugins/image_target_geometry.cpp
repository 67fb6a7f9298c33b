#include "sdk/plugins/image_target_geometry.h"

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

float distanceBetweenTranslations(const sdk::Matrix4& a, const sdk::Matrix4& b) {
    const float dx = a[12] - b[12], dy = a[13] - b[13], dz = a[14] - b[14];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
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
    const sdk::Matrix4 poseA = a.getViewMatrix() * a.getModelMatrix();
    sdk::Matrix4 poseB = b.getViewMatrix() * b.getModelMatrix();
    const int heightA = a.getPhysicalTargetHeight().getValue();
    const int heightB = b.getPhysicalTargetHeight().getValue();
    // A height below 1 mm means none was given: a factor made of it would only mirror or
    // collapse b's translation.
    if (heightA >= 1 && heightB >= 1) {
        scaleTranslation(poseB, sideByIntegerQuotient(b.getTargetSize(), heightB) /
                                    sideByIntegerQuotient(a.getTargetSize(), heightA));
    }
    return distanceBetweenTranslations(poseA, poseB);
}

}  // namespace norvaso::universal_sdk
