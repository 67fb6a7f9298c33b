#pragma once

#include <memory>

#include "render/platform/camera/opengles_renderable_camera_frame.h"
#include "sdk/foundation/managed_camera_frame.h"

namespace norvaso::universal_sdk {

// Turns a managed camera frame of a camera-input plug-in into a renderable frame of one
// graphics API. Empty when the frame cannot be shown.
class ManagedCameraFrameConverter {
public:
    virtual ~ManagedCameraFrameConverter() = default;
    virtual std::shared_ptr<common_code::RenderableCameraFrame> createRenderableCameraFrame(
        sdk::ManagedCameraFrame& frame) = 0;
};

// Makes a new frame, with new textures, for every managed frame, on the rendering thread with
// the rendering context current. NV21 (colour space 0), YV12 (3), RGB (4) and RGBA (5) are
// shown; any other colour space, a frame larger than the driver's texture limit, a negative
// size, or planes too small for the frame give no frame; the planes are checked before any
// texture is made.
class OpenGLESManagedCameraFrameConverter : public ManagedCameraFrameConverter {
public:
    explicit OpenGLESManagedCameraFrameConverter(OpenGLESRenderingAPI api) : api_(api) {}

    std::shared_ptr<common_code::RenderableCameraFrame> createRenderableCameraFrame(
        sdk::ManagedCameraFrame& frame) override;

    // OpenGL ES 2 names the one- and two-channel formats by the unsized extension enumerants;
    // any API value but OpenGL ES 2 takes the OpenGL ES 3 formats.
    static OpenGLESYuvNv21CameraFrameFormat getYuvNv21CameraFrameFormat(OpenGLESRenderingAPI api);
    // Throws std::invalid_argument for a value that is neither OpenGL ES 2 nor 3.
    static OpenGLESYuvYv12CameraFrameFormat getYuvYv12CameraFrameFormat(OpenGLESRenderingAPI api);

private:
    OpenGLESRenderingAPI api_;
};

}  // namespace norvaso::universal_sdk
