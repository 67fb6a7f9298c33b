#include "platform/ios/camera/video_camera_connectors.h"

#include <stdexcept>

#include "platform/ios/camera/camera_module.h"

std::shared_ptr<norvaso::metal::MTLDevice>
NVVideoCameraSystemMetalConnector::metalDeviceForVideoCameraSystem(NVVideoCameraSystemMetal&) {
    return norvaso::apple::metalDeviceOf(resources_);
}

std::shared_ptr<norvaso::metal::MTLCommandQueue>
NVVideoCameraSystemMetalConnector::commandQueueForVideoCameraSystem(NVVideoCameraSystemMetal&) {
    return norvaso::apple::metalCommandQueueOf(resources_);
}

void NVVideoCameraSystemOpenGLESConnector::setEAGLContextTransferHandler(
    EAGLContextTransferHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    contextTransferHandler_ = std::move(handler);
}

std::shared_ptr<norvaso::eagl::EAGLContext>
NVVideoCameraSystemOpenGLESConnector::eaglContextForVideoCameraSystem(
    NVVideoCameraSystemOpenGLES&) {
    EAGLContextTransferHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handler = contextTransferHandler_;
    }
    std::shared_ptr<norvaso::eagl::EAGLContext> context = handler ? handler() : nullptr;
    if (!context)
        throw std::invalid_argument("The video camera system's EAGL context must not be nil.");
    return context;
}

namespace norvaso::apple {

std::shared_ptr<universal_sdk::NVCameraFrame> AppleCameraModuleInternal::getCameraFrameForId(
    std::int64_t frameId) {
    auto renderer = videoCamera_->cameraFrameRenderer();
    if (!renderer) return nullptr;
    auto storage = renderer->baseCameraFrameStorage();
    return storage ? storage->cameraFrameForId(static_cast<long>(frameId)) : nullptr;
}

}  // namespace norvaso::apple

namespace norvaso::ios {

void installPlatformVideoCameraFactories() {
    installOpenGLESVideoCameraFactory([] {
        auto connector = std::make_shared<NVVideoCameraSystemOpenGLESConnector>();
        auto system = NVVideoCameraSystemOpenGLES::create(connector);
        return OpenGLESVideoCamera{connector, system};
    });
    apple::installMetalVideoCameraFactory([](apple::AppleSystemResourceManager& resources) {
        auto connector = std::make_shared<NVVideoCameraSystemMetalConnector>(resources);
        auto system = NVVideoCameraSystemMetal::create(connector);
        return apple::MetalVideoCamera{connector, system};
    });
}

}  // namespace norvaso::ios
