#pragma once

#include <TooN/TooN.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/serializable.h"
#include "vision/compute/camera/distortion_model.h"
#include "vision/compute/camera/distortion_model_2d.h"
#include "vision/compute/camera/distortion_model_atan.h"
#include "vision/compute/camera/distortion_model_equidistant.h"
#include "vision/compute/camera/distortion_model_radial_tangential.h"

namespace norvaso::sdk {
class ColorCameraFrameMetadata;
}

namespace ostrel {

// The vision engine's camera: a pinhole model with one of four lens models. It maps between
// pixels and normalised image coordinates (the image plane at depth 1, x to the right, y down),
// removes and applies the lens distortion, and builds the intrinsic matrices and the projection
// matrix that draws over the camera picture (looking along +z, image y down, near 0.05, far
// 5000).
//
// All four lens models are members at all times; a setup sets up only the one that
// distortionMode selects, and only that one is consulted afterwards.
//
// A model is a plain value: its const operations may run on several threads at once, setup
// and loading need exclusive access. Setup needs a parameter list of at least fx, fy, cx, cy; a
// shorter one is misuse and throws std::invalid_argument with the model unchanged. Nothing checks
// for a zero focal length or image size: a model must be set up before use.
//
// The stored form holds ten members: the image size, the field of view, the intrinsics, the four
// matrices and the lens mode, but no lens coefficients. Loading rebuilds the parameter list from
// the stored intrinsics and sets the lens model of the stored mode up from it, so a loaded lens
// bends nothing (radial-tangential, field of view) or only by atan(r) (equidistant). The matrices
// are taken as stored.
template <typename Scalar>
class CameraModel_ : public Serializable {
public:
    using Vector2 = TooN::Vector<2, Scalar>;
    using Matrix2 = TooN::Matrix<2, 2, Scalar>;

    CameraModel_();

    // params: fx, fy, cx, cy, then the coefficients of the lens model of the mode. The mode is
    // stored as given; a value outside 1..3 behaves like DistortionMode::None.
    void setupCameraWithParams(int width, int height, const std::vector<Scalar>& params,
                               DistortionMode mode);
    // Undistorted camera from the horizontal field of view, principal point in the centre.
    void setupCameraFOV(int width, int height, Scalar fovDegrees);
    // The other model rescaled to a new image size. Both axes scale by the width ratio.
    void setupCameraFromModel(int width, int height, const CameraModel_& other);
    // From a camera frame's metadata: the field of view when the platform gave no calibration,
    // else its intrinsics and lens coefficients, rescaled when the size differs.
    void setupCameraWithMetadata(int width, int height,
                                 const norvaso::sdk::ColorCameraFrameMetadata& metadata);
    // Rebuilds cameraMatrix, spaceConversionMatrix, projectionMatrix and oglProjectionMatrix.
    void computeProjectionMatrix();

    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    // Reads and removes the stored keys present in the map; a missing key keeps its member, a
    // number stored with another type reads as 0.
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override;
    // Adapters for streamed reading of the stored members; null for any other name.
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    // After streamed reading: the same rebuild of the lens as fromCompositeData.
    void onLoaded() override;

    // Normalised undistorted point to pixels, through the lens. Always true.
    bool projectPt(const Vector2& normalised, Vector2& pixel) const;
    // Pixels to the normalised undistorted point; false when the lens cannot be inverted there
    // (the estimate is written all the same). The reciprocal of each focal length is taken in
    // double and the product rounded once. Inline, so that loops over many points keep the
    // mapping in registers.
    bool unprojectPt(const Vector2& pixel, Vector2& normalised) const {
        const Scalar x =
            static_cast<Scalar>(static_cast<double>(pixel[0] - projCenter[0]) * inverseFocal(0));
        const Scalar y =
            static_cast<Scalar>(static_cast<double>(pixel[1] - projCenter[1]) * inverseFocal(1));
        Scalar ux, uy;
        const bool ok = undistortPt(x, y, ux, uy);
        normalised[0] = ux;
        normalised[1] = uy;
        return ok;
    }

    // The same as unprojectPt on separate scalars, dividing by the focal lengths in T.
    template <typename T>
    bool unproject(T u, T v, T& x, T& y) const {
        const T nx = (u - T(projCenter[0])) / T(focalLength[0]);
        const T ny = (v - T(projCenter[1])) / T(focalLength[1]);
        return undistortPt(nx, ny, x, y);
    }

    // A camera-frame point to pixels: divided by its depth, bent by the lens, then scaled and
    // shifted by the intrinsics. Written on T so that dual numbers carry derivatives through it.
    template <typename T>
    void project(const T& x, const T& y, const T& z, T& u, T& v) const {
        T xd, yd;
        distortPt(T(x / z), T(y / z), xd, yd);
        u = T(projCenter[0]) + T(focalLength[0]) * xd;
        v = T(projCenter[1]) + T(focalLength[1]) * yd;
    }

    // Normalised undistorted to normalised distorted coordinates, by mode.
    template <typename T>
    void distortPt(const T& x, const T& y, T& xd, T& yd) const {
        switch (distortionMode) {
            case DistortionMode::Equidistant:
                modelEquidistant.distort(x, y, xd, yd);
                return;
            case DistortionMode::RadialTangential:
                modelRadialTangential.distort(x, y, xd, yd);
                return;
            case DistortionMode::Atan:
                modelAtan.distort(x, y, xd, yd);
                return;
            default:
                model2D.distort(x, y, xd, yd);
                return;
        }
    }

    // The inverse of distortPt; false when the lens model cannot be inverted at that point.
    template <typename T>
    bool undistortPt(T xd, T yd, T& x, T& y) const {
        switch (distortionMode) {
            case DistortionMode::Equidistant:
                return modelEquidistant.undistort(xd, yd, x, y);
            case DistortionMode::RadialTangential:
                return modelRadialTangential.undistort(xd, yd, x, y);
            case DistortionMode::Atan:
                return modelAtan.undistort(xd, yd, x, y);
            default:
                return model2D.undistort(xd, yd, x, y);
        }
    }

    // The lens model that distortionMode selects (model2D for None and unknown modes).
    const DistortionModel& selectedDistortionModel() const {
        switch (distortionMode) {
            case DistortionMode::Equidistant: return modelEquidistant;
            case DistortionMode::RadialTangential: return modelRadialTangential;
            case DistortionMode::Atan: return modelAtan;
            default: return model2D;
        }
    }

    // Derivative of the distorted with respect to the undistorted normalised point, evaluated in
    // the precision of T. Pixel derivatives are its rows scaled by fx and fy.
    template <typename T>
    Matrix2 getCameraJacobians(T x, T y) const {
        TooN::Matrix<2, 2, T> J;
        switch (distortionMode) {
            case DistortionMode::Equidistant:
                J = modelEquidistant.getCameraJacobians(x, y);
                break;
            case DistortionMode::RadialTangential:
                J = modelRadialTangential.getCameraJacobians(x, y);
                break;
            case DistortionMode::Atan:
                J = modelAtan.getCameraJacobians(x, y);
                break;
            default:
                J = model2D.getCameraJacobians(x, y);
                break;
        }
        return TooN::Data(Scalar(J[0][0]), Scalar(J[0][1]), Scalar(J[1][0]), Scalar(J[1][1]));
    }

    std::int32_t cameraWidth = 0;
    std::int32_t cameraHeight = 0;
    Scalar angle = 0;  // horizontal field of view in degrees
    TooN::Matrix<4, 4, Scalar> projectionMatrix = TooN::Zeros;
    Vector2 projCenter = TooN::Zeros;   // (cx, cy) in pixels
    Vector2 focalLength = TooN::Zeros;  // (fx, fy) in pixels
    // diag(fx / m, fy / m, 1) with m the larger of width and height.
    TooN::Matrix<3, 3, Scalar> cameraMatrix = TooN::Zeros;
    // The intrinsic matrix K = [[fx, 0, cx], [0, fy, cy], [0, 0, 1]].
    TooN::Matrix<3, 3, Scalar> spaceConversionMatrix = TooN::Identity;
    // projectionMatrix column by column, for the graphics side.
    std::array<Scalar, 16> oglProjectionMatrix{};
    DistortionMode distortionMode = DistortionMode::None;
    // The parameter list of the last setup (fx, fy, cx, cy, then the lens coefficients).
    std::vector<Scalar> cameraParams;
    DistortionModel2D<Scalar> model2D;
    DistortionModelEquidistant<Scalar> modelEquidistant;
    DistortionModelRadialTangential<Scalar> modelRadialTangential;
    DistortionModelATAN<Scalar> modelAtan;

private:
    // 1 / focalLength[axis] in double: the value kept by the last setup or load, or, for a
    // focal length changed since without one, computed afresh.
    double inverseFocal(int axis) const {
        return focalLength[axis] == inverseFocalOf_[axis]
                   ? inverseFocal_[axis]
                   : 1.0 / static_cast<double>(focalLength[axis]);
    }
    // Keeps the reciprocals of the current focal lengths for unprojectPt.
    void keepInverseFocal();
    // Sets up the lens model that distortionMode selects from cameraParams.
    void setupDistortionModel();
    // cameraParams from the stored intrinsics, then the lens model of the stored mode.
    void rebuildLensFromStoredIntrinsics();

    Vector2 inverseFocalOf_ = TooN::Zeros;
    double inverseFocal_[2] = {0.0, 0.0};
};

extern template class CameraModel_<float>;

}  // namespace ostrel
