// Occluders write depth only: the colour mask is off for their pass, the colour is unused.
precision mediump float;

void main() {
    gl_FragColor = vec4(0.0);
}
