#pragma once

#include <mutex>

#include "sdk/foundation/matrix4.h"

namespace norvaso::universal_sdk {

// The view matrix derived from the pose of the latest camera frame: written on the camera
// thread, read on the render thread. Both take a small lock, so a reader never sees half of
// one matrix and half of the next.
class CameraPoseViewMatrix {
public:
    // The identity until the first pose.
    CameraPoseViewMatrix() = default;

    // Stores the inverse of Rx(-90) * Rz(-90) * pose * Rx(180): the platform's camera pose
    // turned into the renderer's view.
    void updateFromPose(const sdk::Matrix4& pose);
    sdk::Matrix4 get() const;

private:
    mutable std::mutex mutex_;
    sdk::Matrix4 viewMatrix_;
};

}  // namespace norvaso::universal_sdk
