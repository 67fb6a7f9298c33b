#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "render/platform/camera/camera_frame_storage.h"

class NVCameraFrameStorage;

class NVCameraFrameStorageDelegate {
  public:
    virtual ~NVCameraFrameStorageDelegate() = default;
    // A frame was looked up (whether one was found or not).
    virtual void cameraFrameStorageDidDeliverPresentableCameraFrame(NVCameraFrameStorage& storage) = 0;
};

// The last uploaded camera pictures in a ring of GPU frames, found by frame id. The ring and
// lookup logic of both graphics APIs; the API's storage makes and removes the frames.
//
// The writer (the camera-frame renderer on the life-cycle queue) uploads into the drawable
// slot and registers the frame id with the presentable slot; the ring advances only after a
// reader has looked a frame up, which keeps the slot being read apart from the slot being
// written. The map holds the most recent consecutive ids, at most twice the ring size.
//
// Threads: lookups from the render thread, writes from the life-cycle queue; the ring, the
// map and the indices are behind a short mutex, and the delegate is called without it.
class NVCameraFrameStorage : public norvaso::universal_sdk::NVCameraFrameStorage {
  public:
    using Frame = std::shared_ptr<norvaso::universal_sdk::NVCameraFrame>;

    // NO in the base; the API's storage answers whether its frames exist.
    virtual bool hasCameraFrames() const { return false; }
    // -1: the latest complete picture. Empty when nothing fits (see the fallbacks in the
    // source); the delegate hears of every lookup once the storage has frames.
    std::shared_ptr<norvaso::universal_sdk::NVCameraFrame> cameraFrameForId(long frameId) override;
    void advanceTextureIndex();
    void registerPresentableTextureForFrameId(std::int64_t frameId);
    std::uint64_t currentlyDrawableTextureIndex() const;
    // Computes, stores and answers the presentable index.
    std::uint64_t currentlyPresentableTextureIndex();

    std::uint64_t numberOfCameraFrames() const;
    std::int64_t lastValidFrameId() const;
    // The slot a frame id maps to, or -1 (for tests).
    long slotOfFrameId(std::int64_t frameId) const;
    std::vector<Frame> cameraFrames() const;
    void setDelegate(std::weak_ptr<NVCameraFrameStorageDelegate> delegate);

  protected:
    // Replace the ring (n frames, indices and map reset) or empty it.
    void resetRing(std::vector<Frame> frames);
    // The frame in the drawable slot, or null.
    Frame drawableFrame() const;

    mutable std::mutex mutex_;

  private:
    std::uint64_t presentableIndexLocked();
    Frame mappedLocked(std::int64_t frameId) const;

    std::weak_ptr<NVCameraFrameStorageDelegate> delegate_;
    std::vector<Frame> cameraFrames_;
    std::uint64_t numberOfCameraFrames_ = 0;
    // Frame id -> frame, reserved once per ring so registering allocates nothing.
    std::vector<std::pair<std::int64_t, Frame>> presentableTextureIdToFrameId_;
    std::int64_t lastValidFrameId_ = 0;
    std::uint64_t currentlyPresentableTextureIndex_ = 0;
    std::uint64_t currentlyDrawableTextureIndex_ = 0;
};
