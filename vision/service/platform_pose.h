#pragma once

#include <TooN/se3.h>

#include "sdk/foundation/matrix4.h"

namespace ostrel {

// The engine's camera pose (camera from world) of a platform camera pose (the camera's place in
// the platform's world, a rigid 4 x 4 transform): its inverse, with the rotation made
// orthonormal again (Gram-Schmidt over the rotation's rows) so that rounding in the platform's
// matrix does not leave the engine with a pose that is not rigid.
TooN::SE3<float> getFalvinirPoseFromSDKPose(const norvaso::sdk::Matrix4& pose);

}  // namespace ostrel
