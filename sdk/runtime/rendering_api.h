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

// The OpenGL ES version a rendering context is made for.
enum class OpenGLESRenderingAPI : int { OpenGLES2 = 0, OpenGLES3 = 1 };

// OpenGL ES 2 stays 2; every other value is taken as OpenGL ES 3.
constexpr RenderingAPI toRenderingAPI(OpenGLESRenderingAPI api) {
    return api == OpenGLESRenderingAPI::OpenGLES2 ? RenderingAPI::OpenGL_ES_2
                                                  : RenderingAPI::OpenGL_ES_3;
}

}  // namespace norvaso::sdk
