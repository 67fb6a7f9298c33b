#include "vision/objecttracking/gpu/texture_renderer_shaders.h"

namespace ostrel::texture_renderer_shaders {

// Clip z of the projection is the linear depth (z - near) / (far - near) with w = z; the depth
// test works on that linear depth once clip z is stretched to GL's -w..w.
const char* const kStage1Vertex = R"(#version 100
attribute vec3 a_vertexPos;
attribute vec2 a_texCoord;
uniform mat4 u_projection_modelview;
varying mediump float v_depth;
varying highp vec2 v_texCoord;
void main() {
    vec4 clip = u_projection_modelview * vec4(a_vertexPos, 1.0);
    v_depth = clip.z;
    v_texCoord = a_texCoord;
    clip.z = (2.0 * clip.z - 1.0) * clip.w;
    gl_Position = clip;
}
)";

// The texture holds the image once over the coordinates' span (u_texSpan) and is clamped at its
// border; a sub-mesh whose coordinates leave the span repeats it (u_repeat), as model files mean
// such coordinates. The coordinates are highp: a texel of a repeated 256-texel image is 1/256 of
// a coordinate of up to a few units.
const char* const kStage1Fragment = R"(#version 100
precision mediump float;
uniform sampler2D u_samplerId;
uniform highp vec2 u_texSpan;
uniform bool u_repeat;
varying mediump float v_depth;
varying highp vec2 v_texCoord;
void main() {
    highp vec2 at = v_texCoord / u_texSpan;
    if (u_repeat) at = fract(at);
    vec3 texel = texture2D(u_samplerId, at).rgb;
    float luminance = dot(texel, vec3(0.2990112305, 0.5869750977, 0.1140136719));
    gl_FragColor = vec4(v_depth, luminance, 0.0, 1.0);
}
)";

const char* const kQuadVertex = R"(#version 100
attribute vec3 a_vertexPos;
void main() {
    gl_Position = vec4(a_vertexPos, 1.0);
}
)";

// The 5 x 5 kernel (1 4 7 4 1 / 4 16 26 16 4 / 7 26 41 26 7 / ...) / 273 is not separable, so its
// weight is looked up by the distances from the centre.
const char* const kStage1BlurFragment = R"(#version 100
precision mediump float;
uniform sampler2D u_inputTexture;
uniform vec2 u_inputSize;
float weight(int dx, int dy) {
    int a = dx < 0 ? -dx : dx;
    int b = dy < 0 ? -dy : dy;
    int lo = a < b ? a : b;
    int hi = a < b ? b : a;
    if (hi == 0) return 41.0;
    if (hi == 1) return lo == 0 ? 26.0 : 16.0;
    if (lo == 0) return 7.0;
    return lo == 1 ? 4.0 : 1.0;
}
void main() {
    vec2 sum = vec2(0.0);
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            vec2 at = (gl_FragCoord.xy + vec2(float(dx), float(dy))) / u_inputSize;
            sum += weight(dx, dy) * texture2D(u_inputTexture, at).rg;
        }
    }
    gl_FragColor = vec4(sum / 273.0, 0.0, 1.0);
}
)";

// Window y grows upwards: "t" is one pixel up, so gy grows downwards in the image.
const char* const kStage2aFragment = R"(#version 100
precision highp float;
uniform sampler2D u_stage1FrameTexture;
uniform vec2 u_imageSize;
float luminance(float dx, float dy) {
    return texture2D(u_stage1FrameTexture, (gl_FragCoord.xy + vec2(dx, dy)) / u_imageSize).g;
}
void main() {
    float tl = luminance(-1.0, 1.0);
    float t = luminance(0.0, 1.0);
    float tr = luminance(1.0, 1.0);
    float l = luminance(-1.0, 0.0);
    float r = luminance(1.0, 0.0);
    float bl = luminance(-1.0, -1.0);
    float b = luminance(0.0, -1.0);
    float br = luminance(1.0, -1.0);
    float gx = 3.0 * (tr - tl) + 10.0 * (r - l) + 3.0 * (br - bl);
    float gy = 3.0 * (bl - tl) + 10.0 * (b - t) + 3.0 * (br - tr);
    gl_FragColor = vec4(gx / 32.0 + 0.5, gy / 32.0 + 0.5, 0.0, 1.0);
}
)";

// Shared by the two point stages: point 340 j + k of the fragment in column k, row j, decoded
// from texels 3k .. 3k + 2 of row j, and its projection. The digits are taken back as whole
// numbers before they are combined: a driver may turn a byte into a float to about 12 bits only
// (llvmpipe does), which would cost the projection a twentieth of a pixel.
#define NV_POINT_DECODING \
    "uniform sampler2D u_positionTexture;\n" \
    "uniform vec2 u_positionTextureSize;\n" \
    "uniform float u_maxPointCoord;\n" \
    "uniform mat4 u_projection_modelview;\n" \
    "float coordinate(float texel, float row) {\n" \
    "    vec4 b = texture2D(u_positionTexture, vec2((texel + 0.5) / u_positionTextureSize.x,\n" \
    "                                               (row + 0.5) / u_positionTextureSize.y));\n" \
    "    vec4 digits = floor(b * 255.0 + 0.5);\n" \
    "    float whole = digits.r * 65025.0 + digits.g * 255.0 + digits.b;\n" \
    "    return u_maxPointCoord * (whole / 16581375.0) * (1.0 - 2.0 * digits.a / 255.0);\n" \
    "}\n" \
    "vec2 textureCoordinate(vec4 p) {\n" \
    "    return (p.xy / p.w + 1.0) / 2.0;\n" \
    "}\n" \
    "vec4 projectedPoint() {\n" \
    "    float column = floor(gl_FragCoord.x);\n" \
    "    float row = floor(gl_FragCoord.y);\n" \
    "    vec3 point = vec3(coordinate(3.0 * column, row), coordinate(3.0 * column + 1.0, row),\n" \
    "                      coordinate(3.0 * column + 2.0, row));\n" \
    "    return u_projection_modelview * vec4(point, 1.0);\n" \
    "}\n"

const char* const kStage2bFragment = "#version 100\n"
    "precision highp float;\n"
    NV_POINT_DECODING
    R"(uniform sampler2D u_stage2aGradTexture;
uniform sampler2D u_stage1DepthTexture;
uniform vec2 u_stage1DepthTextureSize;
uniform float u_depthTolerance;
float depthAt(vec2 at) {
    return texture2D(u_stage1DepthTexture, at).r;
}
void main() {
    vec4 p = projectedPoint();
    vec2 q = textureCoordinate(p);
    vec2 step = 4.0 / u_stage1DepthTextureSize;
    bool depthMatch = abs(depthAt(q) - p.z) < u_depthTolerance;
    bool inside = depthAt(q + vec2(0.0, step.y)) > 0.0 && depthAt(q - vec2(step.x, 0.0)) > 0.0 &&
                  depthAt(q + vec2(step.x, 0.0)) > 0.0 && depthAt(q - vec2(0.0, step.y)) > 0.0;
    if (depthMatch && inside) {
        vec4 gradient = texture2D(u_stage2aGradTexture, q);
        gl_FragColor = vec4(1.0, gradient.r, gradient.g, 1.0);
    } else {
        gl_FragColor = vec4(0.0);
    }
}
)";

// Each coordinate of q as two base-255 digits.
const char* const kProjectionFragment = "#version 100\n"
    "precision highp float;\n"
    NV_POINT_DECODING
    R"(vec2 digits(float value) {
    float scaled = 255.0 * value;
    float most = floor(scaled);
    float least = floor(255.0 * fract(scaled));
    return vec2(most, least) / 255.0;
}
void main() {
    vec4 p = projectedPoint();
    vec2 q = textureCoordinate(p);
    gl_FragColor = vec4(digits(q.x), digits(q.y));
}
)";

#undef NV_POINT_DECODING

}  // namespace ostrel::texture_renderer_shaders
