#include "vision/compute/camera/distortion_model.h"

namespace ostrel {

void DistortionModel::setIntrinsics(const std::vector<float>& params) {
    projCenter = TooN::makeVector(params[2], params[3]);
    focalLength = TooN::makeVector(params[0], params[1]);
    cameraDerivs = TooN::Data(params[0], 0.0f, 0.0f, params[1]);
}

}  // namespace ostrel
