#pragma once

#include <functional>
#include <memory>

#include "render/platform/camera/camera_frame_storage.h"
#include "render/platform/rendering/rendering_system_internal.h"

namespace norvaso::ios {

// The platform layer's OpenGL ES camera path, as the rendering systems call it. The platform
// layer implements these and installs a factory; the renderer makes none of its own.
class OpenGLESVideoCameraFrameRenderer {
public:
    virtual ~OpenGLESVideoCameraFrameRenderer() = default;
    virtual std::shared_ptr<universal_sdk::NVCameraFrameStorage> cameraFrameStorage() = 0;
};

class OpenGLESVideoCameraSystemConnector {
public:
    using EAGLContextTransferHandler = std::function<std::shared_ptr<eagl::EAGLContext>()>;
    virtual ~OpenGLESVideoCameraSystemConnector() = default;
    // The block answers the context in which the camera textures are made.
    virtual void setEAGLContextTransferHandler(EAGLContextTransferHandler handler) = 0;
};

class OpenGLESVideoCameraSystem : public apple::VideoCameraSystem {
public:
    virtual std::shared_ptr<OpenGLESVideoCameraFrameRenderer> cameraFrameRenderer() = 0;
    virtual void setupOpenGLESResources() = 0;
    virtual void releaseOpenGLESResources() = 0;
};

struct OpenGLESVideoCamera {
    std::shared_ptr<OpenGLESVideoCameraSystemConnector> connector;
    std::shared_ptr<OpenGLESVideoCameraSystem> system;
};

// Makes a connector and a video camera system with that connector as its delegate.
using OpenGLESVideoCameraFactory = std::function<OpenGLESVideoCamera()>;

// Installed by the platform layer before it creates a rendering system; an empty factory removes
// it. Without one, createVideoCameraSystem answers null and the background finds no frames.
void installOpenGLESVideoCameraFactory(OpenGLESVideoCameraFactory factory);

}  // namespace norvaso::ios
