#include "vision/compute/camera/camera_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "sdk/foundation/camera_frame.h"

namespace ostrel {

namespace {

// The drawing frustum: near and far plane distances.
constexpr float kNear = 0.05f;
constexpr float kFar = 5000.0f;

template <typename Scalar>
void requireIntrinsics(const std::vector<Scalar>& params) {
    if (params.size() < 4) {
        throw std::invalid_argument(
            "camera parameter list needs fx, fy, cx and cy, got " + std::to_string(params.size()) +
            " values");
    }
}

}  // namespace

template <typename Scalar>
CameraModel_<Scalar>::CameraModel_() = default;

template <typename Scalar>
void CameraModel_<Scalar>::setupCameraWithParams(int width, int height,
                                                 const std::vector<Scalar>& params,
                                                 DistortionMode mode) {
    requireIntrinsics(params);
    cameraWidth = width;
    cameraHeight = height;
    distortionMode = mode;
    if (&params != &cameraParams) cameraParams = params;

    const Scalar fx = cameraParams[0];
    const Scalar fy = cameraParams[1];
    const Scalar cx = cameraParams[2];
    const Scalar cy = cameraParams[3];
    // From the principal point, not from half the width: an off-centre camera has an
    // asymmetric field of view.
    angle = Scalar(2) * std::atan(cx / fx) * Scalar(180) * Scalar(0.31830987f);
    projCenter = TooN::makeVector(cx, cy);
    focalLength = TooN::makeVector(fx, fy);
    setupDistortionModel();
    computeProjectionMatrix();
}

template <typename Scalar>
void CameraModel_<Scalar>::setupCameraFOV(int width, int height, Scalar fovDegrees) {
    cameraWidth = width;
    cameraHeight = height;
    angle = fovDegrees;
    distortionMode = DistortionMode::None;

    const Scalar halfWidth = Scalar(width) * Scalar(0.5);
    const Scalar fovRadians =
        static_cast<Scalar>(static_cast<double>(fovDegrees) * std::numbers::pi / 180.0);
    const Scalar f = halfWidth / std::tan(fovRadians * Scalar(0.5));
    cameraParams = {f, f, halfWidth, Scalar(height) * Scalar(0.5)};
    projCenter = TooN::makeVector(cameraParams[2], cameraParams[3]);
    focalLength = TooN::makeVector(f, f);
    model2D.setupCameraWithParams(cameraParams);
    keepInverseFocal();
    computeProjectionMatrix();
}

template <typename Scalar>
void CameraModel_<Scalar>::setupCameraFromModel(int width, int height, const CameraModel_& other) {
    requireIntrinsics(other.cameraParams);
    const Scalar scale = Scalar(width) / Scalar(other.cameraWidth);
    std::vector<Scalar> params = other.cameraParams;
    for (int i = 0; i < 4; ++i) params[i] *= scale;
    setupCameraWithParams(width, height, params, other.distortionMode);
}

template <typename Scalar>
void CameraModel_<Scalar>::setupCameraWithMetadata(
    int width, int height, const norvaso::sdk::ColorCameraFrameMetadata& metadata) {
    if (metadata.getHasDefaultIntrinsicsCalibration()) {
        setupCameraFOV(width, height, metadata.getHorizontalFieldOfView());
        return;
    }
    const norvaso::sdk::IntrinsicsCalibration& calibration = metadata.getIntrinsicsCalibration();
    const norvaso::sdk::Point<double> focal = calibration.getFocalLength();
    const norvaso::sdk::Point<double> center = calibration.getPrincipalPoint();
    std::vector<Scalar> params = {Scalar(focal.x), Scalar(focal.y), Scalar(center.x),
                                  Scalar(center.y)};
    for (double coefficient : calibration.getDistortion()) params.push_back(Scalar(coefficient));

    const int platformMode = static_cast<int>(calibration.getDistortionMode());
    const DistortionMode mode = platformMode >= 1 && platformMode <= 3
                                    ? static_cast<DistortionMode>(platformMode)
                                    : DistortionMode::None;

    const norvaso::sdk::Size<int> pixelSize = metadata.getPixelSize();
    if (width == pixelSize.width && height == pixelSize.height) {
        setupCameraWithParams(width, height, params, mode);
        return;
    }
    CameraModel_ atFrameSize;
    atFrameSize.setupCameraWithParams(pixelSize.width, pixelSize.height, params, mode);
    setupCameraFromModel(width, height, atFrameSize);
}

template <typename Scalar>
void CameraModel_<Scalar>::keepInverseFocal() {
    for (int axis = 0; axis < 2; ++axis) {
        inverseFocalOf_[axis] = focalLength[axis];
        inverseFocal_[axis] = 1.0 / static_cast<double>(focalLength[axis]);
    }
}

template <typename Scalar>
void CameraModel_<Scalar>::setupDistortionModel() {
    keepInverseFocal();
    switch (distortionMode) {
        case DistortionMode::Equidistant:
            modelEquidistant.setupCameraWithParams(cameraParams);
            break;
        case DistortionMode::RadialTangential:
            modelRadialTangential.setupCameraWithParams(cameraParams);
            break;
        case DistortionMode::Atan:
            modelAtan.setupCameraWithParams(cameraParams);
            break;
        default:
            model2D.setupCameraWithParams(cameraParams);
            break;
    }
}

template <typename Scalar>
void CameraModel_<Scalar>::computeProjectionMatrix() {
    const Scalar fx = focalLength[0];
    const Scalar fy = focalLength[1];
    const Scalar cx = projCenter[0];
    const Scalar cy = projCenter[1];
    const Scalar larger = Scalar(std::max(cameraWidth, cameraHeight));

    cameraMatrix = TooN::Identity;
    cameraMatrix[0][0] = fx / larger;
    cameraMatrix[1][1] = fy / larger;
    spaceConversionMatrix = TooN::Data(fx, Scalar(0), cx, Scalar(0), fy, cy, Scalar(0), Scalar(0),
                                       Scalar(1));

    // The frustum through the undistorted image corners; their flags do not matter here.
    const Scalar w = Scalar(cameraWidth);
    const Scalar h = Scalar(cameraHeight);
    const Vector2 corners[4] = {TooN::makeVector(Scalar(0), Scalar(0)),
                                TooN::makeVector(w, Scalar(0)), TooN::makeVector(w, h),
                                TooN::makeVector(Scalar(0), h)};
    Vector2 n;
    unprojectPt(corners[0], n);
    Scalar xmin = n[0], xmax = n[0], ymin = n[1], ymax = n[1];
    for (int i = 1; i < 4; ++i) {
        unprojectPt(corners[i], n);
        xmin = std::min(xmin, n[0]);
        xmax = std::max(xmax, n[0]);
        ymin = std::min(ymin, n[1]);
        ymax = std::max(ymax, n[1]);
    }
    const Scalar near(kNear);
    const Scalar far(kFar);
    const Scalar l = near * xmin;
    const Scalar r = near * xmax;
    const Scalar b = near * ymin;
    const Scalar t = near * ymax;

    projectionMatrix = TooN::Zeros;
    projectionMatrix[0][0] = Scalar(2) * near / (r - l);
    projectionMatrix[0][2] = (l + r) / (r - l);
    // b < t, so this is negative: image rows run down, clip-space y runs up.
    projectionMatrix[1][1] = Scalar(2) * near / (b - t);
    projectionMatrix[1][2] = (b + t) / (b - t);
    projectionMatrix[2][2] = (far + near) / (far - near);
    projectionMatrix[2][3] = Scalar(-2) * far * near / (far - near);
    projectionMatrix[3][2] = Scalar(1);

    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            oglProjectionMatrix[column * 4 + row] = projectionMatrix[row][column];
        }
    }
}

template <typename Scalar>
bool CameraModel_<Scalar>::projectPt(const Vector2& normalised, Vector2& pixel) const {
    Scalar xd, yd;
    distortPt(normalised[0], normalised[1], xd, yd);
    pixel[0] = projCenter[0] + focalLength[0] * xd;
    pixel[1] = projCenter[1] + focalLength[1] * yd;
    return true;
}

template class CameraModel_<float>;

}  // namespace ostrel
