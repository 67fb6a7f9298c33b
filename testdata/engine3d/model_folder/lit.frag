// Textured surface lit by the ambient colour and one point light (GLSL ES 1.00); opaque.
precision highp float;

uniform sampler2D u_diffuseTexture;
uniform vec3 u_ambientColor;
uniform vec3 u_lightColor;
uniform vec3 u_pointLightPosition;
uniform float u_pointLightRangeInverse;

varying vec3 v_normalView;
varying vec3 v_positionView;
varying vec2 v_texCoord;

void main() {
    vec3 toLight = u_pointLightPosition - v_positionView;
    float attenuation = clamp(1.0 - length(toLight) * u_pointLightRangeInverse, 0.0, 1.0);
    float diffuse = abs(dot(normalize(v_normalView), normalize(toLight)));
    vec3 light = u_ambientColor + u_lightColor * diffuse * attenuation;
    gl_FragColor = vec4(texture2D(u_diffuseTexture, v_texCoord).rgb * min(light, vec3(1.0)), 1.0);
}
