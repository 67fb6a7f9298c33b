#include "platform/shims/pvrt/pvrt_shader.h"

#include <vector>

using gameplay::gl;

namespace {

std::string shaderLog(GLuint shader) {
    GLint length = 0;
    gl().glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) {
        return "the shader did not compile (no log)";
    }
    std::vector<GLchar> log(static_cast<std::size_t>(length));
    GLsizei written = 0;
    gl().glGetShaderInfoLog(shader, length, &written, log.data());
    return std::string(log.data(), static_cast<std::size_t>(written > 0 ? written : 0));
}

std::string programLog(GLuint program) {
    GLint length = 0;
    gl().glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) {
        return "the program did not link (no log)";
    }
    std::vector<GLchar> log(static_cast<std::size_t>(length));
    GLsizei written = 0;
    gl().glGetProgramInfoLog(program, length, &written, log.data());
    return std::string(log.data(), static_cast<std::size_t>(written > 0 ? written : 0));
}

void setError(CPVRTString* errorText, const std::string& text) {
    if (errorText != nullptr) {
        *errorText = text;
    }
}

}  // namespace

EPVRTError PVRTShaderLoadSourceFromMemory(const char* source, GLenum type, GLuint* shader,
                                          CPVRTString* errorText, const char* const* defines,
                                          unsigned defineCount) {
    if (shader == nullptr) {
        setError(errorText, "no place for the shader name");
        return PVR_FAIL;
    }
    *shader = 0;
    if (source == nullptr) {
        setError(errorText, "no shader source");
        return PVR_FAIL;
    }
    std::string text;
    for (unsigned i = 0; defines != nullptr && i < defineCount; ++i) {
        if (defines[i] != nullptr) {
            text += "#define ";
            text += defines[i];
            text += "\n";
        }
    }
    text += source;

    const GLuint name = gl().glCreateShader(type);
    if (name == 0) {
        setError(errorText, "GL made no shader object");
        return PVR_FAIL;
    }
    const GLchar* sources[] = {text.c_str()};
    gl().glShaderSource(name, 1, sources, nullptr);
    gl().glCompileShader(name);
    GLint compiled = GL_FALSE;
    gl().glGetShaderiv(name, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        setError(errorText, shaderLog(name));
        gl().glDeleteShader(name);
        return PVR_FAIL;
    }
    *shader = name;
    return PVR_SUCCESS;
}

EPVRTError PVRTCreateProgram(GLuint* program, GLuint vertexShader, GLuint fragmentShader,
                             const char* const* attributes, int attributeCount, CPVRTString* errorText) {
    if (program == nullptr) {
        setError(errorText, "no place for the program name");
        return PVR_FAIL;
    }
    *program = 0;
    const GLuint name = gl().glCreateProgram();
    if (name == 0) {
        setError(errorText, "GL made no program object");
        return PVR_FAIL;
    }
    gl().glAttachShader(name, vertexShader);
    gl().glAttachShader(name, fragmentShader);
    for (int i = 0; attributes != nullptr && i < attributeCount; ++i) {
        gl().glBindAttribLocation(name, static_cast<GLuint>(i), attributes[i]);
    }
    gl().glLinkProgram(name);
    GLint linked = GL_FALSE;
    gl().glGetProgramiv(name, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        setError(errorText, programLog(name));
        gl().glDeleteProgram(name);
        return PVR_FAIL;
    }
    *program = name;
    return PVR_SUCCESS;
}
