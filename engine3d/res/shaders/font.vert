// A glyph quad's vertex in the font batch's projection (screen pixels, y down).
uniform mat4 u_projectionMatrix;

attribute vec3 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;

varying vec2 v_texCoord;
varying vec4 v_color;

void main()
{
    gl_Position = u_projectionMatrix * vec4(a_position, 1.0);
    v_texCoord = a_texCoord;
    v_color = a_color;
}
