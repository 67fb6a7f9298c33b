#include "render/platform/rendering/opengl_state_restoration_helper.h"

#include "engine3d/graphics/gl.h"

namespace norvaso::universal_sdk {

using gameplay::gl;

void OpenGLStateRestorationHelper::storeCameraFrameRenderingOpenGLStates() {
    depthTestEnabled_ = gl().glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
    cullFaceEnabled_ = gl().glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    gl().glGetIntegerv(GL_CURRENT_PROGRAM, &currentProgram_);
    gl().glGetIntegerv(GL_VIEWPORT, viewport_.data());
    gl().glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebufferBinding_);
    gl().glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
    gl().glActiveTexture(GL_TEXTURE0);
    gl().glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture2DUnit0_);
    gl().glActiveTexture(GL_TEXTURE1);
    gl().glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture2DUnit1_);
    gl().glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor_.data());
    gl().glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBufferBinding_);
    gl().glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementArrayBufferBinding_);
}

void OpenGLStateRestorationHelper::loadCameraFrameRenderingOpenGLStates() const {
    if (depthTestEnabled_) gl().glEnable(GL_DEPTH_TEST);
    if (cullFaceEnabled_) gl().glEnable(GL_CULL_FACE);
    gl().glUseProgram(static_cast<GLuint>(currentProgram_));
    gl().glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    gl().glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebufferBinding_));
    // Each binding goes to its own unit, whichever unit the drawing in between left active.
    gl().glActiveTexture(GL_TEXTURE1);
    gl().glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture2DUnit1_));
    gl().glActiveTexture(GL_TEXTURE0);
    gl().glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture2DUnit0_));
    gl().glActiveTexture(static_cast<GLenum>(activeTexture_));
    gl().glClearColor(clearColor_[0], clearColor_[1], clearColor_[2], clearColor_[3]);
    gl().glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBufferBinding_));
    gl().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(elementArrayBufferBinding_));
}

}  // namespace norvaso::universal_sdk
