#pragma once

#include <array>
#include <functional>
#include <memory>

#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/foundation/value_types.h"

namespace norvaso::universal_sdk {

// Tells a renderer how to lay out the camera quad: the camera-to-surface angle in degrees, the
// aspect-fill scale, and four texture-coordinate pairs P0..P3.
using GeometryUpdateHandler =
    std::function<void(float angle, sdk::Scale2D<float> scale, const std::array<float, 8>& uvs)>;

// The camera quad's vertex data, x, y, u, v for corners V0..V3: the corners at (±scale.x,
// ±scale.y) and the texture-coordinate pair each takes by the camera-to-surface angle (0, 90, 180,
// any other) from P0..P3.
std::array<float, 16> cameraQuadVertexData(float angle, sdk::Scale2D<float> scale,
                                           const std::array<float, 8>& uvs);

// Finds the camera frame of a frame id and tells the renderer when the quad's geometry changes.
class CameraFrameRendererDataSource {
public:
    virtual ~CameraFrameRendererDataSource() = default;
    // Detaches the source from the parameters it watches.
    virtual void disconnect() = 0;
    virtual std::shared_ptr<common_code::RenderableCameraFrame> getRenderableCameraFrameForId(
        long frameId) = 0;
    virtual void setGeometryUpdateRequiredHandler(GeometryUpdateHandler handler) = 0;
};

// Draws the camera picture as the background of a frame.
class CameraFrameRenderer {
public:
    explicit CameraFrameRenderer(GeometryUpdateHandler geometryUpdateHandler)
        : geometryUpdateHandler_(std::move(geometryUpdateHandler)) {}
    virtual ~CameraFrameRenderer();
    CameraFrameRenderer(const CameraFrameRenderer&) = delete;
    CameraFrameRenderer& operator=(const CameraFrameRenderer&) = delete;

    virtual void disconnect();
    virtual void destroy() = 0;
    // `clear`: only clear the background. Otherwise draws the camera frame of `frameId`, or
    // clears when there is none.
    virtual void render(long frameId, bool clear) = 0;

    // Disconnects and destroys the current source and installs `source`, which then reports
    // geometry changes to this renderer. A null source is ignored (and logged).
    void setDataSource(std::unique_ptr<CameraFrameRendererDataSource> source);
    // The installed source (which frames the background shows); null before one is set.
    CameraFrameRendererDataSource* dataSource() const { return dataSource_.get(); }

private:
    GeometryUpdateHandler geometryUpdateHandler_;
    std::unique_ptr<CameraFrameRendererDataSource> dataSource_;
};

}  // namespace norvaso::universal_sdk
