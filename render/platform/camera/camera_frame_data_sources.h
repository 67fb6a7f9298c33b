#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "render/platform/camera/camera_frame_renderer.h"
#include "render/platform/camera/camera_frame_storage.h"
#include "render/platform/camera/managed_camera_frame_converter.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/managed_camera_frame_ring_buffer.h"
#include "sdk/runtime/runtime_parameters_internal.h"

namespace norvaso::universal_sdk {

// Texture coordinates P0..P3 of the camera picture; the front camera's picture is mirrored by
// flipping v.
std::array<float, 8> updateUVLayout(bool mirrored);

// The geometry bookkeeping both sources share: a flag set by the parameter handlers on any thread
// and read and cleared on the rendering thread.
class GeometryUpdateTracker {
public:
    void setHandler(GeometryUpdateHandler handler);
    void require() { required_.store(true); }
    // Calls the handler with the geometry of a frame of `frameSize` from `position` when an
    // update is due and a handler is set.
    void updateIfRequired(const RuntimeParametersInternal& runtimeParameters,
                          sdk::Size<int> frameSize, sdk::CameraPosition position);

private:
    std::mutex handlerMutex_;
    GeometryUpdateHandler handler_;
    std::atomic<bool> required_{true};
};

// The platform camera's frames, already in textures, drawn through proxies.
class OpenGLESCameraFrameRendererDataSource : public CameraFrameRendererDataSource {
public:
    OpenGLESCameraFrameRendererDataSource(std::shared_ptr<NVCameraFrameStorage> storage,
                                          CameraParametersInternal& cameraParameters,
                                          RuntimeParametersInternal& runtimeParameters);
    ~OpenGLESCameraFrameRendererDataSource() override;

    void disconnect() override;
    std::shared_ptr<common_code::RenderableCameraFrame> getRenderableCameraFrameForId(
        long frameId) override;
    void setGeometryUpdateRequiredHandler(GeometryUpdateHandler handler) override;
    std::array<float, 8> updateUVLayout(bool mirrored) const {
        return universal_sdk::updateUVLayout(mirrored);
    }

private:
    unsigned long id() const { return reinterpret_cast<unsigned long>(this); }

    std::shared_ptr<NVCameraFrameStorage> storage_;
    CameraParametersInternal& cameraParameters_;
    RuntimeParametersInternal& runtimeParameters_;
    GeometryUpdateTracker geometry_;
    bool connected_ = true;
};

// Frames of camera-input plug-ins from the rendering system's ring, converted for every request.
// A change of camera or frame size empties the ring, so no frame of the old camera is shown.
class ManagedCameraFrameDataSource : public CameraFrameRendererDataSource {
public:
    ManagedCameraFrameDataSource(ManagedCameraFrameRingBuffer& ringBuffer,
                                 ManagedCameraFrameConverter& converter,
                                 RuntimeParametersInternal& runtimeParameters,
                                 CameraParametersInternal& cameraParameters);
    ~ManagedCameraFrameDataSource() override;

    void disconnect() override;
    std::shared_ptr<common_code::RenderableCameraFrame> getRenderableCameraFrameForId(
        long frameId) override;
    void setGeometryUpdateRequiredHandler(GeometryUpdateHandler handler) override;
    std::array<float, 8> updateUVLayout(bool mirrored) const {
        return universal_sdk::updateUVLayout(mirrored);
    }

private:
    unsigned long id() const { return reinterpret_cast<unsigned long>(this); }

    ManagedCameraFrameRingBuffer& ringBuffer_;
    ManagedCameraFrameConverter& converter_;
    RuntimeParametersInternal& runtimeParameters_;
    CameraParametersInternal& cameraParameters_;
    GeometryUpdateTracker geometry_;
    bool connected_ = true;
};

}  // namespace norvaso::universal_sdk
