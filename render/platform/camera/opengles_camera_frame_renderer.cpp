#include "render/platform/camera/opengles_camera_frame_renderer.h"

#include "engine3d/graphics/gl.h"
#include "render/platform/camera/opengles_renderable_camera_frame.h"

namespace norvaso::universal_sdk {

using gameplay::gl;

OpenGLESCameraFrameRenderer::OpenGLESCameraFrameRenderer()
    : CameraFrameRenderer([this](float angle, sdk::Scale2D<float> scale,
                                 const std::array<float, 8>& uvs) {
          setCamGeometryForRotation(angle, scale, uvs);
      }) {}

void OpenGLESCameraFrameRenderer::setCamGeometryForRotation(float angle, sdk::Scale2D<float> scale,
                                                            const std::array<float, 8>& uvs) {
    vertexData_ = cameraQuadVertexData(angle, scale, uvs);
    if (vertexBuffer_ != 0) {
        gl().glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
        gl().glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(vertexData_), vertexData_.data());
    }
}

void OpenGLESCameraFrameRenderer::clearToBlack() {
    gl().glClearColor(0, 0, 0, 1);
    gl().glClear(GL_COLOR_BUFFER_BIT);
}

void OpenGLESCameraFrameRenderer::render(long frameId, bool clear) {
    if (clear || dataSource() == nullptr) {
        clearToBlack();
        return;
    }
    const std::shared_ptr<common_code::RenderableCameraFrame> found =
        dataSource()->getRenderableCameraFrameForId(frameId);
    if (!found) {
        clearToBlack();
        return;
    }
    const FrameShaderSourceObject& source = found->getFrameShaderSourceObject();
    if (&source != sourceObject_) {
        // Only OpenGL ES frames hand out OpenGL ES source objects; the check is made once per
        // change of frame class, and frames of the class the program was built for skip it.
        const auto* glSource = dynamic_cast<const OpenGLESFrameShaderSourceObject*>(&source);
        const sdk::Size<int> size = found->getFrameSize();
        if (glSource == nullptr || dynamic_cast<OpenGLESRenderableCameraFrame*>(found.get()) == nullptr ||
            size.width < 1 || size.height < 1) {
            clearToBlack();
            return;
        }
        deleteShaderProgram();
        createShaderProgram(*glSource);
        createVertexBufferObject();
        sourceObject_ = &source;
    }
    auto* frame = static_cast<OpenGLESRenderableCameraFrame*>(found.get());

    gl().glDisable(GL_DEPTH_TEST);
    gl().glDisable(GL_CULL_FACE);
    // The picture replaces whatever the last frame left: with the scene's blending still on, its
    // overlays would show through it.
    gl().glDisable(GL_BLEND);
    gl().glUseProgram(program_);
    gl().glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    gl().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    gl().glEnableVertexAttribArray(static_cast<GLuint>(positionLocation_));
    gl().glEnableVertexAttribArray(static_cast<GLuint>(texCoordLocation_));
    gl().glVertexAttribPointer(static_cast<GLuint>(positionLocation_), 2, GL_FLOAT, GL_FALSE,
                               4 * sizeof(float), nullptr);
    gl().glVertexAttribPointer(static_cast<GLuint>(texCoordLocation_), 2, GL_FLOAT, GL_FALSE,
                               4 * sizeof(float), reinterpret_cast<const void*>(2 * sizeof(float)));
    frame->bind(program_);
    gl().glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    gl().glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl().glEnable(GL_DEPTH_TEST);
}

GLuint OpenGLESCameraFrameRenderer::compileShader(const std::string& source, GLenum type) {
    const GLuint shader = gl().glCreateShader(type);
    const GLchar* text = source.c_str();
    const GLint length = static_cast<GLint>(source.size());
    gl().glShaderSource(shader, 1, &text, &length);
    gl().glCompileShader(shader);
    GLint compiled = GL_FALSE;
    gl().glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        // Read and dropped: the renderer draws with whatever program results.
        GLchar log[256];
        gl().glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    }
    return shader;
}

void OpenGLESCameraFrameRenderer::createShaderProgram(
    const OpenGLESFrameShaderSourceObject& source) {
    vertexShader_ = compileShader(source.getVertexShaderSource(), GL_VERTEX_SHADER);
    fragmentShader_ = compileShader(source.getFragmentShaderSource(), GL_FRAGMENT_SHADER);
    program_ = gl().glCreateProgram();
    gl().glAttachShader(program_, vertexShader_);
    gl().glAttachShader(program_, fragmentShader_);
    gl().glLinkProgram(program_);
    GLint linked = GL_FALSE;
    gl().glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        GLchar log[256];
        gl().glGetProgramInfoLog(program_, sizeof(log), nullptr, log);
    }
    gl().glUseProgram(program_);
    const GLint position =
        gl().glGetAttribLocation(program_, source.getVertexPositionAttributeName().c_str());
    const GLint texCoord =
        gl().glGetAttribLocation(program_, source.getTextureCoordinateAttributeName().c_str());
    if (position >= 0 && texCoord >= 0) {
        positionLocation_ = position;
        texCoordLocation_ = texCoord;
    }
    const std::vector<std::string> names = source.getTextureUniformNames();
    for (std::size_t unit = 0; unit < names.size(); ++unit) {
        gl().glUniform1i(gl().glGetUniformLocation(program_, names[unit].c_str()),
                         static_cast<GLint>(unit));
    }
}

void OpenGLESCameraFrameRenderer::createVertexBufferObject() {
    if (vertexBuffer_ != 0 || indexBuffer_ != 0) return;
    gl().glGenBuffers(1, &vertexBuffer_);
    gl().glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    gl().glBufferData(GL_ARRAY_BUFFER, sizeof(vertexData_), vertexData_.data(), GL_DYNAMIC_DRAW);
    gl().glGenBuffers(1, &indexBuffer_);
    gl().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    gl().glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indexData_), indexData_.data(),
                      GL_STATIC_DRAW);
}

void OpenGLESCameraFrameRenderer::deleteShaderProgram() {
    if (vertexShader_ != 0) gl().glDeleteShader(vertexShader_);
    if (fragmentShader_ != 0) gl().glDeleteShader(fragmentShader_);
    if (program_ != 0) gl().glDeleteProgram(program_);
    vertexShader_ = fragmentShader_ = program_ = 0;
    sourceObject_ = nullptr;
}

void OpenGLESCameraFrameRenderer::deleteVertexBufferObject() {
    if (vertexBuffer_ != 0) gl().glDeleteBuffers(1, &vertexBuffer_);
    if (indexBuffer_ != 0) gl().glDeleteBuffers(1, &indexBuffer_);
    vertexBuffer_ = indexBuffer_ = 0;
}

void OpenGLESCameraFrameRenderer::destroy() {
    deleteVertexBufferObject();
    deleteShaderProgram();
}

}  // namespace norvaso::universal_sdk
