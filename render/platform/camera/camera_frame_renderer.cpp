#include "render/platform/camera/camera_frame_renderer.h"

#include "sdk/foundation/logger.h"

namespace norvaso::universal_sdk {

std::array<float, 16> cameraQuadVertexData(float angle, sdk::Scale2D<float> scale,
                                           const std::array<float, 8>& uvs) {
    // Which texture-coordinate pair each corner V0..V3 takes, by the angle.
    int first = 3;
    if (angle == 90.0f) {
        first = 0;
    } else if (angle == 180.0f) {
        first = 1;
    } else if (angle != 0.0f) {
        first = 2;
    }
    const float positions[4][2] = {
        {scale.x, -scale.y}, {scale.x, scale.y}, {-scale.x, scale.y}, {-scale.x, -scale.y}};
    std::array<float, 16> data{};
    for (int corner = 0; corner < 4; ++corner) {
        const int pair = (first + corner) % 4;
        data[corner * 4 + 0] = positions[corner][0];
        data[corner * 4 + 1] = positions[corner][1];
        data[corner * 4 + 2] = uvs[pair * 2];
        data[corner * 4 + 3] = uvs[pair * 2 + 1];
    }
    return data;
}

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
