#include "vision/imagetracking/patch/pose_homography.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vision/slam/stereo_initializer.h"

namespace ostrel {

namespace {

constexpr float kSinPi = 8.742278e-8f;

// A coordinate as int, truncated toward zero; far-away (or not-a-number) projections kept in range.
int truncated(float v) {
    if (std::isnan(v)) return 0;
    constexpr float kLimit = 1.0e9f;
    return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}

TooN::SE3<float> makeFlatTransform() {
    TooN::Matrix<3, 3, float> R = TooN::Data(1.0f, 0.0f, 0.0f, 0.0f, -1.0f, kSinPi, 0.0f, -kSinPi, -1.0f);
    return TooN::SE3<float>(TooN::SO3<float>(R), TooN::makeVector(0.0f, 0.0f, 1.0f));
}

TooN::SE3<float> makeFlatTransformInverse() {
    TooN::Matrix<3, 3, float> R = TooN::Data(1.0f, 0.0f, 0.0f, 0.0f, -1.0f, -kSinPi, 0.0f, kSinPi, -1.0f);
    const TooN::SO3<float> rotation(R);
    return TooN::SE3<float>(rotation, rotation * TooN::makeVector(0.0f, 0.0f, -1.0f));
}

}  // namespace

TooN::Matrix<3, 3, float> targetToFrameHomography(const CameraModel_<float>& camera, const TooN::SE3<float>& pose,
                                                  int width, int height) {
    TooN::Matrix<3, 3, float> normalised, H;
    StereoInitializer::calculateHomographyFromSE3(pose, normalised);
    StereoInitializer::deNormalizeHomography(camera, width, height, normalised, H);
    return H;
}

norvaso::sdk::Rectangle<int> calculateBoundingBox(const CameraModel_<float>& camera, const TooN::SE3<float>& pose,
                                                  int width, int height) {
    const TooN::Matrix<3, 3, float> H = targetToFrameHomography(camera, pose, width, height);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float corners[4][2] = {{0.0f, 0.0f}, {w, 0.0f}, {w, h}, {0.0f, h}};
    int minX = std::numeric_limits<int>::max(), minY = minX;
    int maxX = std::numeric_limits<int>::min(), maxY = maxX;
    for (const auto& c : corners) {
        const TooN::Vector<3, float> q = H * TooN::makeVector(c[0], c[1], 1.0f);
        const int x = truncated(q[0] / q[2]), y = truncated(q[1] / q[2]);
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

const TooN::SE3<float>& flatTargetTransform() {
    static const TooN::SE3<float> transform = makeFlatTransform();
    return transform;
}

const TooN::SE3<float>& flatTargetTransformInverse() {
    static const TooN::SE3<float> transform = makeFlatTransformInverse();
    return transform;
}

}  // namespace ostrel
