#pragma once

// Fixtures of the Metal rendering tests: the platform camera's Metal frames and their storage, a
// resource manager that keeps Metal objects, a scripted camera-frame source and managed frames.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/shims/metal/metal.h"
#include "render/platform/camera/camera_frame_renderer.h"
#include "render/platform/metal/metal_camera_frames.h"
#include "render/platform/system/apple_system_resources.h"
#include "sdk/foundation/managed_camera_frame.h"

namespace norvaso::apple {
class AppleCameraModuleInternal {};
}  // namespace norvaso::apple

namespace norvaso::metal_testing {

using Bytes = std::vector<std::uint8_t>;

// A platform camera frame in Metal textures.
struct FakeMetalFrame : universal_sdk::NVCameraFrameMetal {
    quartzcore::CGSize size;
    std::shared_ptr<metal::MTLTexture> luma, chroma;
    bool isReady = true;
    quartzcore::CGSize frameSize() const override { return size; }
    std::shared_ptr<metal::MTLTexture> lumaTexture() const override { return luma; }
    std::shared_ptr<metal::MTLTexture> chromaTexture() const override { return chroma; }
    bool ready() const override { return isReady; }
};

struct FakeStorage : universal_sdk::NVCameraFrameStorage {
    std::map<long, std::shared_ptr<universal_sdk::NVCameraFrame>> frames;
    std::shared_ptr<universal_sdk::NVCameraFrame> cameraFrameForId(long id) override {
        auto found = frames.find(id);
        return found == frames.end() ? nullptr : found->second;
    }
};

// Keeps what the rendering systems store, as the platform layer's manager does.
class MetalResources : public render::AppleSystemResources {
public:
    std::shared_ptr<NVACSGCDQueueManager> getGCDQueueManager() const override { return nullptr; }
    MetalHandle getMetalDevice() const override { return device; }
    void setMetalDevice(MetalHandle value) override { device = std::move(value); }
    MetalHandle getMetalCommandQueue() const override { return queue; }
    std::optional<unsigned long> getMetalPixelFormat() const override { return format; }
    void setMetalPixelFormat(unsigned long value) override { format = value; }

    MetalHandle device, queue;
    std::optional<unsigned long> format;
};

// Answers what a function gives; lays the quad out full-target and upright on the first request.
class ScriptedSource : public universal_sdk::CameraFrameRendererDataSource {
public:
    using Supplier = std::function<std::shared_ptr<common_code::RenderableCameraFrame>(long)>;
    explicit ScriptedSource(Supplier supplier) : supplier_(std::move(supplier)) {}
    void disconnect() override {}
    std::shared_ptr<common_code::RenderableCameraFrame> getRenderableCameraFrameForId(long id) override {
        if (handler_ && !laidOut_) {
            handler_(0, {1, 1}, {1, 0, 0, 0, 0, 1, 1, 1});
            laidOut_ = true;
        }
        return supplier_(id);
    }
    void setGeometryUpdateRequiredHandler(universal_sdk::GeometryUpdateHandler handler) override {
        handler_ = std::move(handler);
    }

private:
    Supplier supplier_;
    universal_sdk::GeometryUpdateHandler handler_;
    bool laidOut_ = false;
};

// A managed frame whose planes were copied for a requestor, as the camera service hands them on.
inline sdk::ManagedCameraFrame managedFrame(sdk::ColorSpace space, sdk::Size<int> size,
                                            const std::vector<sdk::CameraFramePlane>& planes,
                                            long id = 1) {
    const sdk::ColorCameraFrameMetadata metadata(60.0f, size, sdk::CameraPosition::Back, space, 1000);
    sdk::ManagedCameraFrame frame(sdk::CameraFrame(id, 0, metadata, planes));
    frame.addRequestor();
    frame.lockForCopy();
    frame.copyIfNeeded();
    frame.unlockAfterCopy();
    return frame;
}

inline sdk::CameraFramePlane planeOf(const Bytes& bytes, int pixelStride, int rowStride) {
    return sdk::CameraFramePlane(bytes.data(), static_cast<unsigned>(bytes.size()), pixelStride, rowStride);
}

// Bytes whose value tells their place.
inline Bytes numbered(std::size_t count, std::uint8_t salt = 0) {
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + salt);
    return out;
}

}  // namespace norvaso::metal_testing
