#include "render/platform/camera/managed_camera_frame_converter.h"

#include <stdexcept>

#include "engine3d/graphics/gl.h"
#include "sdk/foundation/logger.h"

namespace norvaso::universal_sdk {

namespace {

// The unsized one- and two-channel formats of OpenGL ES 2's texture_rg extension.
constexpr GLenum kRedExt = 0x1903;
constexpr GLenum kRgExt = 0x8227;

}  // namespace

OpenGLESYuvNv21CameraFrameFormat OpenGLESManagedCameraFrameConverter::getYuvNv21CameraFrameFormat(
    OpenGLESRenderingAPI api) {
    if (api == OpenGLESRenderingAPI::OpenGLES2) return {kRedExt, kRedExt, kRgExt, kRgExt};
    return {GL_R8, GL_RED, GL_RG8, GL_RG};
}

OpenGLESYuvYv12CameraFrameFormat OpenGLESManagedCameraFrameConverter::getYuvYv12CameraFrameFormat(
    OpenGLESRenderingAPI api) {
    switch (api) {
    case OpenGLESRenderingAPI::OpenGLES2:
        return {kRedExt, kRedExt, kRedExt, kRedExt, kRedExt, kRedExt};
    case OpenGLESRenderingAPI::OpenGLES3: return {GL_R8, GL_RED, GL_R8, GL_RED, GL_R8, GL_RED};
    }
    throw std::invalid_argument("no YV12 texture formats for this OpenGL ES API");
}

std::shared_ptr<common_code::RenderableCameraFrame>
OpenGLESManagedCameraFrameConverter::createRenderableCameraFrame(sdk::ManagedCameraFrame& frame) {
    const sdk::ColorCameraFrameMetadata& metadata = frame.getColorMetadata();
    const sdk::Size<int> size = metadata.getPixelSize();
    const sdk::ColorSpace space = metadata.getFrameColorSpace();
    if (space != sdk::ColorSpace::YUV_420_NV21 && space != sdk::ColorSpace::YUV_420_YV12 &&
        space != sdk::ColorSpace::RGB && space != sdk::ColorSpace::RGBA) {
        return nullptr;
    }
    GLint maxTextureSize = 0;
    gameplay::gl().glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    if (size.width < 0 || size.height < 0) {
        common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Rendering,
                                 "camera frame of %d x %d not shown: a negative size", size.width,
                                 size.height);
        return nullptr;
    }
    // A table that reports no limit (0) sets none.
    if (maxTextureSize > 0 && (size.width > maxTextureSize || size.height > maxTextureSize)) {
        common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Rendering,
                                 "camera frame of %d x %d not shown: textures hold at most %d "
                                 "pixels a side",
                                 size.width, size.height, static_cast<int>(maxTextureSize));
        return nullptr;
    }
    // A frame without planes has nothing to show (the upload would throw for some formats).
    const std::vector<sdk::CameraFramePlane> planes = frame.getRequestedData();
    if (planes.empty()) return nullptr;

    // The planes are checked against the size the frame claims before any texture is made: a
    // frame that claims a large picture but carries a few bytes would otherwise cost full-size
    // textures (up to a gigabyte, and seconds of the render thread) before its refusal.
    std::shared_ptr<OpenGLESRenderableCameraFrame> renderable;
    switch (space) {
    case sdk::ColorSpace::RGB:
    case sdk::ColorSpace::RGBA: {
        const bool rgba = space == sdk::ColorSpace::RGBA;
        if (!OpenGLESRgbRenderableCameraFrame::planesCarry(size, rgba, planes)) return nullptr;
        renderable = std::make_shared<OpenGLESRgbRenderableCameraFrame>(size, rgba);
        break;
    }
    case sdk::ColorSpace::YUV_420_NV21: {
        const OpenGLESYuvNv21CameraFrameFormat format = getYuvNv21CameraFrameFormat(api_);
        if (!OpenGLESYuvNv21RenderableCameraFrame::planesCarry(size, format, planes))
            return nullptr;
        renderable = std::make_shared<OpenGLESYuvNv21RenderableCameraFrame>(size, format);
        break;
    }
    default: {
        const OpenGLESYuvYv12CameraFrameFormat format = getYuvYv12CameraFrameFormat(api_);
        if (!OpenGLESYuvYv12RenderableCameraFrame::planesCarry(size, format, planes))
            return nullptr;
        renderable = std::make_shared<OpenGLESYuvYv12RenderableCameraFrame>(size, format);
        break;
    }
    }
    renderable->updateFrameData(planes);
    if (!renderable->readyForUse()) return nullptr;
    return renderable;
}

}  // namespace norvaso::universal_sdk
