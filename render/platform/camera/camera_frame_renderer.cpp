#include "render/platform/camera/camera_frame_renderer.h"

#include "sdk/foundation/logger.h"

namespace norvaso::universal_sdk {

CameraFrameRenderer::~CameraFrameRenderer() = default;

void CameraFrameRenderer::disconnect() {
    if (dataSource_) dataSource_->disconnect();
}

void CameraFrameRenderer::setDataSource(std::unique_ptr<CameraFrameRendererDataSource> source) {
    if (!source) {
        common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Rendering,
                                 "%s", "camera frame renderer: a null data source is ignored");
        return;
    }
    if (dataSource_) dataSource_->disconnect();
    std::unique_ptr<CameraFrameRendererDataSource> previous = std::move(dataSource_);
    dataSource_ = std::move(source);
    previous.reset();
    dataSource_->setGeometryUpdateRequiredHandler(geometryUpdateHandler_);
}

}  // namespace norvaso::universal_sdk
