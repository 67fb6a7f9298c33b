#pragma once

#include <GLES3/gl3.h>

#include <memory>

#include "platform/shims/quartzcore/geometry.h"
#include "render/platform/camera/opengles_renderable_camera_frame.h"

namespace norvaso::universal_sdk {

// What the renderer asks of the platform layer's camera path, which lies above it and
// implements these. Frame sizes are in pixels.

// One camera frame the platform holds for drawing.
class NVCameraFrame {
public:
    virtual ~NVCameraFrame() = default;
    virtual bool hasData() const = 0;
    virtual quartzcore::CGSize frameSize() const = 0;
};

// A camera frame already uploaded into OpenGL ES textures (luma, and chroma pairs with Cb
// first) of a context sharing with the rendering one.
class NVCameraFrameOpenGLES : public NVCameraFrame {
public:
    virtual GLuint lumaTexture() const = 0;
    virtual GLuint chromaTexture() const = 0;

    // The textures wrapped for drawing (the proxy owns none of them); empty without data.
    std::shared_ptr<OpenGLESYuvNv21RenderableCameraFrameProxy> convertToRenderableCameraFrame()
        const;
};

// The platform's frames by frame id. Thread-safe.
class NVCameraFrameStorage {
public:
    virtual ~NVCameraFrameStorage() = default;
    // Empty when no frame is stored for the id.
    virtual std::shared_ptr<NVCameraFrame> cameraFrameForId(long frameId) = 0;
};

}  // namespace norvaso::universal_sdk
