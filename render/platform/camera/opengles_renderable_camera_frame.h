#pragma once

#include <GLES3/gl3.h>

#include <cstddef>
#include <vector>

#include "render/platform/camera/frame_shader_source_object.h"
#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/runtime/rendering_api.h"

namespace norvaso::universal_sdk {

using sdk::OpenGLESRenderingAPI;

struct OpenGLESYuvNv21CameraFrameFormat {
    GLenum lumaInternalFormat;
    GLenum lumaFormat;
    GLenum chromaInternalFormat;
    GLenum chromaFormat;
};

struct OpenGLESYuvYv12CameraFrameFormat {
    GLenum lumaInternalFormat;
    GLenum lumaFormat;
    GLenum chromaUInternalFormat;
    GLenum chromaUFormat;
    GLenum chromaVInternalFormat;
    GLenum chromaVFormat;
};

struct OpenGLESYuv888CameraFrameFormat {
    GLenum lumaInternalFormat;
    GLenum lumaFormat;
    GLenum chromaUInternalFormat;
    GLenum chromaUFormat;
    GLenum chromaVInternalFormat;
    GLenum chromaVFormat;
};

// One camera frame as OpenGL ES textures, made, filled and bound on the rendering thread with
// the rendering context current.
//
// 4:2:0 chroma textures hold one sample per 2 x 2 block, the block of a last odd row or column
// included, as the planes of such frames do: halving the size downwards would stretch the chroma
// of odd-sized frames by up to a pixel against their luma.
//
// Uploads read each plane row by row as its row stride says, with unpack alignment 1 (the
// previous alignment is put back), and never past the plane's getDataSize(): a plane too small
// for the frame leaves the textures as they were and the frame not ready (readyForUse() false).
// The frames the converter makes say beforehand whether planes carry a frame of a size
// (planesCarry), so that no texture is made for a frame that claims more than it carries.
class OpenGLESRenderableCameraFrame : public common_code::RenderableCameraFrame {
public:
    using common_code::RenderableCameraFrame::RenderableCameraFrame;
    ~OpenGLESRenderableCameraFrame() override = default;

    // Nothing to do for OpenGL ES: the textures are bound to a program.
    void bind() override {}
    virtual void bind(GLuint program) = 0;

protected:
    // Texture unit 0 active; a new GL_TEXTURE_2D with linear filtering and edges clamped, bound.
    static GLuint createTexture();
    static void allocate(GLenum internalFormat, int width, int height, GLenum format);
    static void bindTexture(GLuint texture, int unit);
};

class OpenGLESRgbRenderableCameraFrame : public OpenGLESRenderableCameraFrame {
public:
    static const OpenGLESRgbFrameShaderSourceObject SOURCE_OBJECT;

    OpenGLESRgbRenderableCameraFrame(sdk::Size<int> frameSize, bool rgba);
    ~OpenGLESRgbRenderableCameraFrame() override;

    // Whether plane 0 holds every row of an RGB (or RGBA) frame of `frameSize`; logs why not.
    static bool planesCarry(sdk::Size<int> frameSize, bool rgba,
                            const std::vector<sdk::CameraFramePlane>& planes);

    const FrameShaderSourceObject& getFrameShaderSourceObject() const override {
        return SOURCE_OBJECT;
    }
    // Throws std::out_of_range without a plane.
    void updateFrameData(const std::vector<sdk::CameraFramePlane>& planes) override;
    void bind(GLuint program) override;

    GLenum getFormat() const { return format_; }
    GLuint texture() const { return texture_; }

private:
    GLenum format_;
    GLuint texture_ = 0;
};

class OpenGLESYuvNv21RenderableCameraFrame : public OpenGLESRenderableCameraFrame {
public:
    // Plug-ins deliver NV21: in each chroma pair Cr comes first.
    static const OpenGLESYuvNv21FrameShaderSourceObject SOURCE_OBJECT;

    OpenGLESYuvNv21RenderableCameraFrame(sdk::Size<int> frameSize,
                                         OpenGLESYuvNv21CameraFrameFormat format);
    ~OpenGLESYuvNv21RenderableCameraFrame() override;

    // Whether one plane or two hold the luma and chroma of a frame of `frameSize`; logs why not.
    static bool planesCarry(sdk::Size<int> frameSize,
                            const OpenGLESYuvNv21CameraFrameFormat& format,
                            const std::vector<sdk::CameraFramePlane>& planes);

    const FrameShaderSourceObject& getFrameShaderSourceObject() const override {
        return SOURCE_OBJECT;
    }
    // One plane (chroma after the luma rows) or two; any other count changes nothing.
    void updateFrameData(const std::vector<sdk::CameraFramePlane>& planes) override;
    void bind(GLuint program) override;

    const OpenGLESYuvNv21CameraFrameFormat& getFormat() const { return format_; }
    GLuint lumaTexture() const { return luma_; }
    GLuint chromaTexture() const { return chroma_; }

private:
    OpenGLESYuvNv21CameraFrameFormat format_;
    GLuint luma_ = 0;
    GLuint chroma_ = 0;
};

class OpenGLESYuvYv12RenderableCameraFrame : public OpenGLESRenderableCameraFrame {
public:
    static const OpenGLESYuvYv12FrameShaderSourceObject SOURCE_OBJECT;

    OpenGLESYuvYv12RenderableCameraFrame(sdk::Size<int> frameSize,
                                         OpenGLESYuvYv12CameraFrameFormat format);
    ~OpenGLESYuvYv12RenderableCameraFrame() override;

    // Whether plane 0 holds luma, Cr and Cb of a frame of `frameSize`; logs why not.
    static bool planesCarry(sdk::Size<int> frameSize,
                            const OpenGLESYuvYv12CameraFrameFormat& format,
                            const std::vector<sdk::CameraFramePlane>& planes);

    const FrameShaderSourceObject& getFrameShaderSourceObject() const override {
        return SOURCE_OBJECT;
    }
    // Plane 0 holds the whole picture: luma, then Cr, then Cb. Throws std::out_of_range without
    // a plane.
    void updateFrameData(const std::vector<sdk::CameraFramePlane>& planes) override;
    void bind(GLuint program) override;

    const OpenGLESYuvYv12CameraFrameFormat& getFormat() const { return format_; }
    GLuint lumaTexture() const { return luma_; }
    GLuint uTexture() const { return u_; }
    GLuint vTexture() const { return v_; }

private:
    OpenGLESYuvYv12CameraFrameFormat format_;
    GLuint luma_ = 0;
    GLuint u_ = 0;
    GLuint v_ = 0;
};

class OpenGLESYuv888RenderableCameraFrame : public OpenGLESRenderableCameraFrame {
public:
    static const OpenGLESYuv888FrameShaderSourceObject SOURCE_OBJECT;

    OpenGLESYuv888RenderableCameraFrame(sdk::Size<int> frameSize,
                                        OpenGLESYuv888CameraFrameFormat format);
    ~OpenGLESYuv888RenderableCameraFrame() override;

    const FrameShaderSourceObject& getFrameShaderSourceObject() const override {
        return SOURCE_OBJECT;
    }
    // Y, U and V planes, the textures as wide as the row strides (U's row and pixel strides
    // serve V too). The chroma planes may be planar (pixel stride 1) or interleaved (pixel
    // stride 2, V one byte into U), and a plane may end with its last sample instead of a whole
    // last row. Strides that do not hold the rows, or make a texture wider than the driver's
    // maximum, are refused (logged, nothing uploaded). Throws std::out_of_range with fewer than
    // three planes.
    void updateFrameData(const std::vector<sdk::CameraFramePlane>& planes) override;
    void bind(GLuint program) override;

    int getLuminanceRowStride() const { return luminanceRowStride_; }
    int getChromaRowStride() const { return chromaRowStride_; }
    int getChromaPixelStride() const { return chromaPixelStride_; }

private:
    OpenGLESYuv888CameraFrameFormat format_;
    GLuint y_ = 0;
    GLuint u_ = 0;
    GLuint v_ = 0;
    int luminanceRowStride_ = 0;
    int chromaRowStride_ = 0;
    int chromaPixelStride_ = 0;
};

// The luma and chroma textures the platform camera filled (Cb first in each pair). It owns and
// uploads nothing.
class OpenGLESYuvNv21RenderableCameraFrameProxy : public OpenGLESRenderableCameraFrame {
public:
    static const OpenGLESYuvNv21FrameShaderSourceObject SOURCE_OBJECT;

    explicit OpenGLESYuvNv21RenderableCameraFrameProxy(sdk::Size<int> frameSize);
    OpenGLESYuvNv21RenderableCameraFrameProxy(sdk::Size<int> frameSize, GLuint lumaTexture,
                                              GLuint chromaTexture);

    const FrameShaderSourceObject& getFrameShaderSourceObject() const override {
        return SOURCE_OBJECT;
    }
    // Throws std::logic_error: the platform filled the textures.
    void updateFrameData(const std::vector<sdk::CameraFramePlane>& planes) override;
    void bind(GLuint program) override;

private:
    GLuint luma_ = 0;
    GLuint chroma_ = 0;
};

}  // namespace norvaso::universal_sdk
