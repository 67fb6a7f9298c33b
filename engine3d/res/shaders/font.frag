// The glyph's coverage (the texture's alpha) in the text colour. A distance-field font stores
// the distance to the outline instead, 0.5 on it: u_cutoff.x scales the result, u_cutoff.y
// widens the edge's ramp.
#ifdef OPENGL_ES
precision mediump float;
#endif

uniform sampler2D u_texture;
#ifdef DISTANCE_FIELD
uniform vec2 u_cutoff;
#endif

varying vec2 v_texCoord;
varying vec4 v_color;

void main()
{
    float coverage = texture2D(u_texture, v_texCoord).a;
#ifdef DISTANCE_FIELD
    float ramp = 0.0625 * u_cutoff.y;
    coverage = u_cutoff.x * smoothstep(0.5 - ramp, 0.5 + ramp, coverage);
#endif
    gl_FragColor = vec4(v_color.rgb, v_color.a * coverage);
}
