#pragma once

// The template term's photometric residuals written for Ceres, as the oracle of the template
// optimisers' minima and the peer of their benchmark: the points the term accepted with its gain
// and offset, the frame sampled bicubically, the pose as angle-axis and translation.

#include <ceres/ceres.h>
#include <ceres/cubic_interpolation.h>

#include <vector>

#include "vision/base/image.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/objecttracking/tracking/joint_pose_ceres_testing.h"
#include "vision/objecttracking/tracking/template_generic.h"

namespace ostrel::testing {

using PhotometricInterpolator = ceres::BiCubicInterpolator<ceres::Grid2D<double, 1>>;

// pixValue - gain I(projection) - offset.
struct PhotometricResidual {
    double world[3], value, gain, offset;
    Pinhole k;
    const PhotometricInterpolator* image;
    template <typename T>
    bool operator()(const T* pose, T* r) const {
        T u[2];
        projectWithPose(pose, world, k, u);
        T intensity;
        image->Evaluate(u[1], u[0], &intensity);
        r[0] = T(value) - T(gain) * intensity - T(offset);
        return true;
    }
};

// A frame's grey values and their bicubic interpolation; not copyable (the interpolator holds
// the grid, the grid the values).
class PhotometricFrame {
public:
    explicit PhotometricFrame(const Image<unsigned char>& image)
        : pixels_(values(image)),
          grid_(pixels_.data(), 0, image.height, 0, image.width),
          interpolator_(grid_) {}
    PhotometricFrame(const PhotometricFrame&) = delete;
    PhotometricFrame& operator=(const PhotometricFrame&) = delete;
    const PhotometricInterpolator& interpolator() const { return interpolator_; }

private:
    static std::vector<double> values(const Image<unsigned char>& image) {
        std::vector<double> pixels(static_cast<std::size_t>(image.width) * image.height);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) pixels[static_cast<std::size_t>(y) * image.width + x] = *image.ptr(x, y);
        return pixels;
    }
    std::vector<double> pixels_;
    ceres::Grid2D<double, 1> grid_;
    PhotometricInterpolator interpolator_;
};

// One residual block on `pose` per point the term accepted, with its current coefficients.
inline void addPhotometricResiduals(ceres::Problem& problem, const TemplateGeneric& term,
                                    const CameraModel_<float>& camera, const PhotometricFrame& frame, double* pose) {
    const Pinhole k{camera.focalLength[0], camera.focalLength[1], camera.projCenter[0], camera.projCenter[1]};
    for (const TextureTrackingPoint* point : term.acceptedPoints()) {
        auto* residual = new PhotometricResidual{{point->worldPos[0], point->worldPos[1], point->worldPos[2]},
                                                 static_cast<double>(point->pixValue),
                                                 term.coefficients().gain,
                                                 term.coefficients().offset,
                                                 k,
                                                 &frame.interpolator()};
        problem.AddResidualBlock(new ceres::AutoDiffCostFunction<PhotometricResidual, 1, 6>(residual), nullptr, pose);
    }
}

}  // namespace ostrel::testing
