#include "engine3d/core/effect/effect.h"

#include <memory>
#include <vector>

#include "engine3d/base/logger.h"
#include "engine3d/base/matrix.h"
#include "engine3d/base/vector2.h"
#include "engine3d/base/vector3.h"
#include "engine3d/base/vector4.h"
#include "engine3d/core/effect/shader_source.h"

namespace gameplay {

namespace {

struct EffectState {
    std::map<std::string, Effect*> cache;
    Effect* current = nullptr;
    // The current effect's program is the context's current program.
    bool programInUse = false;
};

EffectState& state() {
    static EffectState s;
    return s;
}

std::string textOf(const char* text) { return text != nullptr ? text : std::string(); }

// The info log of a shader or program (the driver's length, 4096 when it reports none) to the
// engine log.
void logInfo(GLuint object, bool program, const char* what, const std::string& path) {
    GLint length = 0;
    if (program) {
        gl().glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    } else {
        gl().glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    if (length <= 0) length = 4096;
    std::vector<GLchar> log(static_cast<std::size_t>(length), '\0');
    if (program) {
        gl().glGetProgramInfoLog(object, length, nullptr, log.data());
    } else {
        gl().glGetShaderInfoLog(object, length, nullptr, log.data());
    }
    log.back() = '\0';
    Logger::log(Logger::LEVEL_ERROR, "%s of '%s' failed:\n%s", what, path.c_str(), log.data());
}

// The shader's text as compiled: with a path, its source with the includes expanded and a
// newline after a non-empty source; without one, the source as given. False when the
// expansion passes the size cap.
bool shaderText(const std::string& path, const std::string& source, std::string& out) {
    if (path.empty()) {
        out = source;
        return source.size() <= kMaxShaderSourceBytes;
    }
    if (!replaceIncludes(path, source, out)) return false;
    if (!source.empty()) out += '\n';
    return true;
}

// A compiled shader, or 0 after the log and the error file.
GLuint compile(GLenum type, const std::string& defines, const std::string& path,
               const std::string& source) {
    const GLuint shader = gl().glCreateShader(type);
    const GLchar* strings[] = {defines.c_str(), "\n", source.c_str()};
    gl().glShaderSource(shader, 3, strings, nullptr);
    gl().glCompileShader(shader);
    GLint status = GL_FALSE;
    gl().glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) return shader;
    logInfo(shader, false, type == GL_VERTEX_SHADER ? "Compiling vertex shader"
                                                    : "Compiling fragment shader",
            path);
    if (!path.empty()) writeShaderToErrorFile(path, source);
    gl().glDeleteShader(shader);
    return 0;
}

}  // namespace

Effect::Effect(GLuint program) : _program(program) {
    static std::uint64_t nextSerial = 1;
    _serial = nextSerial++;
}

Effect::~Effect() {
    if (!_id.empty()) state().cache.erase(_id);
    for (auto& entry : _uniforms) delete entry.second;
    _uniforms.clear();
    if (_program != 0) {
        if (state().current == this) {
            gl().glUseProgram(0);
            state().current = nullptr;
            state().programInUse = false;
        }
        gl().glDeleteProgram(_program);
    }
}

void Effect::reset() {
    state().cache.clear();
    state().current = nullptr;
    state().programInUse = false;
}

Effect* Effect::createFromFile(const char* vertexShaderPath, const char* fragmentShaderPath,
                               const char* defines, const char* fragmentSource,
                               const char* fragmentKey) {
    const std::string vshPath = textOf(vertexShaderPath);
    const std::string fshPath = textOf(fragmentShaderPath);
    const std::string key =
        vshPath + ";" + (fragmentKey != nullptr ? fragmentKey : fshPath) + ";" + textOf(defines);
    auto cached = state().cache.find(key);
    if (cached != state().cache.end()) {
        cached->second->addRef();
        return cached->second;
    }

    std::string vshSource;
    if (vertexShaderPath == nullptr || !readShaderFile(vshPath, vshSource)) return nullptr;
    std::string fshSource;
    if (fragmentSource != nullptr) {
        fshSource = fragmentSource;
    } else if (fragmentShaderPath == nullptr || !readShaderFile(fshPath, fshSource)) {
        return nullptr;
    }

    Effect* effect = createFromSource(vshPath.c_str(), vshSource.c_str(), fshPath.c_str(),
                                      fshSource.c_str(), defines);
    if (effect == nullptr) return nullptr;
    effect->_id = key;
    state().cache[key] = effect;
    return effect;
}

Effect* Effect::createFromSource(const char* vshSource, const char* fshSource,
                                 const char* defines) {
    return createFromSource(nullptr, vshSource, nullptr, fshSource, defines);
}

Effect* Effect::createFromSource(const char* vshPath, const char* vshSource, const char* fshPath,
                                 const char* fshSource, const char* defines) {
    const std::string defineLines = defineText(textOf(defines));
    const std::string vertexPath = textOf(vshPath);
    const std::string fragmentPath = textOf(fshPath);

    // An expansion past the size cap fails like an unreadable file: nothing is compiled.
    std::string vertexText;
    if (!shaderText(vertexPath, textOf(vshSource), vertexText)) return nullptr;
    const GLuint vertexShader = compile(GL_VERTEX_SHADER, defineLines, vertexPath, vertexText);
    if (vertexShader == 0) return nullptr;

    std::string fragmentText;
    if (!shaderText(fragmentPath, textOf(fshSource), fragmentText)) {
        gl().glDeleteShader(vertexShader);
        return nullptr;
    }
    const GLuint fragmentShader =
        compile(GL_FRAGMENT_SHADER, defineLines, fragmentPath, fragmentText);
    if (fragmentShader == 0) {
        gl().glDeleteShader(vertexShader);
        return nullptr;
    }

    const GLuint program = gl().glCreateProgram();
    gl().glAttachShader(program, vertexShader);
    gl().glAttachShader(program, fragmentShader);
    gl().glLinkProgram(program);
    GLint linked = GL_FALSE;
    gl().glGetProgramiv(program, GL_LINK_STATUS, &linked);
    gl().glDeleteShader(vertexShader);
    gl().glDeleteShader(fragmentShader);
    if (linked != GL_TRUE) {
        logInfo(program, true, "Linking program", vertexPath + ";" + fragmentPath);
        gl().glDeleteProgram(program);
        return nullptr;
    }

    auto* effect = new Effect(program);
    effect->reflectAttributes();
    effect->reflectUniforms();
    return effect;
}

void Effect::reflectAttributes() {
    GLint count = 0;
    GLint maxLength = 0;
    gl().glGetProgramiv(_program, GL_ACTIVE_ATTRIBUTES, &count);
    gl().glGetProgramiv(_program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &maxLength);
    if (count <= 0 || maxLength <= 0) return;
    std::vector<GLchar> name(static_cast<std::size_t>(maxLength) + 1, '\0');
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        gl().glGetActiveAttrib(_program, static_cast<GLuint>(i), maxLength, nullptr, &size, &type,
                               name.data());
        name[static_cast<std::size_t>(maxLength)] = '\0';
        _vertexAttributes[name.data()] = gl().glGetAttribLocation(_program, name.data());
    }
}

void Effect::reflectUniforms() {
    GLint count = 0;
    GLint maxLength = 0;
    gl().glGetProgramiv(_program, GL_ACTIVE_UNIFORMS, &count);
    gl().glGetProgramiv(_program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
    if (count <= 0 || maxLength <= 0) return;
    std::vector<GLchar> buffer(static_cast<std::size_t>(maxLength) + 1, '\0');
    unsigned int samplerUnit = 0;
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        gl().glGetActiveUniform(_program, static_cast<GLuint>(i), maxLength, nullptr, &size, &type,
                                buffer.data());
        buffer[static_cast<std::size_t>(maxLength)] = '\0';
        // Drivers report an array as 'u_array' or as 'u_array[0]'.
        std::string name = buffer.data();
        const std::size_t bracket = name.rfind('[');
        if (bracket != std::string::npos) name.resize(bracket);
        const GLint location = gl().glGetUniformLocation(_program, name.c_str());
        unsigned int index = 0;
        if (type == GL_SAMPLER_2D || type == GL_SAMPLER_CUBE) {
            index = samplerUnit;
            samplerUnit += static_cast<unsigned int>(size > 0 ? size : 0);
        }
        auto* uniform = new Uniform(name, location, type, index, this);
        auto [it, inserted] = _uniforms.emplace(name, uniform);
        if (!inserted) {
            delete it->second;
            it->second = uniform;
        }
    }
}

GLint Effect::getVertexAttribute(const char* name) const {
    if (name == nullptr) return -1;
    const auto it = _vertexAttributes.find(name);
    return it != _vertexAttributes.end() ? it->second : -1;
}

Uniform* Effect::getUniform(const char* name) const {
    if (name == nullptr) return nullptr;
    const auto it = _uniforms.find(name);
    if (it != _uniforms.end()) return it->second;

    const GLint location = gl().glGetUniformLocation(_program, name);
    if (location < 0) return nullptr;
    // An element of an array ('u_lights[2]') is recorded under its full name with the array's
    // type, so later lookups and the count see it.
    const std::string full = name;
    const auto parent = _uniforms.find(full.substr(0, full.find('[')));
    if (parent == _uniforms.end()) return nullptr;
    auto* uniform = new Uniform(full, location, parent->second->getType(), 0,
                                const_cast<Effect*>(this));
    _uniforms.emplace(full, uniform);
    return uniform;
}

Uniform* Effect::getUniform(unsigned int index) const {
    if (index >= _uniforms.size()) return nullptr;
    auto it = _uniforms.begin();
    std::advance(it, index);
    return it->second;
}

void Effect::setValue(Uniform* uniform, float value) {
    if (uniform != nullptr) gl().glUniform1f(uniform->_location, value);
}

void Effect::setValue(Uniform* uniform, const float* values, unsigned int count) {
    if (uniform != nullptr) {
        gl().glUniform1fv(uniform->_location, static_cast<GLsizei>(count), values);
    }
}

void Effect::setValue(Uniform* uniform, int value) {
    if (uniform != nullptr) gl().glUniform1i(uniform->_location, value);
}

void Effect::setValue(Uniform* uniform, const int* values, unsigned int count) {
    if (uniform != nullptr) {
        gl().glUniform1iv(uniform->_location, static_cast<GLsizei>(count), values);
    }
}

void Effect::setValue(Uniform* uniform, const Matrix& value) {
    if (uniform != nullptr) gl().glUniformMatrix4fv(uniform->_location, 1, GL_FALSE, value.m);
}

void Effect::setValue(Uniform* uniform, const Matrix* values, unsigned int count) {
    if (uniform != nullptr && values != nullptr) {
        gl().glUniformMatrix4fv(uniform->_location, static_cast<GLsizei>(count), GL_FALSE,
                                values->m);
    }
}

void Effect::setValue(Uniform* uniform, const Vector2& value) {
    if (uniform != nullptr) gl().glUniform2f(uniform->_location, value.x, value.y);
}

void Effect::setValue(Uniform* uniform, const Vector2* values, unsigned int count) {
    if (uniform != nullptr) {
        gl().glUniform2fv(uniform->_location, static_cast<GLsizei>(count),
                          reinterpret_cast<const GLfloat*>(values));
    }
}

void Effect::setValue(Uniform* uniform, const Vector3& value) {
    if (uniform != nullptr) gl().glUniform3f(uniform->_location, value.x, value.y, value.z);
}

void Effect::setValue(Uniform* uniform, const Vector3* values, unsigned int count) {
    if (uniform != nullptr) {
        gl().glUniform3fv(uniform->_location, static_cast<GLsizei>(count),
                          reinterpret_cast<const GLfloat*>(values));
    }
}

void Effect::setValue(Uniform* uniform, const Vector4& value) {
    if (uniform != nullptr) {
        gl().glUniform4f(uniform->_location, value.x, value.y, value.z, value.w);
    }
}

void Effect::setValue(Uniform* uniform, const Vector4* values, unsigned int count) {
    if (uniform != nullptr) {
        gl().glUniform4fv(uniform->_location, static_cast<GLsizei>(count),
                          reinterpret_cast<const GLfloat*>(values));
    }
}

void Effect::setValue(Uniform* uniform, Texture::Sampler* sampler) {
    if (uniform == nullptr || sampler == nullptr) return;
    gl().glActiveTexture(GL_TEXTURE0 + uniform->_index);
    sampler->bind();
    gl().glUniform1i(uniform->_location, static_cast<GLint>(uniform->_index));
}

void Effect::setValue(Uniform* uniform, Texture::Sampler* const* values, unsigned int count) {
    if (uniform == nullptr || values == nullptr) return;
    // The unit table is fixed; samplers past it are not bound.
    if (count > kMaxSamplerArray) count = kMaxSamplerArray;
    GLint units[kMaxSamplerArray];
    for (unsigned int i = 0; i < count; ++i) {
        gl().glActiveTexture(GL_TEXTURE0 + uniform->_index + i);
        if (values[i] != nullptr) values[i]->bind();
        units[i] = static_cast<GLint>(uniform->_index + i);
    }
    gl().glUniform1iv(uniform->_location, static_cast<GLsizei>(count), units);
}

void Effect::bind() {
    EffectState& s = state();
    if (s.current == this && s.programInUse) return;
    gl().glUseProgram(_program);
    s.current = this;
    s.programInUse = true;
}

Effect* Effect::getCurrentEffect() { return state().current; }

void Effect::forgetCurrentProgram() { state().programInUse = false; }

}  // namespace gameplay
