#include "gpu/shader.h"

#include <GLES3/gl3.h>

#include <limits>
#include <string>
#include <utility>

#include "gpu/context_core.h"
#include "gpu/gpu_error.h"

namespace norvaso::gpu {
namespace {

using Result = sdk::CallValue<GlObject>;

// The info log of a shader or program, without the line ends and terminator after it.
std::string infoLog(GLuint object, void (*parameter)(GLuint, GLenum, GLint*),
                    void (*log)(GLuint, GLsizei, GLsizei*, GLchar*)) {
    GLint length = 0;
    parameter(object, GL_INFO_LOG_LENGTH, &length);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) log(object, length, nullptr, text.data());
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
    return text;
}

Result noContext(std::string_view what, std::string_view name) {
    return Result::Failure(
        gpuError(GpuErrorCode::NoCurrentContext, std::string(what) + " '" + std::string(name) +
                                                     "' made without a current OpenGL ES context"));
}

}  // namespace

Result compileShader(ShaderStage stage, std::string_view source, std::string_view name) {
    const char* kind = stage == ShaderStage::Vertex ? "Vertex shader" : "Fragment shader";
    if (detail::ContextCore::current() == nullptr) return noContext(kind, name);
    // GL takes the length as a GLint, and a negative one as "up to the first NUL".
    if (source.size() > static_cast<std::size_t>(std::numeric_limits<GLint>::max())) {
        return Result::Failure(gpuError(GpuErrorCode::ShaderCompile,
                                        std::string(kind) + " '" + std::string(name) +
                                            "' not compiled: its source is too long"));
    }
    GlObject shader(
        ObjectKind::Shader,
        glCreateShader(stage == ShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER));
    if (!shader) {
        return Result::Failure(
            gpuError(GpuErrorCode::ShaderCompile,
                     std::string(kind) + " '" + std::string(name) + "' not created"));
    }
    const GLchar* text = source.data();
    const GLint length = static_cast<GLint>(source.size());
    glShaderSource(shader.name(), 1, &text, &length);
    glCompileShader(shader.name());
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader.name(), GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        return Result::Failure(
            gpuError(GpuErrorCode::ShaderCompile,
                     std::string(kind) + " '" + std::string(name) + "' does not compile:\n" +
                         infoLog(shader.name(), glGetShaderiv, glGetShaderInfoLog)));
    }
    return Result::SuccessCallValue(std::move(shader));
}

Result linkProgram(const GlObject& vertexShader, const GlObject& fragmentShader,
                   std::string_view name) {
    if (detail::ContextCore::current() == nullptr) return noContext("Program", name);
    GlObject program(ObjectKind::Program, glCreateProgram());
    if (!program || !vertexShader || !fragmentShader) {
        return Result::Failure(gpuError(
            GpuErrorCode::ProgramLink,
            "Program '" + std::string(name) +
                "' not linked: " + (program ? "a shader is missing" : "no program object")));
    }
    glAttachShader(program.name(), vertexShader.name());
    glAttachShader(program.name(), fragmentShader.name());
    glLinkProgram(program.name());
    GLint linked = GL_FALSE;
    glGetProgramiv(program.name(), GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        return Result::Failure(
            gpuError(GpuErrorCode::ProgramLink,
                     "Program '" + std::string(name) + "' does not link:\n" +
                         infoLog(program.name(), glGetProgramiv, glGetProgramInfoLog)));
    }
    return Result::SuccessCallValue(std::move(program));
}

Result buildProgram(std::string_view vertexSource, std::string_view fragmentSource,
                    std::string_view name) {
    Result vertex = compileShader(ShaderStage::Vertex, vertexSource, name);
    if (!vertex.isSuccess()) return vertex;
    Result fragment = compileShader(ShaderStage::Fragment, fragmentSource, name);
    if (!fragment.isSuccess()) return fragment;
    // The shader objects are flagged for deletion with the program that holds them.
    return linkProgram(vertex.value, fragment.value, name);
}

}  // namespace norvaso::gpu
