#include "sdk/runtime/renderable_camera_frame_bucket_internal.h"

#include <string>
#include <utility>

namespace norvaso::universal_sdk {

RenderableCameraFrameInternal::RenderableCameraFrameInternal(
    std::shared_ptr<sdk::ManagedCameraFrame> frame)
    : frame_(std::move(frame)) {}

std::vector<sdk::CameraFramePlane> RenderableCameraFrameInternal::getData() const {
    return frame_->getRequestedData();
}

const sdk::ColorCameraFrameMetadata& RenderableCameraFrameInternal::getColorMetadata() const {
    return frame_->getColorMetadata();
}

RenderableCameraFrameBucketInternal::RenderableCameraFrameBucketInternal(
    const ManagedCameraFrameRingBuffer& ringBuffer)
    : ringBuffer_(ringBuffer) {
    frames_.max_load_factor(1.0f);
}

void RenderableCameraFrameBucketInternal::getRenderableCameraFrameForId(
    long id, const SuccessCallback& success, const ErrorCallback& error) {
    std::shared_ptr<sdk::ManagedCameraFrame> frame;
    if (const auto cached = frames_.find(id); cached != frames_.end()) {
        frame = cached->second;
    } else {
        frame = ringBuffer_.getManagedCameraFrameForId(id);
        if (frame) frames_.emplace(id, frame);
    }
    if (!frame) {
        sdk::Error missing(kNoFrameForId, kDomain,
                           "Unable to find renderable camera frame for the given id '" +
                               std::to_string(id) + "'.",
                           nullptr, false);
        error(missing);
        return;
    }
    RenderableCameraFrameInternal renderable(std::move(frame));
    success(renderable);
}

}  // namespace norvaso::universal_sdk
