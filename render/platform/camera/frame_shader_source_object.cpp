#include "render/platform/camera/frame_shader_source_object.h"

namespace norvaso::universal_sdk {

namespace {

// Full-range BT.709, U and V already centred on 0.
const char* const kColourMatrix =
    "    rgb = mat3(       1,       1,      1,\n"
    "                      0, -.18732, 1.8556,\n"
    "                1.57481, -.46813,      0) * yuv;\n";

const char* const kOpaqueOutput = "    gl_FragColor = vec4(rgb, 1);\n}\n";

}  // namespace

std::string OpenGLESFrameShaderSourceObject::getVertexShaderSource() const {
    return "attribute vec4 Position;\n"
           "attribute vec2 TexCoordIn;\n"
           "varying vec2 TexCoordOut;\n"
           "void main(void) {\n"
           "    gl_Position = Position;\n"
           "    TexCoordOut = TexCoordIn;\n"
           "}\n";
}

std::string OpenGLESRgbFrameShaderSourceObject::getFragmentShaderSource() const {
    return std::string("varying lowp vec2 TexCoordOut;\n"
                       "uniform sampler2D texture_rgb;\n"
                       "void main(void) {\n"
                       "    mediump vec3 rgb;\n"
                       "    rgb = texture2D(texture_rgb, TexCoordOut).rgb;\n") +
           kOpaqueOutput;
}

std::vector<std::string> OpenGLESRgbFrameShaderSourceObject::getTextureUniformNames() const {
    return {"texture_rgb"};
}

std::string OpenGLESYuvNv21FrameShaderSourceObject::getFragmentShaderSource() const {
    std::string source =
        "varying lowp vec2 TexCoordOut;\n"
        "uniform sampler2D texture_y;\n"
        "uniform sampler2D texture_uv;\n"
        "void main(void) {\n"
        "    mediump vec3 yuv;\n"
        "    lowp vec3 rgb;\n"
        "    yuv.x = texture2D(texture_y, TexCoordOut).r;\n";
    source += crFirst_ ? "    yuv.yz = texture2D(texture_uv, TexCoordOut).gr - vec2(0.5, 0.5);\n"
                       : "    yuv.yz = texture2D(texture_uv, TexCoordOut).rg - vec2(0.5, 0.5);\n";
    source += kColourMatrix;
    source += kOpaqueOutput;
    return source;
}

std::vector<std::string> OpenGLESYuvNv21FrameShaderSourceObject::getTextureUniformNames() const {
    return {"texture_y", "texture_uv"};
}

std::string OpenGLESYuvYv12FrameShaderSourceObject::getFragmentShaderSource() const {
    return std::string("varying highp vec2 TexCoordOut;\n"
                       "uniform sampler2D texture_y;\n"
                       "uniform sampler2D texture_u;\n"
                       "uniform sampler2D texture_v;\n"
                       "void main(void) {\n"
                       "    mediump vec3 yuv;\n"
                       "    lowp vec3 rgb;\n"
                       "    yuv.x = texture2D(texture_y, TexCoordOut).r;\n"
                       "    yuv.y = texture2D(texture_u, TexCoordOut).r - 0.5;\n"
                       "    yuv.z = texture2D(texture_v, TexCoordOut).r - 0.5;\n") +
           kColourMatrix + kOpaqueOutput;
}

std::vector<std::string> OpenGLESYuvYv12FrameShaderSourceObject::getTextureUniformNames() const {
    return {"texture_y", "texture_u", "texture_v"};
}

std::string OpenGLESYuv888FrameShaderSourceObject::getFragmentShaderSource() const {
    return std::string(
               "varying highp vec2 TexCoordOut;\n"
               "uniform sampler2D texture_y;\n"
               "uniform sampler2D texture_u;\n"
               "uniform sampler2D texture_v;\n"
               "uniform highp float frameWidth;\n"
               "uniform highp float luminanceRowStride;\n"
               "uniform highp float chromaRowStride;\n"
               "uniform highp float chromaPixelStride;\n"
               "void main(void) {\n"
               "    highp vec3 yuv;\n"
               "    highp vec3 rgb;\n"
               "    highp float lumaS = TexCoordOut.x * frameWidth / luminanceRowStride;\n"
               "    highp float chromaWidth = frameWidth * 0.5 * chromaPixelStride;\n"
               "    highp float x = TexCoordOut.x * chromaWidth / chromaRowStride;\n"
               "    highp float chromaS = (floor(x * chromaRowStride / chromaPixelStride) *\n"
               "                           chromaPixelStride + 0.5) / chromaRowStride;\n"
               "    yuv.x = texture2D(texture_y, vec2(lumaS, TexCoordOut.y)).r;\n"
               "    yuv.y = texture2D(texture_u, vec2(chromaS, TexCoordOut.y)).r - 0.5;\n"
               "    yuv.z = texture2D(texture_v, vec2(chromaS, TexCoordOut.y)).r - 0.5;\n") +
           kColourMatrix + kOpaqueOutput;
}

std::vector<std::string> OpenGLESYuv888FrameShaderSourceObject::getTextureUniformNames() const {
    return {"texture_y", "texture_u", "texture_v"};
}

}  // namespace norvaso::universal_sdk
