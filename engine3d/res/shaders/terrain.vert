// Terrain patches: the field's texture coordinate (blend maps, normal map) and one repeated
// coordinate per texture layer.
// Passes built without a patch's defines (colour picking) draw the bare surface.
#ifndef LAYER_COUNT
#define LAYER_COUNT 0
#endif
attribute vec4 a_position;
attribute vec2 a_texCoord;
#ifndef NORMAL_MAP
attribute vec3 a_normal;
uniform mat4 u_inverseTransposeWorldMatrix;
varying vec3 v_normal;
#endif

uniform mat4 u_worldViewProjectionMatrix;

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
    gl_Position = u_worldViewProjectionMatrix * a_position;
#ifndef NORMAL_MAP
    v_normal = (u_inverseTransposeWorldMatrix * vec4(a_normal, 0.0)).xyz;
#endif
    v_texCoord0 = a_texCoord;
#if LAYER_COUNT > 0
    v_texCoordLayer0 = a_texCoord * TEXTURE_REPEAT_0;
#endif
#if LAYER_COUNT > 1
    v_texCoordLayer1 = a_texCoord * TEXTURE_REPEAT_1;
#endif
#if LAYER_COUNT > 2
    v_texCoordLayer2 = a_texCoord * TEXTURE_REPEAT_2;
#endif
#if LAYER_COUNT > 3
    v_texCoordLayer3 = a_texCoord * TEXTURE_REPEAT_3;
#endif
}
