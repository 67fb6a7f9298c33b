#include "sdk/runtime/managed_camera_frame_ring_buffer.h"

namespace norvaso::universal_sdk {

ManagedCameraFrameRingBuffer::ManagedCameraFrameRingBuffer(std::size_t capacity)
    : capacity_(capacity), slots_(capacity) {}

void ManagedCameraFrameRingBuffer::newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) {
    const std::int64_t id = frame.getId();
    if (id < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (id != latestId_ + 1) {
        for (auto& slot : slots_) slot.reset();
    }
    latestId_ = id;
    if (capacity_ == 0) return;
    // The token has to be on the frame before the handle is made from it: handles made earlier
    // do not share it.
    frame.addRequestor();
    slots_[static_cast<std::size_t>(id) % capacity_] =
        std::make_shared<sdk::ManagedCameraFrame>(frame);
}

std::shared_ptr<sdk::ManagedCameraFrame> ManagedCameraFrameRingBuffer::getManagedCameraFrameForId(
    long id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (latestId_ < 0 || capacity_ == 0) return nullptr;
    const std::int64_t chosen = (id < 0 || id > latestId_) ? latestId_ : id;
    return slots_[static_cast<std::size_t>(chosen) % capacity_];
}

void ManagedCameraFrameRingBuffer::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& slot : slots_) slot.reset();
    latestId_ = -1;
}

}  // namespace norvaso::universal_sdk
