#pragma once

#include <GLES3/gl3.h>

#include <array>

namespace norvaso::universal_sdk {

// The GL state the SDK's own drawing (camera background, rendering plug-in modules) may change,
// kept so the host's or the 3D engine's drawing finds it as it left it. Depth test and face
// culling are only ever switched back on: the SDK's drawing runs with both off, and the state
// that follows expects them on whenever they were.
class OpenGLStateRestorationHelper {
public:
    // Reads the state; texture unit 1 is active afterwards.
    void storeCameraFrameRenderingOpenGLStates();
    // Sets the state read last.
    void loadCameraFrameRenderingOpenGLStates() const;

private:
    bool depthTestEnabled_ = false;
    bool cullFaceEnabled_ = false;
    GLint currentProgram_ = 0;
    std::array<GLint, 4> viewport_{};
    GLint framebufferBinding_ = 0;
    GLint activeTexture_ = 0;
    GLint texture2DUnit0_ = 0;
    GLint texture2DUnit1_ = 1;
    std::array<GLfloat, 4> clearColor_{};
    GLint arrayBufferBinding_ = 0;
    GLint elementArrayBufferBinding_ = 0;
};

}  // namespace norvaso::universal_sdk
