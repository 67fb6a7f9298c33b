#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/shims/metal/metal.h"
#include "render/platform/camera/camera_frame_data_sources.h"
#include "render/platform/camera/camera_frame_renderer.h"
#include "render/platform/metal/metal_camera_frames.h"
#include "render/platform/metal/metal_rendering_context.h"

namespace norvaso::apple {

// Draws the camera frame as one full-screen quad into the rendering context's current render
// command encoder. The pipeline, the sampler and both buffers are built by the first frame that
// is drawn and again when the frame class changes; a frame that is not ready, a nil encoder or a
// pipeline that could not be built draws nothing (the pass shows what it began with).
//
// Threads: render, the geometry updates and destroy run on the rendering thread.
class MetalCameraFrameRenderer : public universal_sdk::CameraFrameRenderer {
public:
    explicit MetalCameraFrameRenderer(sdk::MetalRenderingContext& context);
    ~MetalCameraFrameRenderer() override;

    // Lays the quad out and, once a device is kept, replaces the vertex buffer.
    void setCamGeometryForRotation(float angle, sdk::Scale2D<float> scale,
                                   const std::array<float, 8>& uvs);
    void render(long frameId, bool clear) override;
    // Releases every Metal object; the next frame builds them again.
    void destroy() override;
    void setupMetal(const MetalFrameShaderSourceObject& source);
    // The vertex buffer (the quad as laid out) and the index buffer, from the kept device.
    void createBuffers();
    void destroyMetalObjects();

    const std::array<float, 16>& vertexData() const { return vertexData_; }
    const std::shared_ptr<metal::MTLDevice>& device() const { return device_; }
    const std::shared_ptr<metal::MTLRenderPipelineState>& pipelineState() const { return pipelineState_; }
    const std::shared_ptr<metal::MTLBuffer>& vertexBuffer() const { return vertexBuffer_; }
    const std::shared_ptr<metal::MTLBuffer>& indexBuffer() const { return indexBuffer_; }
    const std::shared_ptr<metal::MTLSamplerState>& samplerState() const { return samplerState_; }
    const universal_sdk::FrameShaderSourceObject* sourceObject() const { return sourceObject_; }

private:
    sdk::MetalRenderingContext& context_;
    std::array<float, 16> vertexData_{};
    std::array<std::uint16_t, 6> indexData_{0, 1, 2, 2, 3, 0};
    std::shared_ptr<metal::MTLDevice> device_;
    std::shared_ptr<metal::MTLRenderPipelineState> pipelineState_;
    std::shared_ptr<metal::MTLBuffer> vertexBuffer_;
    std::shared_ptr<metal::MTLBuffer> indexBuffer_;
    std::shared_ptr<metal::MTLSamplerState> samplerState_;
    const universal_sdk::FrameShaderSourceObject* sourceObject_ = nullptr;
};

// The platform camera's frames, already in Metal textures, drawn through proxies.
class MetalCameraFrameRendererDataSource : public universal_sdk::CameraFrameRendererDataSource {
public:
    MetalCameraFrameRendererDataSource(std::shared_ptr<universal_sdk::NVCameraFrameStorage> storage,
                                       universal_sdk::CameraParametersInternal& cameraParameters,
                                       universal_sdk::RuntimeParametersInternal& runtimeParameters);
    ~MetalCameraFrameRendererDataSource() override;

    void disconnect() override;
    // Empty when the storage holds no frame of the id or one that is not in Metal textures.
    std::shared_ptr<common_code::RenderableCameraFrame> getRenderableCameraFrameForId(
        long frameId) override;
    void setGeometryUpdateRequiredHandler(universal_sdk::GeometryUpdateHandler handler) override;
    std::array<float, 8> updateUVLayout(bool mirrored) const {
        return universal_sdk::updateUVLayout(mirrored);
    }

private:
    unsigned long id() const { return reinterpret_cast<unsigned long>(this); }

    std::shared_ptr<universal_sdk::NVCameraFrameStorage> storage_;
    universal_sdk::CameraParametersInternal& cameraParameters_;
    universal_sdk::RuntimeParametersInternal& runtimeParameters_;
    universal_sdk::GeometryUpdateTracker geometry_;
    bool connected_ = true;
};

}  // namespace norvaso::apple
