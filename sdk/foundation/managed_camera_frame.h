#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sdk/foundation/camera_frame.h"

namespace norvaso::sdk {

// A camera frame that several parties may keep after the platform reclaims its buffer.
//
// Every copy made from one managed frame shares one mutex, one requestor token and one set of
// owned plane copies. A party that will read the pixels later calls addRequestor() on the
// object it was handed, then keeps a copy. When distribution is over the camera service calls
// copyIfNeeded() (under lockForCopy()), which copies the planes into owned memory once, and only
// if a requestor exists. The owned memory goes with the last copy holding the token; copies
// without the token then see an empty plane list, never freed memory.
class ManagedCameraFrame {
public:
    explicit ManagedCameraFrame(const CameraFrame& frame);
    // A placeholder with an empty frame and no shared state; it reads as an empty frame until
    // assigned from a real one.
    ManagedCameraFrame();
    ManagedCameraFrame(const ManagedCameraFrame& other);
    ManagedCameraFrame& operator=(const ManagedCameraFrame& other);
    virtual ~ManagedCameraFrame();

    // Shares `other`'s frame and shared state, dropping what this object held.
    void addOwner(const ManagedCameraFrame& other);

    long getId() const { return frame_.getId(); }
    long long getColorTimestamp() const { return frame_.getColorTimestamp(); }
    const ColorCameraFrameMetadata& getColorMetadata() const { return frame_.getColorMetadata(); }
    long long getDepthTimestamp() const { return frame_.getDepthTimestamp(); }
    const DepthCameraFrameMetadata& getDepthMetadata() const { return frame_.getDepthMetadata(); }
    bool hasPose() const { return frame_.hasPose(); }
    const Matrix4& getPose() const { return frame_.getPose(); }
    // The platform's planes: valid only during the frame callback.
    const std::vector<CameraFramePlane>& get() const { return frame_.getColorData(); }
    const float* getDepth() const { return frame_.getDepthData(); }
    const std::uint8_t* getConfidenceDepth() const { return frame_.getConfidenceDepthData(); }
    const CameraFrame& getFrame() const { return frame_; }

    // Declares that the caller will read the data after the callback. Idempotent; copies made
    // from this object afterwards share the token, copies made before do not.
    void addRequestor();
    bool hasRequestor() const { return requestorToken_ != nullptr; }

    // The owned copies (copying first when due), under the shared mutex. Empty when no
    // requestor exists or the owned memory was freed.
    std::vector<CameraFramePlane> getRequestedData();
    const std::uint8_t* getRequestedDepthData();
    const std::uint8_t* getRequestedConfidenceDepthData();

    // Copies the planes and depth data into owned memory if a requestor exists and no copy was
    // made yet. The caller holds the shared mutex (lockForCopy).
    void copyIfNeeded();
    void lockForCopy();
    void unlockAfterCopy();

protected:
    // Called once, when the copy is made.
    virtual void copyWasNeeded() {}

private:
    using Bytes = std::uint8_t*;

    CameraFrame frame_;
    std::shared_ptr<std::vector<CameraFramePlane>> requestedPlanes_;
    std::shared_ptr<Bytes> requestedDepthData_;
    std::shared_ptr<Bytes> requestedConfidenceData_;
    std::shared_ptr<std::mutex> mutex_;
    std::shared_ptr<int> requestorToken_;
};

}  // namespace norvaso::sdk

namespace norvaso::universal_sdk {
class FrameShaderSourceObject;
}

namespace norvaso::common_code {

// Base of the renderer's per-format camera textures.
class RenderableCameraFrame {
public:
    RenderableCameraFrame() = default;
    explicit RenderableCameraFrame(sdk::Size<int> frameSize) : frameSize_(frameSize) {}
    virtual ~RenderableCameraFrame() = default;

    virtual const universal_sdk::FrameShaderSourceObject& getFrameShaderSourceObject() const = 0;
    virtual void updateFrameData(const std::vector<sdk::CameraFramePlane>& planes) = 0;
    virtual void bind() = 0;
    virtual void setUpdated(bool updated) { updated_ = updated; }
    virtual bool readyForUse() { return updated_; }

    sdk::Size<int> getFrameSize() const { return frameSize_; }

private:
    sdk::Size<int> frameSize_;
    bool updated_ = false;
};

}  // namespace norvaso::common_code
