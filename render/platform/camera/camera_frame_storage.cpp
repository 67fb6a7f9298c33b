#include "render/platform/camera/camera_frame_storage.h"

namespace norvaso::universal_sdk {

std::shared_ptr<OpenGLESYuvNv21RenderableCameraFrameProxy>
NVCameraFrameOpenGLES::convertToRenderableCameraFrame() const {
    if (!hasData()) return nullptr;
    const quartzcore::CGSize size = frameSize();
    auto proxy = std::make_shared<OpenGLESYuvNv21RenderableCameraFrameProxy>(
        sdk::Size<int>(static_cast<int>(size.width), static_cast<int>(size.height)),
        lumaTexture(), chromaTexture());
    proxy->setUpdated(true);
    return proxy;
}

}  // namespace norvaso::universal_sdk
