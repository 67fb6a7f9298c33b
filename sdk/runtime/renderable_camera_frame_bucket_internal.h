#pragma once

// The camera frames of one render pass, read from the renderer's ring buffer. The renderer makes
// one bucket per pass and discards it afterwards; a frame once handed out for an id stays the
// answer for that id for the bucket's life, even after the ring has moved on, so that every
// module of one pass draws the same picture. Render thread only.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "sdk/runtime/managed_camera_frame_ring_buffer.h"
#include "sdk/runtime/renderable_camera_frame.h"

namespace norvaso::universal_sdk {

// A view of one shared frame, lent to a success callback.
class RenderableCameraFrameInternal : public sdk::RenderableCameraFrame {
public:
    explicit RenderableCameraFrameInternal(std::shared_ptr<sdk::ManagedCameraFrame> frame);

    std::vector<sdk::CameraFramePlane> getData() const override;
    const sdk::ColorCameraFrameMetadata& getColorMetadata() const override;

private:
    std::shared_ptr<sdk::ManagedCameraFrame> frame_;
};

class RenderableCameraFrameBucketInternal : public sdk::RenderableCameraFrameBucket {
public:
    static constexpr int kNoFrameForId = 10006;
    static constexpr const char* kDomain = "com.norvaso.plugin.rendering_plugin_module";

    // `ringBuffer` is not owned and must outlive the bucket.
    explicit RenderableCameraFrameBucketInternal(const ManagedCameraFrameRingBuffer& ringBuffer);

    // A frame the ring no longer (or never) held for the id ends in `error` with code 10006.
    void getRenderableCameraFrameForId(long id, const SuccessCallback& success,
                                       const ErrorCallback& error) override;

private:
    const ManagedCameraFrameRingBuffer& ringBuffer_;
    std::unordered_map<std::int64_t, std::shared_ptr<sdk::ManagedCameraFrame>> frames_;
};

}  // namespace norvaso::universal_sdk
