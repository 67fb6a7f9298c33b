#include "sdk/foundation/managed_camera_frame.h"

#include <cstring>
#include <utility>

namespace norvaso::sdk {
namespace {

CameraFrame placeholderFrame() {
    return CameraFrame(0, 0,
                       ColorCameraFrameMetadata(0.0f, Size<int>(0, 0), CameraPosition::Unspecified,
                                                ColorSpace::RGB, 0),
                       {});
}

// Uninitialised on purpose: every byte is overwritten by the copy, and zero-filling a camera
// frame would double the cost of the hand-off.
std::uint8_t* copyBytes(const void* source, std::size_t size) {
    auto* bytes = new std::uint8_t[size];
    if (size != 0) std::memcpy(bytes, source, size);
    return bytes;
}

void freePlanes(std::vector<CameraFramePlane>& planes) {
    for (const CameraFramePlane& plane : planes)
        delete[] static_cast<const std::uint8_t*>(plane.getData());
    planes.clear();
}

}  // namespace

ManagedCameraFrame::ManagedCameraFrame(const CameraFrame& frame)
    : frame_(frame),
      requestedPlanes_(std::make_shared<std::vector<CameraFramePlane>>()),
      requestedDepthData_(std::make_shared<Bytes>(nullptr)),
      requestedConfidenceData_(std::make_shared<Bytes>(nullptr)),
      mutex_(std::make_shared<std::mutex>()) {}

ManagedCameraFrame::ManagedCameraFrame() : frame_(placeholderFrame()) {}

ManagedCameraFrame::ManagedCameraFrame(const ManagedCameraFrame& other)
    : frame_(placeholderFrame()) {
    addOwner(other);
}

ManagedCameraFrame& ManagedCameraFrame::operator=(const ManagedCameraFrame& other) {
    addOwner(other);
    return *this;
}

ManagedCameraFrame::~ManagedCameraFrame() = default;

void ManagedCameraFrame::addOwner(const ManagedCameraFrame& other) {
    if (&other == this) return;
    // The token we drop may be the last one of our previous frame; its release takes that
    // frame's mutex, which can be `other`'s mutex too. Release it only after unlocking.
    std::shared_ptr<int> previousToken = std::move(requestorToken_);
    {
        std::unique_lock<std::mutex> lock;
        if (other.mutex_) lock = std::unique_lock<std::mutex>(*other.mutex_);
        frame_ = other.frame_;
        requestorToken_ = other.requestorToken_;
        requestedPlanes_ = other.requestedPlanes_;
        requestedDepthData_ = other.requestedDepthData_;
        requestedConfidenceData_ = other.requestedConfidenceData_;
        mutex_ = other.mutex_;
    }
    previousToken.reset();
}

void ManagedCameraFrame::addRequestor() {
    if (requestorToken_ || !mutex_) return;
    auto planes = requestedPlanes_;
    auto depth = requestedDepthData_;
    auto confidence = requestedConfidenceData_;
    auto mutex = mutex_;
    requestorToken_ = std::shared_ptr<int>(new int(1), [planes, depth, confidence, mutex](int* value) {
        // Readers without the token still share the list: empty it under the mutex so they
        // see no planes rather than freed memory.
        std::lock_guard lock(*mutex);
        freePlanes(*planes);
        delete[] *depth;
        *depth = nullptr;
        delete[] *confidence;
        *confidence = nullptr;
        delete value;
    });
}

void ManagedCameraFrame::copyIfNeeded() {
    if (!requestorToken_ || !requestedPlanes_->empty()) return;
    copyWasNeeded();
    try {
        for (const CameraFramePlane& plane : frame_.getColorData()) {
            requestedPlanes_->emplace_back(copyBytes(plane.getData(), plane.getDataSize()),
                                           plane.getDataSize(), plane.getPixelStride(),
                                           plane.getRowStride());
        }
        if (frame_.getDepthData() != nullptr && *requestedDepthData_ == nullptr) {
            *requestedDepthData_ =
                copyBytes(frame_.getDepthData(), frame_.getDepthMetadata().getDataSize());
        }
        if (frame_.getConfidenceDepthData() != nullptr && *requestedConfidenceData_ == nullptr) {
            *requestedConfidenceData_ = copyBytes(frame_.getConfidenceDepthData(),
                                                  frame_.getDepthMetadata().getConfidenceDataSize());
        }
    } catch (...) {
        freePlanes(*requestedPlanes_);
        delete[] *requestedDepthData_;
        *requestedDepthData_ = nullptr;
        delete[] *requestedConfidenceData_;
        *requestedConfidenceData_ = nullptr;
        throw;
    }
}

std::vector<CameraFramePlane> ManagedCameraFrame::getRequestedData() {
    if (!mutex_) return {};
    std::lock_guard lock(*mutex_);
    copyIfNeeded();
    return *requestedPlanes_;
}

const std::uint8_t* ManagedCameraFrame::getRequestedDepthData() {
    if (!mutex_) return nullptr;
    std::lock_guard lock(*mutex_);
    copyIfNeeded();
    return *requestedDepthData_;
}

const std::uint8_t* ManagedCameraFrame::getRequestedConfidenceDepthData() {
    if (!mutex_) return nullptr;
    std::lock_guard lock(*mutex_);
    copyIfNeeded();
    return *requestedConfidenceData_;
}

void ManagedCameraFrame::lockForCopy() {
    if (mutex_) mutex_->lock();
}

void ManagedCameraFrame::unlockAfterCopy() {
    if (mutex_) mutex_->unlock();
}

}  // namespace norvaso::sdk
