#pragma once

#include <GLES3/gl3.h>

#include <array>
#include <string>

#include "render/platform/camera/camera_frame_renderer.h"
#include "render/platform/camera/frame_shader_source_object.h"

namespace norvaso::universal_sdk {

// Draws the camera frame as one full-screen textured quad with OpenGL ES. GL objects are made by
// the first render that finds a frame, in the context current then; the program is rebuilt when
// the frame class changes. render() and destroy() run on the rendering thread.
class OpenGLESCameraFrameRenderer : public CameraFrameRenderer {
public:
    OpenGLESCameraFrameRenderer();
    ~OpenGLESCameraFrameRenderer() override = default;

    void setCamGeometryForRotation(float angle, sdk::Scale2D<float> scale,
                                   const std::array<float, 8>& uvs);
    void render(long frameId, bool clear) override;
    void destroy() override;

    void createShaderProgram(const OpenGLESFrameShaderSourceObject& source);
    void createVertexBufferObject();
    void deleteShaderProgram();
    void deleteVertexBufferObject();
    GLuint compileShader(const std::string& source, GLenum type);

    // x, y, u, v of the four corners, as last laid out.
    const std::array<float, 16>& vertexData() const { return vertexData_; }
    GLuint program() const { return program_; }

private:
    static void clearToBlack();

    std::array<float, 16> vertexData_{};
    GLuint vertexShader_ = 0;
    GLuint fragmentShader_ = 0;
    GLuint program_ = 0;
    GLint positionLocation_ = 0;
    GLint texCoordLocation_ = 0;
    GLuint vertexBuffer_ = 0;
    GLuint indexBuffer_ = 0;
    std::array<GLushort, 6> indexData_{0, 1, 2, 2, 3, 0};
    const FrameShaderSourceObject* sourceObject_ = nullptr;
};

}  // namespace norvaso::universal_sdk
