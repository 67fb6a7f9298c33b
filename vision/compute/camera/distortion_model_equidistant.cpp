#include "vision/compute/camera/distortion_model_equidistant.h"

namespace ostrel {

template <typename Scalar>
void DistortionModelEquidistant<Scalar>::setupCameraWithParams(const std::vector<Scalar>& params) {
    setIntrinsics(params);
    if (params.size() > 4) {
        distortionCoeffs.assign(params.begin() + 4, params.end());
    } else {
        distortionCoeffs.assign(4, Scalar(0));
    }
}

template class DistortionModelEquidistant<float>;

}  // namespace ostrel
