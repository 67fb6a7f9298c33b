// The sprite's texel tinted by its vertex colour.
#ifdef OPENGL_ES
precision mediump float;
#endif

uniform sampler2D u_texture;

varying vec2 v_texCoord;
varying vec4 v_color;

void main()
{
    gl_FragColor = v_color * texture2D(u_texture, v_texCoord);
}
