// Terrain patches: layer 0 underneath, each further layer mixed over it by its blend map's
// channel (a layer without a blend map covers the ones below), lit by one directional light.
precision mediump float;
// Passes built without a patch's defines (colour picking) draw the bare surface.
#ifndef LAYER_COUNT
#define LAYER_COUNT 0
#endif

uniform vec3 u_ambientColor;
uniform vec3 u_lightDirection;
uniform vec3 u_lightColor;
#if LAYER_COUNT > 0
uniform sampler2D u_surfaceLayerMaps[SAMPLER_COUNT];
#endif
#ifdef NORMAL_MAP
uniform sampler2D u_normalMap;
uniform mat4 u_inverseTransposeWorldMatrix;
#else
varying vec3 v_normal;
#endif
#ifdef DEBUG_PATCHES
uniform float u_row;
uniform float u_column;
#endif

varying vec2 v_texCoord0;
#if LAYER_COUNT > 0
varying vec2 v_texCoordLayer0;
#endif
#if LAYER_COUNT > 1
varying vec2 v_texCoordLayer1;
#endif
#if LAYER_COUNT > 2
varying vec2 v_texCoordLayer2;
#endif
#if LAYER_COUNT > 3
varying vec2 v_texCoordLayer3;
#endif

void main()
{
#if LAYER_COUNT > 0
    vec4 color = texture2D(u_surfaceLayerMaps[TEXTURE_INDEX_0], v_texCoordLayer0);
#else
    vec4 color = vec4(1.0);
#endif
#if LAYER_COUNT > 1
#if BLEND_INDEX_1 >= 0
    float weight1 = texture2D(u_surfaceLayerMaps[BLEND_INDEX_1], v_texCoord0)[BLEND_CHANNEL_1];
#else
    float weight1 = 1.0;
#endif
    color = mix(color, texture2D(u_surfaceLayerMaps[TEXTURE_INDEX_1], v_texCoordLayer1), weight1);
#endif
#if LAYER_COUNT > 2
#if BLEND_INDEX_2 >= 0
    float weight2 = texture2D(u_surfaceLayerMaps[BLEND_INDEX_2], v_texCoord0)[BLEND_CHANNEL_2];
#else
    float weight2 = 1.0;
#endif
    color = mix(color, texture2D(u_surfaceLayerMaps[TEXTURE_INDEX_2], v_texCoordLayer2), weight2);
#endif
#if LAYER_COUNT > 3
#if BLEND_INDEX_3 >= 0
    float weight3 = texture2D(u_surfaceLayerMaps[BLEND_INDEX_3], v_texCoord0)[BLEND_CHANNEL_3];
#else
    float weight3 = 1.0;
#endif
    color = mix(color, texture2D(u_surfaceLayerMaps[TEXTURE_INDEX_3], v_texCoordLayer3), weight3);
#endif

#ifdef NORMAL_MAP
    vec3 fieldNormal = texture2D(u_normalMap, v_texCoord0).xyz * 2.0 - 1.0;
    vec3 normal = normalize((u_inverseTransposeWorldMatrix * vec4(fieldNormal, 0.0)).xyz);
#else
    vec3 normal = normalize(v_normal);
#endif
    float diffuse = max(dot(normal, -normalize(u_lightDirection)), 0.0);
    vec3 lit = color.rgb * (u_ambientColor + u_lightColor * diffuse);

#ifdef DEBUG_PATCHES
    // Neighbouring patches in a checkerboard of two shades.
    lit *= mod(u_row + u_column, 2.0) < 0.5 ? 0.75 : 1.0;
#endif
    gl_FragColor = vec4(lit, color.a);
}
