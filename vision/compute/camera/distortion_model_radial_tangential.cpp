#include "vision/compute/camera/distortion_model_radial_tangential.h"

namespace ostrel {

template <typename Scalar>
void DistortionModelRadialTangential<Scalar>::setupCameraWithParams(
    const std::vector<Scalar>& params) {
    setIntrinsics(params);
    if (params.size() >= 8) {
        k1 = params[4];
        k2 = params[5];
        p1 = params[6];
        p2 = params[7];
    } else {
        k1 = k2 = p1 = p2 = Scalar(0);
    }
}

template class DistortionModelRadialTangential<float>;

}  // namespace ostrel
