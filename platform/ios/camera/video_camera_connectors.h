#pragma once

#include <functional>
#include <memory>

#include "platform/ios/camera/video_camera_system_metal.h"
#include "platform/ios/camera/video_camera_system_opengles.h"

// Hands the Metal video camera system the resource manager's device and command queue.
class NVVideoCameraSystemMetalConnector : public NVVideoCameraSystemMetalDelegate,
                                          public norvaso::apple::MetalVideoCameraSystemConnector {
  public:
    explicit NVVideoCameraSystemMetalConnector(norvaso::render::AppleSystemResources& resources)
        : resources_(resources) {}
    std::shared_ptr<norvaso::metal::MTLDevice> metalDeviceForVideoCameraSystem(
        NVVideoCameraSystemMetal&) override;
    std::shared_ptr<norvaso::metal::MTLCommandQueue> commandQueueForVideoCameraSystem(
        NVVideoCameraSystemMetal&) override;
    norvaso::quartzcore::CGSize metalViewSizeForVideoCameraSystem(
        NVVideoCameraSystemMetal&) override {
        return {};
    }

  private:
    norvaso::render::AppleSystemResources& resources_;
};

// Hands the OpenGL ES video camera system the context the renderer gives through the transfer
// handler. No extension manager: the camera textures are made without one-component formats.
class NVVideoCameraSystemOpenGLESConnector
    : public NVVideoCameraSystemOpenGLESDelegate,
      public norvaso::ios::OpenGLESVideoCameraSystemConnector {
  public:
    void setEAGLContextTransferHandler(EAGLContextTransferHandler handler) override;
    // Throws std::invalid_argument when the handler is missing or answers no context.
    std::shared_ptr<norvaso::eagl::EAGLContext> eaglContextForVideoCameraSystem(
        NVVideoCameraSystemOpenGLES&) override;
    std::shared_ptr<NVOpenGLESExtensionManager> openGLESExtensionManagerForVideoCameraSystem(
        NVVideoCameraSystemOpenGLES&) override {
        return nullptr;
    }
    norvaso::quartzcore::CGSize openGLESViewSizeForVideoCameraSystem(
        NVVideoCameraSystemOpenGLES&) override {
        return {};
    }

  private:
    std::mutex mutex_;
    EAGLContextTransferHandler contextTransferHandler_;
};
