#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/shims/metal/metal.h"
#include "render/platform/camera/camera_frame_storage.h"
#include "render/platform/camera/frame_shader_source_object.h"
#include "render/platform/camera/managed_camera_frame_converter.h"
#include "sdk/foundation/managed_camera_frame.h"

namespace norvaso::apple {

// The Metal shading-language library the camera background compiles at run time: the vertex
// function "NVVertexCameraRenderer" and the fragment functions of every frame class. Nothing on
// this machine compiles it (the Metal stand-in only finds the functions it declares); the tests
// look for each structure, attribute, function and colour-matrix term the background relies on.
const std::string& metalCameraLibrarySource();

// What the Metal camera renderer builds its pipeline from: the library text and the names of
// the two functions. Every frame class owns a distinct instance (the renderer compares them by
// address).
class MetalFrameShaderSourceObject : public universal_sdk::FrameShaderSourceObject {
public:
    MetalFrameShaderSourceObject(std::string vertexFunctionName, std::string fragmentFunctionName)
        : vertexFunctionName_(std::move(vertexFunctionName)),
          fragmentFunctionName_(std::move(fragmentFunctionName)) {}
    ~MetalFrameShaderSourceObject() override = default;

    // The same text for every instance.
    virtual const std::string& getLibraryShaderSource() const { return metalCameraLibrarySource(); }
    virtual const std::string& getVertexFunctionName() const { return vertexFunctionName_; }
    virtual const std::string& getFragmentFunctionName() const { return fragmentFunctionName_; }

private:
    std::string vertexFunctionName_;
    std::string fragmentFunctionName_;
};

// One camera frame as Metal textures, bound to the fragment stage by index.
//
// Uploads read each plane as its row stride says (a stride longer than the row is handed to
// the texture as its bytes per row) and never past the plane's getDataSize(): a plane too small
// for the frame leaves the textures as they were and the frame not ready. A frame whose textures
// could not be made (an empty or too large size) is never ready.
class MetalRenderableCameraFrame : public common_code::RenderableCameraFrame {
public:
    using common_code::RenderableCameraFrame::RenderableCameraFrame;
    ~MetalRenderableCameraFrame() override = default;

    // Throws std::logic_error: Metal frames bind to an encoder.
    void bind() override;
    virtual void bind(const std::shared_ptr<metal::MTLRenderCommandEncoder>& encoder) = 0;

protected:
    static std::shared_ptr<metal::MTLTexture> makeTexture(metal::MTLDevice* device,
                                                          metal::MTLPixelFormat format, int width,
                                                          int height);
};

// RGB (three bytes a pixel, expanded into four-byte texels) or RGBA (uploaded as it is).
class MetalRgbRenderableCameraFrame : public MetalRenderableCameraFrame {
public:
    static const MetalFrameShaderSourceObject SOURCE_OBJECT;

    MetalRgbRenderableCameraFrame(sdk::Size<int> frameSize, bool rgba,
                                  const std::shared_ptr<metal::MTLDevice>& device);
    ~MetalRgbRenderableCameraFrame() override;

    // Whether plane 0 holds every row of an RGB (or RGBA) frame of `frameSize`, checked before
    // any texture is made; logs why not.
    static bool planesCarry(sdk::Size<int> frameSize, bool rgba,
                            const std::vector<sdk::CameraFramePlane>& planes);

    const universal_sdk::FrameShaderSourceObject& getFrameShaderSourceObject() const override {
        return SOURCE_OBJECT;
    }
    // Throws std::out_of_range without a plane.
    void updateFrameData(const std::vector<sdk::CameraFramePlane>& planes) override;
    using MetalRenderableCameraFrame::bind;
    void bind(const std::shared_ptr<metal::MTLRenderCommandEncoder>& encoder) override;

    bool isRgba() const { return rgba_; }
    const std::shared_ptr<metal::MTLTexture>& texture() const { return texture_; }
    // The four-byte texels an RGB frame is expanded into (empty for RGBA).
    const std::vector<std::uint8_t>& conversionBuffer() const { return conversion_; }

private:
    bool rgba_;
    std::shared_ptr<metal::MTLTexture> texture_;
    std::vector<std::uint8_t> conversion_;
};

// Luma and interleaved chroma pairs of a camera-input plug-in, which delivers NV21: Cr first in
// each pair, read by a fragment function of its own.
class MetalYuvNv21RenderableCameraFrame : public MetalRenderableCameraFrame {
public:
    static const MetalFrameShaderSourceObject SOURCE_OBJECT;

    MetalYuvNv21RenderableCameraFrame(sdk::Size<int> frameSize,
                                      const std::shared_ptr<metal::MTLDevice>& device);
    ~MetalYuvNv21RenderableCameraFrame() override;

    // Whether one plane or two hold the luma and chroma of a frame of `frameSize`, checked before
    // any texture is made; logs why not.
    static bool planesCarry(sdk::Size<int> frameSize,
                            const std::vector<sdk::CameraFramePlane>& planes);

    const universal_sdk::FrameShaderSourceObject& getFrameShaderSourceObject() const override {
        return SOURCE_OBJECT;
    }
    // One plane (chroma after the luma rows) or two; any other count changes nothing.
    void updateFrameData(const std::vector<sdk::CameraFramePlane>& planes) override;
    using MetalRenderableCameraFrame::bind;
    void bind(const std::shared_ptr<metal::MTLRenderCommandEncoder>& encoder) override;

    const std::shared_ptr<metal::MTLTexture>& lumaTexture() const { return luma_; }
    const std::shared_ptr<metal::MTLTexture>& chromaTexture() const { return chroma_; }

private:
    std::shared_ptr<metal::MTLTexture> luma_;
    std::shared_ptr<metal::MTLTexture> chroma_;
};

// Luma, then Cr, then Cb in one plane. Nothing in the system makes one.
class MetalYuvYv12RenderableCameraFrame : public MetalRenderableCameraFrame {
public:
    static const MetalFrameShaderSourceObject SOURCE_OBJECT;

    MetalYuvYv12RenderableCameraFrame(sdk::Size<int> frameSize,
                                      const std::shared_ptr<metal::MTLDevice>& device);
    ~MetalYuvYv12RenderableCameraFrame() override;

    const universal_sdk::FrameShaderSourceObject& getFrameShaderSourceObject() const override {
        return SOURCE_OBJECT;
    }
    // Throws std::out_of_range without a plane.
    void updateFrameData(const std::vector<sdk::CameraFramePlane>& planes) override;
    using MetalRenderableCameraFrame::bind;
    void bind(const std::shared_ptr<metal::MTLRenderCommandEncoder>& encoder) override;

    const std::shared_ptr<metal::MTLTexture>& lumaTexture() const { return luma_; }
    const std::shared_ptr<metal::MTLTexture>& uTexture() const { return u_; }
    const std::shared_ptr<metal::MTLTexture>& vTexture() const { return v_; }

private:
    std::shared_ptr<metal::MTLTexture> luma_;
    std::shared_ptr<metal::MTLTexture> u_;
    std::shared_ptr<metal::MTLTexture> v_;
};

// The luma and chroma textures the platform camera filled (Cb first in each pair). It owns and
// uploads nothing; it is ready when the platform said its textures hold the frame.
class MetalYuvNv21RenderableCameraFrameProxy : public MetalRenderableCameraFrame {
public:
    static const MetalFrameShaderSourceObject SOURCE_OBJECT;

    MetalYuvNv21RenderableCameraFrameProxy(sdk::Size<int> frameSize,
                                           std::shared_ptr<metal::MTLTexture> lumaTexture,
                                           std::shared_ptr<metal::MTLTexture> chromaTexture);

    const universal_sdk::FrameShaderSourceObject& getFrameShaderSourceObject() const override {
        return SOURCE_OBJECT;
    }
    // Throws std::logic_error: the platform filled the textures.
    void updateFrameData(const std::vector<sdk::CameraFramePlane>& planes) override;
    using MetalRenderableCameraFrame::bind;
    void bind(const std::shared_ptr<metal::MTLRenderCommandEncoder>& encoder) override;

private:
    std::shared_ptr<metal::MTLTexture> luma_;
    std::shared_ptr<metal::MTLTexture> chroma_;
};

// Makes a new Metal frame for every managed frame: RGB (colour space 4) and RGBA (5) as RGB
// frames, NV21 (0) as NV21 frames. Any other colour space (YV12 included), a negative size, no
// planes, or planes too small for the frame give no frame.
class MetalManagedCameraFrameConverter : public universal_sdk::ManagedCameraFrameConverter {
public:
    explicit MetalManagedCameraFrameConverter(std::shared_ptr<metal::MTLDevice> device)
        : device_(std::move(device)) {}

    std::shared_ptr<common_code::RenderableCameraFrame> createRenderableCameraFrame(
        sdk::ManagedCameraFrame& frame) override;
    const std::shared_ptr<metal::MTLDevice>& device() const { return device_; }

private:
    std::shared_ptr<metal::MTLDevice> device_;
};

}  // namespace norvaso::apple

namespace norvaso::universal_sdk {

// A platform camera frame already in Metal textures: luma and chroma pairs (Cb first), and
// whether the textures hold the frame yet. The platform layer implements it.
class NVCameraFrameMetal : public NVCameraFrame {
public:
    virtual std::shared_ptr<metal::MTLTexture> lumaTexture() const = 0;
    virtual std::shared_ptr<metal::MTLTexture> chromaTexture() const = 0;
    virtual bool ready() const = 0;
    bool hasData() const override { return ready(); }

    // A proxy of the frame's size (truncated to whole pixels) over its two textures, ready when
    // the frame is.
    std::shared_ptr<apple::MetalYuvNv21RenderableCameraFrameProxy> convertToRenderableCameraFrame()
        const;
};

}  // namespace norvaso::universal_sdk
