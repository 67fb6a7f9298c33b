#include "render/scene/resources/program.h"

#include "platform/shims/pvrt/pvrt_shader.h"
#include "render/scene/resources/random_names.h"

namespace norvaso::sdk_render_core {

using gameplay::gl;

Program* Program::lastUsedProgram = nullptr;
Program::BoundState Program::boundState;

Program::Program(Shader* vertexShader, Shader* fragmentShader)
    : _vertexShader(vertexShader),
      _fragmentShader(fragmentShader),
      _attributes(ShaderSources::getInstance().getAttributes()),
      _uniforms(ShaderSources::getInstance().getUniforms()) {
    for (GLint& location : _uniformLocations) {
        location = -1;
    }
}

Program::~Program() {
    releasePrograms();
    // A later program at the same address must not pass for the current one.
    if (lastUsedProgram == this) {
        lastUsedProgram = nullptr;
    }
}

void Program::releasePrograms() {
    // A program linked again on this object gets a new name with fresh uniforms: neither the
    // current-program cache nor the uniform caches may pass it as already set up.
    if (lastUsedProgram == this) {
        lastUsedProgram = nullptr;
    }
    forgetUniforms();
    if (_programId != 0) {
        gl().glDeleteProgram(_programId);
    }
    for (GLuint name : _reservedIds) {
        if (name != _programId) {
            gl().glDeleteProgram(name);
        }
    }
    _reservedIds.clear();
    _programId = 0;
}

bool Program::loadShaders() {
    const bool vertex = _vertexShader == nullptr || _vertexShader->loadShader();
    const bool fragment = _fragmentShader == nullptr || _fragmentShader->loadShader();
    return vertex && fragment;
}

bool Program::loadShadersRandomized() {
    const bool vertex = _vertexShader == nullptr || _vertexShader->loadShaderRandomized();
    const bool fragment = _fragmentShader == nullptr || _fragmentShader->loadShaderRandomized();
    return vertex && fragment;
}

void Program::readUniformLocations() {
    for (int i = 0; i < ShaderSources::UNIFORM_COUNT; ++i) {
        _uniformLocations[i] = gl().glGetUniformLocation(_programId, _uniforms[i]);
    }
}

bool Program::createProgram() {
    releasePrograms();
    CPVRTString error;
    const GLuint vertex = _vertexShader != nullptr ? _vertexShader->getShaderID() : 0;
    const GLuint fragment = _fragmentShader != nullptr ? _fragmentShader->getShaderID() : 0;
    if (PVRTCreateProgram(&_programId, vertex, fragment, _attributes, ShaderSources::ATTRIBUTE_COUNT, &error) !=
        PVR_SUCCESS) {
        _errorText = error;
        _programId = 0;
        return false;
    }
    _reservedIds.push_back(_programId);
    readUniformLocations();
    return true;
}

bool Program::createRandomIdProgram() {
    releasePrograms();
    auto names = reserveShuffledNames([] { return gl().glCreateProgram(); },
                                      [](std::uint32_t name) { gl().glDeleteProgram(name); });
    if (!names) {
        _errorText = "no program names could be reserved";
        return false;
    }
    _reservedIds = std::move(*names);
    _programId = _reservedIds.front();
    const GLuint vertex = _vertexShader != nullptr ? _vertexShader->getShaderID() : 0;
    const GLuint fragment = _fragmentShader != nullptr ? _fragmentShader->getShaderID() : 0;
    gl().glAttachShader(_programId, vertex);
    gl().glAttachShader(_programId, fragment);
    for (int i = 0; i < ShaderSources::ATTRIBUTE_COUNT; ++i) {
        gl().glBindAttribLocation(_programId, static_cast<GLuint>(i), _attributes[i]);
    }
    gl().glLinkProgram(_programId);
    GLint linked = GL_FALSE;
    gl().glGetProgramiv(_programId, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) {
        readUniformLocations();
        gl().glDetachShader(_programId, vertex);
        gl().glDetachShader(_programId, fragment);
        return true;
    }
    GLint length = 0;
    gl().glGetProgramiv(_programId, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        gl().glGetProgramInfoLog(_programId, length, nullptr, log.data());
    }
    _errorText = log;
    gl().glDeleteProgram(_programId);
    _reservedIds.erase(_reservedIds.begin());
    _programId = 0;
    // Through the shader objects, so that they forget the names too.
    if (_vertexShader != nullptr) {
        _vertexShader->releaseShaders();
    }
    if (_fragmentShader != nullptr) {
        _fragmentShader->releaseShaders();
    }
    return false;
}

void Program::updateProjectionMatrix(const float* matrix) {
    gl().glUniformMatrix4fv(_uniformLocations[0], 1, GL_FALSE, matrix);
}

void Program::setParameter(const char* name, float value) {
    const GLint location = gl().glGetUniformLocation(_programId, name);
    if (location != -1) {
        gl().glUniform1f(location, value);
        // A parameter may name a uniform the draws cache.
        if (location == _uniformLocations[1]) {
            _alphaSent = false;
        }
    }
}

ProgramManager::ProgramManager() : _shaderManager(new ShaderManager) {}

ProgramManager::~ProgramManager() {
    deleteShaders();
    delete _shaderManager;
}

Program* ProgramManager::makeProgram(Program*& slot, EShaderSources vertex, EShaderSources fragment, bool listed) {
    if (slot == nullptr) {
        slot = new Program(_shaderManager->getShader(vertex), _shaderManager->getShader(fragment));
        if (listed) {
            _programs.push_back(slot);
        }
    }
    return slot;
}

Program* ProgramManager::createDefaultColorProgram() {
    return makeProgram(_colorProgram, COLOR_VERTEX_SHADER, COLOR_FRAGMENT_SHADER, true);
}

Program* ProgramManager::createDefaultTextureProgram() {
    return makeProgram(_textureProgram, TEXTURE_VERTEX_SHADER, TEXTURE_FRAGMENT_SHADER, false);
}

Program* ProgramManager::createDefaultCircleProgram() {
    return makeProgram(_circleProgram, CIRCLE_VERTEX_SHADER, CIRCLE_FRAGMENT_SHADER, true);
}

Program* ProgramManager::createDefaultVideoTextureProgram() {
    return makeProgram(_videoTextureProgram, TEXTURE_VERTEX_SHADER, TEXTURE_FRAGMENT_SHADER, true);
}

Program* ProgramManager::createDefaultVideoWithTransparencyTextureProgram() {
    return makeProgram(_videoWithTransparencyProgram, VIDEO_TRANSPARENCY_VERTEX_SHADER,
                       VIDEO_TRANSPARENCY_FRAGMENT_SHADER, true);
}

bool ProgramManager::initDefaultShaders() {
    createDefaultColorProgram();
    createDefaultTextureProgram();
    createDefaultCircleProgram();
    createDefaultVideoTextureProgram();
    createDefaultVideoWithTransparencyTextureProgram();
    return initPrograms();
}

bool ProgramManager::initPrograms() {
    for (Program* program : _programs) {
        if (program->loadShaders()) {
            program->createProgram();
        }
    }
    if (_textureProgram == nullptr) {
        return false;
    }
    bool result = _textureProgram->loadShadersRandomized();
    if (result) {
        result = _textureProgram->createRandomIdProgram();
    }
    return result;
}

void ProgramManager::deleteShaders() {
    _shaderManager->releaseShaders();
    delete _textureProgram;
    for (Program* program : _programs) {
        delete program;
    }
    _programs.clear();
    _colorProgram = _textureProgram = _circleProgram = _videoTextureProgram = _videoWithTransparencyProgram = nullptr;
}

void ProgramManager::removeProgram(Program* program) {
    if (program == nullptr) {
        return;
    }
    _programs.remove(program);
    for (Program** slot : {&_colorProgram, &_textureProgram, &_circleProgram, &_videoTextureProgram,
                           &_videoWithTransparencyProgram}) {
        if (*slot == program) {
            *slot = nullptr;
        }
    }
    delete program;
}

}  // namespace norvaso::sdk_render_core
