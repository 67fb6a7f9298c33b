#pragma once

// The last few camera frames that reached the renderer, by frame id, so that the camera
// background can be drawn from the frame a pose belongs to and not only from the newest one.
//
// A frame with id n lives in slot n modulo the capacity. Ids are expected to follow each other:
// a frame whose id is not the last one plus 1 (a gap, or a restarted camera) first discards
// everything stored. A lookup does not check the id of the frame in the slot it reads: an id
// older than the ring's reach gives the newer frame now in its slot, and an id that is negative
// or newer than the latest gives the latest frame.
//
// Threads: the camera life-cycle queue adds frames, the render thread looks them up and clears
// the ring; one mutex serialises them. Frames are handed out as shared handles, so a frame
// stays valid for its holder after the ring has replaced it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sdk/foundation/managed_camera_frame.h"

namespace norvaso::universal_sdk {

class ManagedCameraFrameRingBuffer {
public:
    // A capacity of 0 holds nothing: every lookup answers empty.
    explicit ManagedCameraFrameRingBuffer(std::size_t capacity);

    ManagedCameraFrameRingBuffer(const ManagedCameraFrameRingBuffer&) = delete;
    ManagedCameraFrameRingBuffer& operator=(const ManagedCameraFrameRingBuffer&) = delete;

    // Declares the ring a requestor of the frame's data (so its planes are copied before the
    // camera takes its buffer back) and stores a handle sharing the frame. A frame with a
    // negative id is dropped: no slot belongs to it.
    void newCameraFrameAvailable(sdk::ManagedCameraFrame& frame);

    // Empty before the first frame, after clear(), for a slot emptied by a gap in the ids, and
    // always with capacity 0.
    std::shared_ptr<sdk::ManagedCameraFrame> getManagedCameraFrameForId(long id) const;

    void clear();

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::int64_t latestId_ = -1;
    std::vector<std::shared_ptr<sdk::ManagedCameraFrame>> slots_;
};

}  // namespace norvaso::universal_sdk
