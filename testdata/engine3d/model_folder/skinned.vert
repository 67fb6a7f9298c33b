// Skinned, lit vertex shader of the model folder tests (GLSL ES 1.00). Each joint's matrix comes
// as three rows of the palette; up to four joints per vertex.
attribute vec3 a_position;
attribute vec3 a_normal;
attribute vec2 a_texCoord;
attribute vec4 a_blendWeights;
attribute vec4 a_blendIndices;

uniform mat4 u_worldViewProjectionMatrix;
uniform mat4 u_worldViewMatrix;
uniform mat4 u_inverseTransposeWorldViewMatrix;
uniform vec4 u_matrixPalette[SKINNING_JOINT_COUNT * 3];

varying vec3 v_normalView;
varying vec3 v_positionView;
varying vec2 v_texCoord;

vec4 skinnedPosition;
vec3 skinnedNormal;

void addJoint(float index, float weight) {
    int row = int(index) * 3;
    vec4 r0 = u_matrixPalette[row];
    vec4 r1 = u_matrixPalette[row + 1];
    vec4 r2 = u_matrixPalette[row + 2];
    vec4 p = vec4(a_position, 1.0);
    skinnedPosition.xyz += weight * vec3(dot(p, r0), dot(p, r1), dot(p, r2));
    skinnedNormal += weight * vec3(dot(a_normal, r0.xyz), dot(a_normal, r1.xyz), dot(a_normal, r2.xyz));
}

void main() {
    skinnedPosition = vec4(0.0, 0.0, 0.0, 1.0);
    skinnedNormal = vec3(0.0);
    addJoint(a_blendIndices.x, a_blendWeights.x);
    addJoint(a_blendIndices.y, a_blendWeights.y);
    addJoint(a_blendIndices.z, a_blendWeights.z);
    addJoint(a_blendIndices.w, a_blendWeights.w);
    gl_Position = u_worldViewProjectionMatrix * skinnedPosition;
    v_positionView = (u_worldViewMatrix * skinnedPosition).xyz;
    v_normalView = (u_inverseTransposeWorldViewMatrix * vec4(skinnedNormal, 0.0)).xyz;
    v_texCoord = a_texCoord;
}
