#include "sdk/runtime/camera_pose_view_matrix.h"

namespace norvaso::universal_sdk {

namespace {

const sdk::Matrix4& leftConversion() {
    static const sdk::Matrix4 matrix =
        sdk::Matrix4().rotateX(-90.0f) * sdk::Matrix4().rotateZ(-90.0f);
    return matrix;
}

const sdk::Matrix4& rightConversion() {
    static const sdk::Matrix4 matrix = sdk::Matrix4().rotateX(180.0f);
    return matrix;
}

}  // namespace

void CameraPoseViewMatrix::updateFromPose(const sdk::Matrix4& pose) {
    sdk::Matrix4 view = leftConversion() * pose * rightConversion();
    view.invert();
    std::lock_guard lock(mutex_);
    viewMatrix_ = view;
}

sdk::Matrix4 CameraPoseViewMatrix::get() const {
    std::lock_guard lock(mutex_);
    return viewMatrix_;
}

}  // namespace norvaso::universal_sdk
