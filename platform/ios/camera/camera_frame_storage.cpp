#include "platform/ios/camera/camera_frame_storage.h"

#include <algorithm>

void NVCameraFrameStorage::setDelegate(std::weak_ptr<NVCameraFrameStorageDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = std::move(delegate);
}

void NVCameraFrameStorage::resetRing(std::vector<Frame> frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    numberOfCameraFrames_ = frames.size();
    cameraFrames_ = std::move(frames);
    presentableTextureIdToFrameId_.clear();
    presentableTextureIdToFrameId_.reserve(2 * cameraFrames_.size() + 1);
    lastValidFrameId_ = 0;
    currentlyPresentableTextureIndex_ = 0;
    currentlyDrawableTextureIndex_ = 0;
}

NVCameraFrameStorage::Frame NVCameraFrameStorage::drawableFrame() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return currentlyDrawableTextureIndex_ < cameraFrames_.size()
               ? cameraFrames_[currentlyDrawableTextureIndex_]
               : nullptr;
}

std::vector<NVCameraFrameStorage::Frame> NVCameraFrameStorage::cameraFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cameraFrames_;
}

std::uint64_t NVCameraFrameStorage::numberOfCameraFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return numberOfCameraFrames_;
}

std::int64_t NVCameraFrameStorage::lastValidFrameId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastValidFrameId_;
}

std::uint64_t NVCameraFrameStorage::currentlyDrawableTextureIndex() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return currentlyDrawableTextureIndex_;
}

std::uint64_t NVCameraFrameStorage::currentlyPresentableTextureIndex() {
    std::lock_guard<std::mutex> lock(mutex_);
    return presentableIndexLocked();
}

std::uint64_t NVCameraFrameStorage::presentableIndexLocked() {
    const std::uint64_t n = numberOfCameraFrames_;
    const std::uint64_t d = currentlyDrawableTextureIndex_;
    if (d != 0) {
        currentlyPresentableTextureIndex_ = d - 1;
    } else if (currentlyPresentableTextureIndex_ != 0 && currentlyPresentableTextureIndex_ + 1 < n) {
        currentlyPresentableTextureIndex_ = currentlyPresentableTextureIndex_ + 1;
    }
    return currentlyPresentableTextureIndex_;
}

void NVCameraFrameStorage::advanceTextureIndex() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (numberOfCameraFrames_ == 0) return;
    currentlyDrawableTextureIndex_ = (currentlyDrawableTextureIndex_ + 1) % numberOfCameraFrames_;
}

NVCameraFrameStorage::Frame NVCameraFrameStorage::mappedLocked(std::int64_t frameId) const {
    for (const auto& [id, frame] : presentableTextureIdToFrameId_) {
        if (id == frameId) return frame;
    }
    return nullptr;
}

void NVCameraFrameStorage::registerPresentableTextureForFrameId(std::int64_t frameId) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cameraFrames_.empty()) return;
    std::uint64_t p = presentableIndexLocked();
    if (p >= cameraFrames_.size()) p = cameraFrames_.size() - 1;
    Frame frame = cameraFrames_[p];
    auto& map = presentableTextureIdToFrameId_;
    auto found = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.first == frameId; });
    if (found != map.end()) {
        found->second = std::move(frame);
    } else {
        map.emplace_back(frameId, std::move(frame));
    }
    const std::int64_t evicted = frameId - static_cast<std::int64_t>(numberOfCameraFrames_);
    auto old = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.first == evicted; });
    if (old != map.end()) {
        lastValidFrameId_ = evicted + 1;
        *old = std::move(map.back());
        map.pop_back();
    }
    // Ids that were never followed by their successor n later (a frame skipped on its way)
    // would stay for good: past twice the ring size the oldest goes.
    while (map.size() > 2 * cameraFrames_.size()) {
        auto oldest = std::min_element(map.begin(), map.end(),
                                       [](const auto& a, const auto& b) { return a.first < b.first; });
        *oldest = std::move(map.back());
        map.pop_back();
        auto next = std::min_element(map.begin(), map.end(),
                                     [](const auto& a, const auto& b) { return a.first < b.first; });
        lastValidFrameId_ = next->first;
    }
}

long NVCameraFrameStorage::slotOfFrameId(std::int64_t frameId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    Frame frame = mappedLocked(frameId);
    if (!frame) return -1;
    for (std::size_t i = 0; i < cameraFrames_.size(); ++i) {
        if (cameraFrames_[i] == frame) return static_cast<long>(i);
    }
    return -1;
}

std::shared_ptr<norvaso::universal_sdk::NVCameraFrame> NVCameraFrameStorage::cameraFrameForId(
    long frameId) {
    if (!hasCameraFrames()) return nullptr;
    Frame result;
    std::shared_ptr<NVCameraFrameStorageDelegate> delegate;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (frameId == -1) {
            const std::uint64_t p = presentableIndexLocked();
            if (p < cameraFrames_.size()) result = cameraFrames_[p];
        } else {
            result = mappedLocked(frameId);
            if (!result) {
                // The oldest id still held, unless its slot is being written: then the next one.
                result = mappedLocked(lastValidFrameId_);
                if (currentlyDrawableTextureIndex_ < cameraFrames_.size() &&
                    cameraFrames_[currentlyDrawableTextureIndex_] == result) {
                    result = mappedLocked(lastValidFrameId_ + 1);
                }
            }
        }
        delegate = delegate_.lock();
    }
    if (delegate) delegate->cameraFrameStorageDidDeliverPresentableCameraFrame(*this);
    return result;
}
