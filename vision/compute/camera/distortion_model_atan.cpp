#include "vision/compute/camera/distortion_model_atan.h"

namespace ostrel {

template <typename Scalar>
void DistortionModelATAN<Scalar>::setupCameraWithParams(const std::vector<Scalar>& params) {
    setIntrinsics(params);
    omega = params.size() >= 5 ? params[4] : Scalar(0);
    twoTanOmega_ = omega;
    twoTan_ = Scalar(2) * std::tan(omega / Scalar(2));
    const Scalar cx = params[2] / params[0];
    const Scalar cy = params[3] / params[1];
    const Scalar cornerRadius = std::sqrt(cx * cx + cy * cy);
    radiusLimit = omega != Scalar(0)
                      ? std::tan(omega * cornerRadius) / (Scalar(2) * std::tan(omega / Scalar(2)))
                      : cornerRadius;
}

template class DistortionModelATAN<float>;

}  // namespace ostrel
