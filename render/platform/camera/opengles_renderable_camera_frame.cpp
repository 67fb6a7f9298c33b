#include "render/platform/camera/opengles_renderable_camera_frame.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "engine3d/graphics/gl.h"
#include "sdk/foundation/logger.h"

namespace norvaso::universal_sdk {

const OpenGLESRgbFrameShaderSourceObject OpenGLESRgbRenderableCameraFrame::SOURCE_OBJECT;
const OpenGLESYuvNv21FrameShaderSourceObject OpenGLESYuvNv21RenderableCameraFrame::SOURCE_OBJECT{
    true};
const OpenGLESYuvYv12FrameShaderSourceObject OpenGLESYuvYv12RenderableCameraFrame::SOURCE_OBJECT;
const OpenGLESYuv888FrameShaderSourceObject OpenGLESYuv888RenderableCameraFrame::SOURCE_OBJECT;
const OpenGLESYuvNv21FrameShaderSourceObject
    OpenGLESYuvNv21RenderableCameraFrameProxy::SOURCE_OBJECT{false};

namespace {

using gameplay::gl;

int bytesPerTexel(GLenum format) {
    switch (format) {
    case GL_RG: return 2;
    case GL_RGB: return 3;
    case GL_RGBA: return 4;
    default: return 1;  // GL_RED and the one-channel formats
    }
}

// One texture's upload from a plane: `height` rows of `width` texels, `stride` bytes apart,
// from `offset` bytes into the plane.
struct TextureUpload {
    GLuint texture;
    int width;
    int height;
    GLenum internalFormat;
    GLenum format;
    const sdk::CameraFramePlane* plane;
    std::size_t offset;
    std::size_t stride;

    std::size_t rowBytes() const {
        return static_cast<std::size_t>(std::max(width, 0)) * bytesPerTexel(format);
    }
    // The bytes of the plane the upload reads, counted from its start.
    std::size_t end() const {
        if (width <= 0 || height <= 0) return offset;
        return offset + stride * static_cast<std::size_t>(height - 1) + rowBytes();
    }
    bool fitsPlane() const {
        if (width <= 0 || height <= 0) return true;
        return plane->getData() != nullptr && end() <= plane->getDataSize();
    }
};

// A row stride shorter than the row means rows that follow each other.
std::size_t strideOf(int rowStride, std::size_t rowBytes) {
    return rowStride > 0 && static_cast<std::size_t>(rowStride) > rowBytes
               ? static_cast<std::size_t>(rowStride)
               : rowBytes;
}

bool allFit(const std::vector<TextureUpload>& uploads, const char* frameKind) {
    for (const TextureUpload& upload : uploads) {
        if (!upload.fitsPlane()) {
            common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Rendering,
                                     "%s camera frame not uploaded: a plane of %u bytes is "
                                     "smaller than the %zu bytes the frame needs",
                                     frameKind, upload.plane->getDataSize(), upload.end());
            return false;
        }
    }
    return true;
}

// Uploads with unpack alignment 1, so rows of any length are read exactly; padded rows go one
// by one (OpenGL ES 2 has no unpack row length). `allocate` makes the texture's storage of the
// upload's size instead of replacing its contents.
void uploadAll(const std::vector<TextureUpload>& uploads, bool allocate) {
    GLint previousAlignment = 4;
    gl().glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    gl().glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl().glActiveTexture(GL_TEXTURE0);
    for (const TextureUpload& upload : uploads) {
        gl().glBindTexture(GL_TEXTURE_2D, upload.texture);
        const auto* bytes = static_cast<const std::uint8_t*>(upload.plane->getData());
        if (bytes != nullptr) bytes += upload.offset;
        if (allocate) {
            gl().glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(upload.internalFormat),
                              upload.width, upload.height, 0, upload.format, GL_UNSIGNED_BYTE,
                              upload.stride == upload.rowBytes() ? bytes : nullptr);
            if (upload.stride == upload.rowBytes()) continue;
        } else if (upload.stride == upload.rowBytes()) {
            gl().glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, upload.width, upload.height,
                                 upload.format, GL_UNSIGNED_BYTE, bytes);
            continue;
        }
        for (int row = 0; row < upload.height; ++row) {
            gl().glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, upload.width, 1, upload.format,
                                 GL_UNSIGNED_BYTE, bytes + upload.stride * row);
        }
    }
    gl().glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
}

// Chroma of 4:2:0 frames: one sample per 2 x 2 block, a last odd row or column included.
int halfUp(int side) {
    return (std::max(side, 0) + 1) / 2;
}

void deleteTextures(std::initializer_list<GLuint> textures) {
    for (GLuint texture : textures) {
        if (texture != 0) gl().glDeleteTextures(1, &texture);
    }
}

}  // namespace

GLuint OpenGLESRenderableCameraFrame::createTexture() {
    GLuint texture = 0;
    gl().glGenTextures(1, &texture);
    gl().glActiveTexture(GL_TEXTURE0);
    gl().glBindTexture(GL_TEXTURE_2D, texture);
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

void OpenGLESRenderableCameraFrame::allocate(GLenum internalFormat, int width, int height,
                                             GLenum format) {
    gl().glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0,
                      format, GL_UNSIGNED_BYTE, nullptr);
}

void OpenGLESRenderableCameraFrame::bindTexture(GLuint texture, int unit) {
    gl().glActiveTexture(GL_TEXTURE0 + unit);
    gl().glBindTexture(GL_TEXTURE_2D, texture);
}

// RGB ---------------------------------------------------------------------------------------

OpenGLESRgbRenderableCameraFrame::OpenGLESRgbRenderableCameraFrame(sdk::Size<int> frameSize,
                                                                   bool rgba)
    : OpenGLESRenderableCameraFrame(frameSize), format_(rgba ? GL_RGBA : GL_RGB) {
    texture_ = createTexture();
    allocate(format_, frameSize.width, frameSize.height, format_);
}

OpenGLESRgbRenderableCameraFrame::~OpenGLESRgbRenderableCameraFrame() {
    deleteTextures({texture_});
}

void OpenGLESRgbRenderableCameraFrame::updateFrameData(
    const std::vector<sdk::CameraFramePlane>& planes) {
    const sdk::CameraFramePlane& plane = planes.at(0);
    const sdk::Size<int> size = getFrameSize();
    TextureUpload upload{texture_, size.width, size.height, format_, format_, &plane, 0, 0};
    upload.stride = strideOf(plane.getRowStride(), upload.rowBytes());
    if (!allFit({upload}, "RGB")) return;
    uploadAll({upload}, false);
    setUpdated(true);
}

void OpenGLESRgbRenderableCameraFrame::bind(GLuint) {
    bindTexture(texture_, 0);
}

// NV21 --------------------------------------------------------------------------------------

OpenGLESYuvNv21RenderableCameraFrame::OpenGLESYuvNv21RenderableCameraFrame(
    sdk::Size<int> frameSize, OpenGLESYuvNv21CameraFrameFormat format)
    : OpenGLESRenderableCameraFrame(frameSize), format_(format) {
    luma_ = createTexture();
    allocate(format_.lumaInternalFormat, frameSize.width, frameSize.height, format_.lumaFormat);
    chroma_ = createTexture();
    allocate(format_.chromaInternalFormat, halfUp(frameSize.width), halfUp(frameSize.height),
             format_.chromaFormat);
}

OpenGLESYuvNv21RenderableCameraFrame::~OpenGLESYuvNv21RenderableCameraFrame() {
    deleteTextures({luma_, chroma_});
}

void OpenGLESYuvNv21RenderableCameraFrame::updateFrameData(
    const std::vector<sdk::CameraFramePlane>& planes) {
    if (planes.size() != 1 && planes.size() != 2) return;
    const sdk::Size<int> size = getFrameSize();
    TextureUpload luma{luma_,          size.width, size.height, format_.lumaInternalFormat,
                       format_.lumaFormat, &planes[0], 0,       0};
    luma.stride = strideOf(planes[0].getRowStride(), luma.rowBytes());
    // A chroma row holds a pair for every two columns, the last one of an odd width included.
    const std::size_t chromaRow = 2 * static_cast<std::size_t>((std::max(size.width, 0) + 1) / 2);
    TextureUpload chroma{chroma_, halfUp(size.width), halfUp(size.height), format_.chromaInternalFormat,
                         format_.chromaFormat, &planes[0], 0, 0};
    if (planes.size() == 2) {
        chroma.plane = &planes[1];
        chroma.stride = strideOf(planes[1].getRowStride(), chromaRow);
    } else {
        chroma.offset = luma.stride * static_cast<std::size_t>(std::max(size.height, 0));
        chroma.stride = std::max(luma.stride, chromaRow);
    }
    if (!allFit({luma, chroma}, "NV21")) return;
    uploadAll({luma, chroma}, false);
    setUpdated(true);
}

void OpenGLESYuvNv21RenderableCameraFrame::bind(GLuint) {
    bindTexture(luma_, 0);
    bindTexture(chroma_, 1);
}

// YV12 --------------------------------------------------------------------------------------

OpenGLESYuvYv12RenderableCameraFrame::OpenGLESYuvYv12RenderableCameraFrame(
    sdk::Size<int> frameSize, OpenGLESYuvYv12CameraFrameFormat format)
    : OpenGLESRenderableCameraFrame(frameSize), format_(format) {
    luma_ = createTexture();
    allocate(format_.lumaInternalFormat, frameSize.width, frameSize.height, format_.lumaFormat);
    u_ = createTexture();
    allocate(format_.chromaUInternalFormat, halfUp(frameSize.width), halfUp(frameSize.height),
             format_.chromaUFormat);
    v_ = createTexture();
    allocate(format_.chromaVInternalFormat, halfUp(frameSize.width), halfUp(frameSize.height),
             format_.chromaVFormat);
}

OpenGLESYuvYv12RenderableCameraFrame::~OpenGLESYuvYv12RenderableCameraFrame() {
    deleteTextures({luma_, u_, v_});
}

void OpenGLESYuvYv12RenderableCameraFrame::updateFrameData(
    const std::vector<sdk::CameraFramePlane>& planes) {
    const sdk::CameraFramePlane& plane = planes.at(0);
    const sdk::Size<int> size = getFrameSize();
    const std::size_t height = static_cast<std::size_t>(std::max(size.height, 0));
    TextureUpload luma{luma_, size.width, size.height, format_.lumaInternalFormat,
                       format_.lumaFormat, &plane, 0, 0};
    luma.stride = strideOf(plane.getRowStride(), luma.rowBytes());
    // Chroma rows are half as long as luma rows, and an odd row count leaves a last chroma row of
    // its own; for even sizes V starts at width × height and U a quarter of that later.
    const std::size_t chromaStride = (luma.stride + 1) / 2;
    const std::size_t vOffset = luma.stride * height;
    const std::size_t uOffset = vOffset + chromaStride * ((height + 1) / 2);
    TextureUpload u{u_, halfUp(size.width), halfUp(size.height), format_.chromaUInternalFormat,
                    format_.chromaUFormat, &plane, uOffset, chromaStride};
    TextureUpload v{v_, halfUp(size.width), halfUp(size.height), format_.chromaVInternalFormat,
                    format_.chromaVFormat, &plane, vOffset, chromaStride};
    if (!allFit({luma, u, v}, "YV12")) return;
    uploadAll({luma, u, v}, false);
    setUpdated(true);
}

void OpenGLESYuvYv12RenderableCameraFrame::bind(GLuint) {
    bindTexture(luma_, 0);
    bindTexture(u_, 1);
    bindTexture(v_, 2);
}

// YUV 4:2:0 with strides --------------------------------------------------------------------

OpenGLESYuv888RenderableCameraFrame::OpenGLESYuv888RenderableCameraFrame(
    sdk::Size<int> frameSize, OpenGLESYuv888CameraFrameFormat format)
    : OpenGLESRenderableCameraFrame(frameSize), format_(format) {
    y_ = createTexture();
    u_ = createTexture();
    v_ = createTexture();
}

OpenGLESYuv888RenderableCameraFrame::~OpenGLESYuv888RenderableCameraFrame() {
    deleteTextures({y_, u_, v_});
}

void OpenGLESYuv888RenderableCameraFrame::updateFrameData(
    const std::vector<sdk::CameraFramePlane>& planes) {
    if (planes.size() < 3) throw std::out_of_range("a YUV 4:2:0 frame needs three planes");
    const sdk::Size<int> size = getFrameSize();
    const int lumaStride = planes[0].getRowStride();
    const int chromaStride = planes[1].getRowStride();
    // The textures are as wide as the rows, so the rows follow each other in them.
    TextureUpload y{y_, lumaStride, size.height, format_.lumaInternalFormat, format_.lumaFormat,
                    &planes[0], 0, 0};
    TextureUpload u{u_, chromaStride, halfUp(size.height), format_.chromaUInternalFormat,
                    format_.chromaUFormat, &planes[1], 0, 0};
    TextureUpload v{v_, chromaStride, halfUp(size.height), format_.chromaVInternalFormat,
                    format_.chromaVFormat, &planes[2], 0, 0};
    for (TextureUpload* upload : {&y, &u, &v}) upload->stride = upload->rowBytes();
    if (lumaStride < size.width || chromaStride < 1 || planes[1].getPixelStride() < 1 ||
        !allFit({y, u, v}, "YUV 4:2:0")) {
        return;
    }
    luminanceRowStride_ = lumaStride;
    chromaRowStride_ = chromaStride;
    chromaPixelStride_ = planes[1].getPixelStride();
    uploadAll({y, u, v}, true);
    setUpdated(true);
}

void OpenGLESYuv888RenderableCameraFrame::bind(GLuint program) {
    bindTexture(y_, 0);
    bindTexture(u_, 1);
    bindTexture(v_, 2);
    gl().glUniform1f(gl().glGetUniformLocation(program, "frameWidth"),
                     static_cast<GLfloat>(getFrameSize().width));
    gl().glUniform1f(gl().glGetUniformLocation(program, "luminanceRowStride"),
                     static_cast<GLfloat>(luminanceRowStride_));
    gl().glUniform1f(gl().glGetUniformLocation(program, "chromaPixelStride"),
                     static_cast<GLfloat>(chromaPixelStride_));
    gl().glUniform1f(gl().glGetUniformLocation(program, "chromaRowStride"),
                     static_cast<GLfloat>(chromaRowStride_));
}

// Proxy -------------------------------------------------------------------------------------

OpenGLESYuvNv21RenderableCameraFrameProxy::OpenGLESYuvNv21RenderableCameraFrameProxy(
    sdk::Size<int> frameSize)
    : OpenGLESRenderableCameraFrame(frameSize) {}

OpenGLESYuvNv21RenderableCameraFrameProxy::OpenGLESYuvNv21RenderableCameraFrameProxy(
    sdk::Size<int> frameSize, GLuint lumaTexture, GLuint chromaTexture)
    : OpenGLESRenderableCameraFrame(frameSize), luma_(lumaTexture), chroma_(chromaTexture) {}

void OpenGLESYuvNv21RenderableCameraFrameProxy::updateFrameData(
    const std::vector<sdk::CameraFramePlane>&) {
    throw std::logic_error("This method should not be called for YUVCameraFrameProxies.");
}

void OpenGLESYuvNv21RenderableCameraFrameProxy::bind(GLuint) {
    bindTexture(luma_, 0);
    bindTexture(chroma_, 1);
}

}  // namespace norvaso::universal_sdk
