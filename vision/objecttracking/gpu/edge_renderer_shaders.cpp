#include "vision/objecttracking/gpu/edge_renderer_shaders.h"

namespace ostrel::edge_renderer_shaders {

const char* const kStage1Vertex = R"(#version 300 es
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
uniform mat4 mvp;
uniform vec4 linearDepthRow;
out float linearDepth;
out vec2 uv;
void main() {
    vec4 clip = mvp * vec4(position, 1.0);
    // The projection maps depth to 0..w; GL clips -w..w.
    clip.z = 2.0 * clip.z - clip.w;
    gl_Position = clip;
    linearDepth = dot(linearDepthRow, vec4(position, 1.0));
    uv = texCoord;
}
)";

const char* const kStage1Fragment = R"(#version 300 es
precision highp float;
uniform sampler2D diffuse;
uniform sampler2D ignoreMask;
in float linearDepth;
in vec2 uv;
out vec4 colour;
void main() {
    float scaled = 255.0 * linearDepth;
    float whole = floor(scaled);
    vec3 texel = texture(diffuse, uv).rgb;
    float luminance = dot(texel, vec3(0.2990112305, 0.5869750977, 0.1140136719));
    float masked = texture(ignoreMask, uv).r;
    colour = vec4(whole / 255.0, scaled - whole, luminance * (0.5 - 1.0 / 255.0) + 0.5 * masked, 1.0);
}
)";

// The same picture for a mesh without ignore masks: the mask would read 0 everywhere, and adding
// 0.5 x 0 changes no bit of the luminance term, so the mask fetch is left out of every fragment.
const char* const kStage1FragmentUnmasked = R"(#version 300 es
precision highp float;
uniform sampler2D diffuse;
in float linearDepth;
in vec2 uv;
out vec4 colour;
void main() {
    float scaled = 255.0 * linearDepth;
    float whole = floor(scaled);
    vec3 texel = texture(diffuse, uv).rgb;
    float luminance = dot(texel, vec3(0.2990112305, 0.5869750977, 0.1140136719));
    colour = vec4(whole / 255.0, scaled - whole, luminance * (0.5 - 1.0 / 255.0), 1.0);
}
)";

const char* const kQuadVertex = R"(#version 300 es
layout(location = 0) in vec3 position;
void main() {
    gl_Position = vec4(position, 1.0);
}
)";

const char* const kStage2Fragment = R"(#version 300 es
precision highp float;
precision highp int;
uniform highp sampler2D stage1;
uniform vec2 imageSize;
uniform float gradThreshold;
uniform vec2 depthRange;    // near, far
uniform vec2 xyProjection;  // 1 / P(0,0), 1 / P(1,1)
out vec4 colour;

const float kMaskedLuminanceScale = 0.5 - 1.0 / 255.0;
const float c11 = 0.0341456447301977;
const float c12 = 0.41597911070996;
const float c21 = 0.00378344528042409;
const float c22 = 0.0460917992794185;

// Window sample (dx, dy), dy counted downwards, index (dy + 2) * 5 + dx + 2.
float luminance[25];
float blue[25];
vec3 points[25];

int at(int dx, int dy) { return (dy + 2) * 5 + dx + 2; }

vec4 textureResult() {
    const vec4 k1 = vec4(-0.02038386, -0.03208081, 0.03208081, 0.02038386);
    const vec4 k2 = vec4(-0.1000270, -0.1574259, 0.1574259, 0.1000270);
    const vec4 k3 = vec4(-0.1477037, -0.2324612, 0.2324612, 0.1477037);
    vec4 lineKernel[5] = vec4[5](k1, k2, k3, k2, k1);
    vec2 gradient = vec2(0.0);
    for (int line = -2; line <= 2; ++line) {
        vec4 row = vec4(luminance[at(-2, line)], luminance[at(-1, line)], luminance[at(1, line)],
                        luminance[at(2, line)]);
        vec4 column = vec4(luminance[at(line, 2)], luminance[at(line, 1)], luminance[at(line, -1)],
                           luminance[at(line, -2)]);
        gradient.x += dot(lineKernel[line + 2], row);
        gradient.y += dot(lineKernel[line + 2], column);
    }
    float response = length(gradient);
    bool fullyMasked = true;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if ((abs(dx) != 2 || abs(dy) != 2) && !(blue[at(dx, dy)] > 0.5)) fullyMasked = false;
    if (fullyMasked) response = 0.0;
    if (response > gradThreshold)
        return vec4(1.0, gradient / (response + 0.000001) * 0.5 + 0.5, 1.0);
    return vec4(0.0, 0.0, 0.0, 1.0);
}

vec4 normalResult() {
    vec3 normals[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            vec3 here = points[at(c - 2, r - 2)];
            vec3 right = points[at(c - 1, r - 2)];
            vec3 below = points[at(c - 2, r - 1)];
            vec3 belowRight = points[at(c - 1, r - 1)];
            normals[r * 4 + c] = -normalize(cross(below - right, here - belowRight));
        }
    vec3 dndx = vec3(0.0);
    vec3 dndy = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        bool outer = i == 0 || i == 3;
        float cOuter = outer ? c11 : c12;
        float cInner = outer ? c21 : c22;
        dndx += cOuter * (normals[i * 4 + 3] - normals[i * 4]) +
                cInner * (normals[i * 4 + 2] - normals[i * 4 + 1]);
        dndy += cOuter * (normals[i] - normals[12 + i]) + cInner * (normals[4 + i] - normals[8 + i]);
    }
    vec2 gradient = vec2(length(dndx) * sign(dndx.z), length(dndy) * sign(dndy.z));
    float gradientLength = length(gradient);
    // A 90 degree fold gives 1.
    if (gradientLength * 0.707107 > 0.25)
        return vec4(1.0, gradient / (gradientLength + 0.000001) * 0.5 + 0.5, 1.0);
    return vec4(0.0, 0.0, 0.0, 1.0);
}

void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    ivec2 last = ivec2(imageSize) - 1;
    // The fragment's centre with y counted downwards from the top row.
    vec2 centre = vec2(gl_FragCoord.x, imageSize.y - gl_FragCoord.y);
    float near = depthRange.x;
    float far = depthRange.y;
    vec4 texels[25];
    bool onlyBackground = true;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            vec4 texel = texelFetch(stage1, clamp(pixel + ivec2(dx, -dy), ivec2(0), last), 0);
            texels[at(dx, dy)] = texel;
            if ((texel.r * 255.0 + texel.g) / 255.0 < 1.0) onlyBackground = false;
        }
    // A window of background alone is flat and uniform: neither result can be an edge there, and
    // most of a frame is such windows.
    if (onlyBackground) {
        colour = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            vec4 texel = texels[at(dx, dy)];
            float depth = (texel.r * 255.0 + texel.g) / 255.0;
            float background = depth >= 1.0 ? 1.0 : 0.0;
            // Background reads strongly negative, so silhouettes give texture edges too.
            float value = texel.b - background;
            if (value >= 0.5) value -= 0.5;
            luminance[at(dx, dy)] = value / kMaskedLuminanceScale;
            blue[at(dx, dy)] = texel.b;
            vec2 p = (centre + vec2(float(dx), -float(dy))) * 2.0 / imageSize - 1.0;
            float z = near + (far - near) * depth;
            points[at(dx, dy)] = vec3(p.x * xyProjection.x * z, p.y * xyProjection.y * z, z);
        }
    vec4 fromTexture = textureResult();
    colour = fromTexture.r == 1.0 ? fromTexture : normalResult();
}
)";

const char* const kStage3Fragment = R"(#version 300 es
precision highp float;
precision highp int;
uniform highp sampler2D stage1;
uniform highp sampler2D edges;
uniform highp sampler2D positions;
uniform highp sampler2D orientations;
uniform mat4 pointMatrix;  // MVP with its third row the linear-depth row
uniform vec2 edgeImageSize;
uniform int gridRows;
uniform float maxPointCoord;
uniform float depthTolerance;
out vec4 colour;

float decode(vec4 texel, float scale) {
    return (texel.r + texel.g / 255.0 + texel.b / 65025.0) * scale * (1.0 - 2.0 * texel.a);
}

vec3 pointValue(sampler2D grid, int column, int row, float scale) {
    return vec3(decode(texelFetch(grid, ivec2(3 * column, row), 0), scale),
                decode(texelFetch(grid, ivec2(3 * column + 1, row), 0), scale),
                decode(texelFetch(grid, ivec2(3 * column + 2, row), 0), scale));
}

float depthAt(vec2 t) {
    vec4 texel = texture(stage1, t);
    return (texel.r * 255.0 + texel.g) / 255.0;
}

bool onRenderedSurface(vec2 t, float pointDepth, vec2 texel) {
    vec2 offsets[5] = vec2[5](vec2(0.0), vec2(texel.x, 0.0), vec2(-texel.x, 0.0), vec2(0.0, texel.y),
                              vec2(0.0, -texel.y));
    for (int i = 0; i < 5; ++i)
        if (abs(depthAt(t + offsets[i]) - pointDepth) < depthTolerance) return true;
    return false;
}

bool onStraightEdge(vec2 t, vec2 along, vec2 across, vec2 texel) {
    float steps[5] = float[5](0.0, 1.5, -1.5, 4.0, -4.0);
    vec2 sum = vec2(0.0);
    for (int i = 0; i < 5; ++i) {
        vec4 edge = texture(edges, t + steps[i] * along * texel);
        if (edge.r > 0.5) sum += 0.4 * (edge.gb - 0.5);
    }
    return abs(dot(across, sum)) > 0.9238795325;
}

bool sideHit(vec2 t, vec2 side, vec2 across, vec2 texel) {
    float distances[3] = float[3](3.0, 4.42, 5.84);
    for (int i = 0; i < 3; ++i) {
        vec4 edge = texture(edges, t + distances[i] * side * texel);
        if (edge.r > 0.5 && abs(dot(across, 2.0 * (edge.gb - 0.5))) > 0.8191520443) return true;
    }
    return false;
}

void main() {
    int column = int(gl_FragCoord.x);
    // Point rows run top-down in the read back, which turns GL's rows over.
    int row = gridRows - 1 - int(gl_FragCoord.y);
    vec3 point = pointValue(positions, column, row, maxPointCoord);
    vec3 direction = pointValue(orientations, column, row, 1.0);
    vec4 projected = pointMatrix * vec4(point, 1.0);
    vec2 q = projected.xy / projected.w;
    vec2 t = (q + 1.0) * 0.5;
    vec2 texel = 1.0 / edgeImageSize;
    colour = vec4(0.0);
    if (!onRenderedSurface(t, projected.z, texel)) return;
    vec4 endProjected = pointMatrix * vec4(point + direction, 1.0);
    vec2 line = endProjected.xy / endProjected.w - q;
    float lineLength = length(line);
    if (!(lineLength > 0.001)) return;
    vec2 along = line / lineLength;
    vec2 across = vec2(along.y, -along.x);
    if (!onStraightEdge(t, along, across, texel)) return;
    if (sideHit(t, across, across, texel) && sideHit(t, -across, across, texel)) return;
    colour = vec4(1.0);
}
)";

}  // namespace ostrel::edge_renderer_shaders
