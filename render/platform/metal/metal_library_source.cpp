#include "render/platform/metal/metal_camera_frames.h"

namespace norvaso::apple {

// The camera background's shaders. The quad's vertex buffer holds x, y, u, v floats per vertex;
// the YUV functions turn full-range BT.709 into RGB with one matrix:
//   R = Y + 1.57481 V,  G = Y - 0.18732 U - 0.46813 V,  B = Y + 1.8556 U.
const std::string& metalCameraLibrarySource() {
    static const std::string source = R"(#include <metal_stdlib>
using namespace metal;

struct VertexInput {
    float2 position;
    float2 texCoord;
};

struct VertexOutput {
    float4 position [[position]];
    float2 texCoord [[user(textureCoor)]];
};

// Columns (1, 1, 1), (0, -0.18732, 1.8556), (1.57481, -0.46813, 0).
constant half3x3 kColorConversion = half3x3(half3(1.0h, 1.0h, 1.0h),
                                            half3(0.0h, -0.18732h, 1.8556h),
                                            half3(1.57481h, -0.46813h, 0.0h));

vertex VertexOutput NVVertexCameraRenderer(uint vid [[vertex_id]],
                                           const device VertexInput* vertices [[buffer(0)]]) {
    VertexOutput out;
    out.position = float4(vertices[vid].position, 0.0, 1.0);
    out.texCoord = vertices[vid].texCoord;
    return out;
}

// The platform camera's pairs: Cb, then Cr.
fragment half4 NVFragmentCameraRendererYuvNV21(VertexOutput in [[stage_in]],
                                               texture2d<half> lumaTexture [[texture(0)]],
                                               texture2d<half> chromaTexture [[texture(1)]],
                                               sampler textureSampler [[sampler(0)]]) {
    half y = lumaTexture.sample(textureSampler, in.texCoord).r;
    half2 uv = chromaTexture.sample(textureSampler, in.texCoord).rg - half2(0.5h, 0.5h);
    return half4(kColorConversion * half3(y, uv.x, uv.y), 1.0h);
}

// NV21 of camera-input plug-ins: Cr, then Cb.
fragment half4 NVFragmentCameraRendererYuvNV21CrFirst(VertexOutput in [[stage_in]],
                                                      texture2d<half> lumaTexture [[texture(0)]],
                                                      texture2d<half> chromaTexture [[texture(1)]],
                                                      sampler textureSampler [[sampler(0)]]) {
    half y = lumaTexture.sample(textureSampler, in.texCoord).r;
    half2 vu = chromaTexture.sample(textureSampler, in.texCoord).rg - half2(0.5h, 0.5h);
    return half4(kColorConversion * half3(y, vu.y, vu.x), 1.0h);
}

fragment half4 NVFragmentCameraRendererYuvYV12(VertexOutput in [[stage_in]],
                                               texture2d<half> lumaTexture [[texture(0)]],
                                               texture2d<half> chromaUTexture [[texture(1)]],
                                               texture2d<half> chromaVTexture [[texture(2)]],
                                               sampler textureSampler [[sampler(0)]]) {
    half y = lumaTexture.sample(textureSampler, in.texCoord).r;
    half u = chromaUTexture.sample(textureSampler, in.texCoord).r - 0.5h;
    half v = chromaVTexture.sample(textureSampler, in.texCoord).r - 0.5h;
    return half4(kColorConversion * half3(y, u, v), 1.0h);
}

fragment half4 NVFragmentCameraRendererRgb(VertexOutput in [[stage_in]],
                                           texture2d<half> rgbTexture [[texture(0)]],
                                           sampler textureSampler [[sampler(0)]]) {
    half4 color = rgbTexture.sample(textureSampler, in.texCoord);
    return half4(color.r, color.g, color.b, 1.0h);
}

fragment half4 NVFragmentCameraRendererSimple(VertexOutput in [[stage_in]]) {
    return half4(1.0h, 0.0h, 0.0h, 1.0h);
}
)";
    return source;
}

}  // namespace norvaso::apple
