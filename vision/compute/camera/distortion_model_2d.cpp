#include "vision/compute/camera/distortion_model_2d.h"

namespace ostrel {

template <typename Scalar>
void DistortionModel2D<Scalar>::setupCameraWithParams(const std::vector<Scalar>& params) {
    setIntrinsics(params);
    const Scalar cx = params[2] / params[0];
    const Scalar cy = params[3] / params[1];
    radiusLimit = Scalar(1.5) * (cx * cx + cy * cy);
}

template class DistortionModel2D<float>;

}  // namespace ostrel
