#include "render/platform/camera/opengles_renderable_camera_frame.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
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
// from `offset` bytes into the plane. The last row may carry fewer texels (`lastRowWidth`, -1 for
// all of them): camera readers leave out the padding after a plane's last row.
struct TextureUpload {
    GLuint texture;
    int width;
    int height;
    GLenum internalFormat;
    GLenum format;
    const sdk::CameraFramePlane* plane;
    std::size_t offset;
    std::size_t stride;
    int lastRowWidth = -1;

    int lastWidth() const { return lastRowWidth < 0 ? width : lastRowWidth; }
    std::size_t rowBytes() const {
        return static_cast<std::size_t>(std::max(width, 0)) * bytesPerTexel(format);
    }
    // The bytes of the plane the upload reads, counted from its start.
    std::size_t end() const {
        if (width <= 0 || height <= 0) return offset;
        return offset + stride * static_cast<std::size_t>(height - 1) +
               static_cast<std::size_t>(std::max(lastWidth(), 0)) * bytesPerTexel(format);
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

bool allFit(std::span<const TextureUpload> uploads, const char* frameKind) {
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
// by one (OpenGL ES 2 has no unpack row length), and a short last row on its own. `allocate`
// makes the texture's storage of the upload's size instead of replacing its contents.
void uploadAll(std::span<const TextureUpload> uploads, bool allocate) {
    GLint previousAlignment = 4;
    gl().glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    gl().glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl().glActiveTexture(GL_TEXTURE0);
    for (const TextureUpload& upload : uploads) {
        gl().glBindTexture(GL_TEXTURE_2D, upload.texture);
        const auto* bytes = static_cast<const std::uint8_t*>(upload.plane->getData());
        if (bytes != nullptr) bytes += upload.offset;
        const bool rowsFollow = upload.stride == upload.rowBytes();
        const bool oneBlock = rowsFollow && upload.lastWidth() == upload.width;
        if (allocate) {
            gl().glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(upload.internalFormat),
                              upload.width, upload.height, 0, upload.format, GL_UNSIGNED_BYTE,
                              oneBlock ? bytes : nullptr);
            if (oneBlock) continue;
        } else if (oneBlock) {
            gl().glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, upload.width, upload.height,
                                 upload.format, GL_UNSIGNED_BYTE, bytes);
            continue;
        }
        if (upload.width <= 0 || upload.height <= 0) continue;
        const int lastRow = upload.height - 1;
        if (rowsFollow) {
            if (lastRow > 0) {
                gl().glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, upload.width, lastRow, upload.format,
                                     GL_UNSIGNED_BYTE, bytes);
            }
        } else {
            for (int row = 0; row < lastRow; ++row) {
                gl().glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, upload.width, 1, upload.format,
                                     GL_UNSIGNED_BYTE, bytes + upload.stride * row);
            }
        }
        if (upload.lastWidth() > 0) {
            gl().glTexSubImage2D(GL_TEXTURE_2D, 0, 0, lastRow, upload.lastWidth(), 1, upload.format,
                                 GL_UNSIGNED_BYTE,
                                 bytes + upload.stride * static_cast<std::size_t>(lastRow));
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

// What each format reads of its planes. The same plan checks the planes before any texture is
// made (with texture 0) and uploads them, so the check and the upload cannot disagree.

TextureUpload rgbUpload(GLuint texture, sdk::Size<int> size, GLenum format,
                        const sdk::CameraFramePlane& plane) {
    TextureUpload upload{texture, size.width, size.height, format, format, &plane, 0, 0};
    upload.stride = strideOf(plane.getRowStride(), upload.rowBytes());
    return upload;
}

// Luma and chroma; nothing for a plane count other than one or two.
std::optional<std::array<TextureUpload, 2>> nv21Uploads(
    GLuint lumaTexture, GLuint chromaTexture, sdk::Size<int> size,
    const OpenGLESYuvNv21CameraFrameFormat& format,
    const std::vector<sdk::CameraFramePlane>& planes) {
    if (planes.size() != 1 && planes.size() != 2) return std::nullopt;
    TextureUpload luma{lumaTexture,       size.width, size.height, format.lumaInternalFormat,
                       format.lumaFormat, &planes[0], 0,           0};
    luma.stride = strideOf(planes[0].getRowStride(), luma.rowBytes());
    // A chroma row holds a pair for every two columns, the last one of an odd width included.
    const std::size_t chromaRow = 2 * static_cast<std::size_t>(halfUp(size.width));
    TextureUpload chroma{chromaTexture,
                         halfUp(size.width),
                         halfUp(size.height),
                         format.chromaInternalFormat,
                         format.chromaFormat,
                         &planes[0],
                         0,
                         0};
    if (planes.size() == 2) {
        chroma.plane = &planes[1];
        chroma.stride = strideOf(planes[1].getRowStride(), chromaRow);
    } else {
        chroma.offset = luma.stride * static_cast<std::size_t>(std::max(size.height, 0));
        chroma.stride = std::max(luma.stride, chromaRow);
    }
    return std::array{luma, chroma};
}

// Luma, U, V, all from one buffer.
std::array<TextureUpload, 3> yv12Uploads(GLuint lumaTexture, GLuint uTexture, GLuint vTexture,
                                         sdk::Size<int> size,
                                         const OpenGLESYuvYv12CameraFrameFormat& format,
                                         const sdk::CameraFramePlane& plane) {
    const std::size_t height = static_cast<std::size_t>(std::max(size.height, 0));
    TextureUpload luma{lumaTexture,       size.width, size.height, format.lumaInternalFormat,
                       format.lumaFormat, &plane,     0,           0};
    luma.stride = strideOf(plane.getRowStride(), luma.rowBytes());
    // Chroma rows are half as long as luma rows, and an odd row count leaves a last chroma row of
    // its own; for even sizes V starts at width × height and U a quarter of that later.
    const std::size_t chromaStride = (luma.stride + 1) / 2;
    const std::size_t vOffset = luma.stride * height;
    const std::size_t uOffset = vOffset + chromaStride * ((height + 1) / 2);
    TextureUpload u{uTexture,
                    halfUp(size.width),
                    halfUp(size.height),
                    format.chromaUInternalFormat,
                    format.chromaUFormat,
                    &plane,
                    uOffset,
                    chromaStride};
    TextureUpload v{vTexture,
                    halfUp(size.width),
                    halfUp(size.height),
                    format.chromaVInternalFormat,
                    format.chromaVFormat,
                    &plane,
                    vOffset,
                    chromaStride};
    return {luma, u, v};
}

void logRefusal(const char* frameKind, const char* reason, sdk::Size<int> size) {
    common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Rendering,
                             "%s camera frame of %d x %d not uploaded: %s", frameKind, size.width,
                             size.height, reason);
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

bool OpenGLESRgbRenderableCameraFrame::planesCarry(
    sdk::Size<int> frameSize, bool rgba, const std::vector<sdk::CameraFramePlane>& planes) {
    if (planes.empty()) return false;
    return allFit(std::array{rgbUpload(0, frameSize, rgba ? GL_RGBA : GL_RGB, planes[0])}, "RGB");
}

void OpenGLESRgbRenderableCameraFrame::updateFrameData(
    const std::vector<sdk::CameraFramePlane>& planes) {
    const std::array uploads{rgbUpload(texture_, getFrameSize(), format_, planes.at(0))};
    if (!allFit(uploads, "RGB")) return;
    uploadAll(uploads, false);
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

bool OpenGLESYuvNv21RenderableCameraFrame::planesCarry(
    sdk::Size<int> frameSize, const OpenGLESYuvNv21CameraFrameFormat& format,
    const std::vector<sdk::CameraFramePlane>& planes) {
    const auto uploads = nv21Uploads(0, 0, frameSize, format, planes);
    if (!uploads) {
        logRefusal("NV21", "it comes in one plane or two", frameSize);
        return false;
    }
    return allFit(*uploads, "NV21");
}

void OpenGLESYuvNv21RenderableCameraFrame::updateFrameData(
    const std::vector<sdk::CameraFramePlane>& planes) {
    const auto uploads = nv21Uploads(luma_, chroma_, getFrameSize(), format_, planes);
    if (!uploads || !allFit(*uploads, "NV21")) return;
    uploadAll(*uploads, false);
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

bool OpenGLESYuvYv12RenderableCameraFrame::planesCarry(
    sdk::Size<int> frameSize, const OpenGLESYuvYv12CameraFrameFormat& format,
    const std::vector<sdk::CameraFramePlane>& planes) {
    if (planes.empty()) return false;
    return allFit(yv12Uploads(0, 0, 0, frameSize, format, planes[0]), "YV12");
}

void OpenGLESYuvYv12RenderableCameraFrame::updateFrameData(
    const std::vector<sdk::CameraFramePlane>& planes) {
    const auto uploads = yv12Uploads(luma_, u_, v_, getFrameSize(), format_, planes.at(0));
    if (!allFit(uploads, "YV12")) return;
    uploadAll(uploads, false);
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
    const int pixelStride = planes[1].getPixelStride();
    const int chromaColumns = halfUp(size.width);
    const int chromaRows = halfUp(size.height);
    // The bytes a chroma row's samples span: with interleaved chroma (pixel stride 2, V one byte
    // into U) a plane's last sample is one byte before the other plane's.
    const std::int64_t chromaSpan =
        chromaColumns > 0 ? std::int64_t{pixelStride} * (chromaColumns - 1) + 1 : 0;
    if (size.width < 0 || size.height < 0 || lumaStride < size.width || chromaStride < 1 ||
        pixelStride < 1 || chromaStride < chromaSpan) {
        logRefusal("YUV 4:2:0", "its row and pixel strides do not hold its rows", size);
        return;
    }
    // The textures are as wide as the row strides, so the rows follow each other in them; a
    // stride the driver cannot make a texture of is refused here instead of as a GL error.
    GLint largest = 0;
    gl().glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (largest > 0 && (lumaStride > largest || chromaStride > largest || size.height > largest)) {
        common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Rendering,
                                 "YUV 4:2:0 camera frame of %d x %d not uploaded: row strides of "
                                 "%d and %d bytes, textures hold at most %d pixels a side",
                                 size.width, size.height, lumaStride, chromaStride,
                                 static_cast<int>(largest));
        return;
    }
    std::array<TextureUpload, 3> uploads{
        TextureUpload{y_, lumaStride, size.height, format_.lumaInternalFormat, format_.lumaFormat,
                      &planes[0], 0, static_cast<std::size_t>(lumaStride)},
        TextureUpload{u_, chromaStride, chromaRows, format_.chromaUInternalFormat,
                      format_.chromaUFormat, &planes[1], 0, static_cast<std::size_t>(chromaStride)},
        TextureUpload{v_, chromaStride, chromaRows, format_.chromaVInternalFormat,
                      format_.chromaVFormat, &planes[2], 0,
                      static_cast<std::size_t>(chromaStride)}};
    // A plane that ends with its last sample, without the padding after it (as camera readers
    // hand them out), uploads its last row short; the rest of that row is never sampled.
    const int lastRowSamples[] = {size.width, static_cast<int>(chromaSpan),
                                  static_cast<int>(chromaSpan)};
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        if (uploads[i].plane->getDataSize() < uploads[i].end()) {
            uploads[i].lastRowWidth = lastRowSamples[i];
        }
    }
    if (!allFit(uploads, "YUV 4:2:0")) return;
    luminanceRowStride_ = lumaStride;
    chromaRowStride_ = chromaStride;
    chromaPixelStride_ = pixelStride;
    uploadAll(uploads, true);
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
