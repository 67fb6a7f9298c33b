#pragma once

namespace norvaso::sdk {

// The graphics interface a rendering module works with. Values outside these four stand for
// "none of them".
enum class RenderingAPI : int {
    OpenGL_ES_2 = 0,
    OpenGL_ES_3 = 1,
    Metal = 2,
    D3D11 = 3,
};

}  // namespace norvaso::sdk
