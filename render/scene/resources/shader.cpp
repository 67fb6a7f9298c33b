#include "render/scene/resources/shader.h"

#include "platform/shims/pvrt/pvrt_shader.h"
#include "render/scene/resources/random_names.h"

namespace norvaso::sdk_render_core {

using gameplay::gl;

namespace {

const char* const kAttributes[] = {"position", "color", "textureCoordinates"};
const char* const kUniforms[] = {"projection", "alpha", "fillColor", "outlineColor", "outlineSize", "texture"};

const char* const kSources[] = {
    // 0: colour vertex
    "attribute vec4 position;\n"
    "attribute vec4 color;\n"
    "varying vec4 colorVarying;\n"
    "uniform mat4 projection;\n"
    "uniform mat4 modelview;\n"
    "void main()\n{\n"
    "    gl_Position = projection * position;\n"
    "    colorVarying = color;\n"
    "}\n",
    // 1: colour fragment
    "varying lowp vec4 colorVarying;\n"
    "uniform mediump float alpha;\n"
    "void main()\n{\n"
    "    gl_FragColor = vec4(colorVarying.rgb, colorVarying.a * alpha);\n"
    "}\n",
    // 2: texture vertex
    "attribute vec4 position;\n"
    "attribute vec2 textureCoordinates;\n"
    "uniform mat4 projection;\n"
    "varying vec2 fragmentTextureCoordinates;\n"
    "void main()\n{\n"
    "    gl_Position = projection * position;\n"
    "    fragmentTextureCoordinates = textureCoordinates;\n"
    "}\n",
    // 3: texture fragment
    "uniform sampler2D texture;\n"
    "uniform mediump float alpha;\n"
    "varying mediump vec2 fragmentTextureCoordinates;\n"
    "void main()\n{\n"
    "    mediump vec4 pixel = texture2D(texture, fragmentTextureCoordinates);\n"
    "    gl_FragColor = vec4(pixel.rgb, pixel.a * alpha);\n"
    "}\n",
    // 4: circle vertex
    "attribute vec4 position;\n"
    "attribute vec2 textureCoordinates;\n"
    "uniform mat4 projection;\n"
    "uniform mat4 modelview;\n"
    "varying vec2 fragmentTextureCoordinates;\n"
    "void main()\n{\n"
    "    gl_Position = projection * position;\n"
    "    fragmentTextureCoordinates = textureCoordinates;\n"
    "}\n",
    // 5: circle fragment
    "uniform sampler2D texture;\n"
    "uniform lowp vec4 fillColor;\n"
    "uniform lowp vec4 outlineColor;\n"
    "uniform lowp float outlineSize;\n"
    "uniform lowp float alpha;\n"
    "varying mediump vec2 fragmentTextureCoordinates;\n"
    "void main()\n{\n"
    "    mediump vec4 radius = texture2D(texture, fragmentTextureCoordinates);\n"
    "    mediump vec4 color = mix(outlineColor,fillColor,step(outlineSize,1.0-radius.r));\n"
    "    gl_FragColor = vec4(color.rgb, color.a*radius.a * alpha);\n"
    "}\n",
    "",
    "",
    // 8: external-image texture fragment
    "#extension GL_OES_EGL_image_external : require\n"
    "uniform samplerExternalOES texture;\n"
    "uniform mediump float alpha;\n"
    "varying mediump vec2 fragmentTextureCoordinates;\n"
    "void main()\n{\n"
    "    mediump vec4 pixel = texture2D(texture, fragmentTextureCoordinates);\n"
    "    gl_FragColor = vec4(pixel.rgb, pixel.a * alpha);\n"
    "}\n",
    // 9: video-with-transparency vertex: colour in the upper half, alpha mask in the lower
    "attribute vec4 position;\n"
    "attribute vec2 textureCoordinates;\n"
    "uniform mat4 projection;\n"
    "varying vec2 fragmentTextureCoordinates;\n"
    "varying vec2 fragmentTransparentCoordinates;\n"
    "void main()\n{\n"
    "    gl_Position = projection * position;\n"
    "    fragmentTextureCoordinates = vec2(textureCoordinates.x,textureCoordinates.y*0.5);\n"
    "    fragmentTransparentCoordinates = vec2(textureCoordinates.x,textureCoordinates.y*0.5 + 0.5);\n"
    "}\n",
    // 10: video-with-transparency fragment
    "uniform sampler2D texture;\n"
    "uniform mediump float alpha;\n"
    "varying highp vec2 fragmentTextureCoordinates;\n"
    "varying highp vec2 fragmentTransparentCoordinates;\n"
    "void main()\n{\n"
    "    mediump vec4 pixel = texture2D(texture, fragmentTextureCoordinates);\n"
    "    mediump vec4 alphaPixel = texture2D(texture, fragmentTransparentCoordinates);\n"
    "    gl_FragColor = vec4(pixel.rgb, alphaPixel.r * alpha);\n"
    "}\n",
};

}  // namespace

ShaderSources& ShaderSources::getInstance() {
    static ShaderSources instance;
    return instance;
}

std::string ShaderSources::getShader(int n) const {
    if (n < 0 || n >= static_cast<int>(std::size(kSources))) {
        return {};
    }
    return kSources[n];
}

const char* const* ShaderSources::getAttributes() const {
    return kAttributes;
}

const char* const* ShaderSources::getUniforms() const {
    return kUniforms;
}

Shader::Shader(std::string source, GLenum type) : _source(std::move(source)), _type(type) {}

Shader::~Shader() {
    releaseShaders();
}

void Shader::releaseShaders() {
    if (_shaderId != 0) {
        gl().glDeleteShader(_shaderId);
    }
    for (GLuint name : _reservedIds) {
        if (name != _shaderId) {
            gl().glDeleteShader(name);
        }
    }
    _reservedIds.clear();
    _shaderId = 0;
}

bool Shader::loadShader() {
    // A second load would otherwise leave the first name behind.
    releaseShaders();
    CPVRTString error;
    if (PVRTShaderLoadSourceFromMemory(_source.c_str(), _type, &_shaderId, &error, nullptr, 0) != PVR_SUCCESS) {
        _errorText = error;
        _shaderId = 0;
        return false;
    }
    _reservedIds.push_back(_shaderId);
    return true;
}

bool Shader::loadShaderRandomized() {
    releaseShaders();
    const GLenum type = _type;
    auto names = reserveShuffledNames([type] { return gl().glCreateShader(type); },
                                      [](std::uint32_t name) { gl().glDeleteShader(name); });
    if (!names) {
        _errorText = "no shader names could be reserved";
        return false;
    }
    _reservedIds = std::move(*names);
    _shaderId = _reservedIds.front();
    const GLchar* sources[] = {_source.c_str()};
    gl().glShaderSource(_shaderId, 1, sources, nullptr);
    gl().glCompileShader(_shaderId);
    GLint compiled = GL_FALSE;
    gl().glGetShaderiv(_shaderId, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE) {
        return true;
    }
    GLint length = 0;
    gl().glGetShaderiv(_shaderId, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        gl().glGetShaderInfoLog(_shaderId, length, nullptr, log.data());
    }
    _errorText = log;
    gl().glDeleteShader(_shaderId);
    _reservedIds.erase(_reservedIds.begin());
    _shaderId = 0;
    return false;
}

ShaderManager::~ShaderManager() {
    releaseShaders();
}

Shader* ShaderManager::getShader(EShaderSources n) {
    auto found = _shaders.find(n);
    if (found != _shaders.end()) {
        return found->second;
    }
    Shader* shader = nullptr;
    const std::string source = ShaderSources::getInstance().getShader(n);
    switch (n) {
        case COLOR_VERTEX_SHADER:
        case TEXTURE_VERTEX_SHADER:
        case CIRCLE_VERTEX_SHADER:
        case VIDEO_TRANSPARENCY_VERTEX_SHADER:
            shader = new VertexShader(source);
            break;
        case COLOR_FRAGMENT_SHADER:
        case TEXTURE_FRAGMENT_SHADER:
        case CIRCLE_FRAGMENT_SHADER:
        case EXTERNAL_TEXTURE_FRAGMENT_SHADER:
        case VIDEO_TRANSPARENCY_FRAGMENT_SHADER:
            shader = new FragmentShader(source);
            break;
        default:
            return nullptr;
    }
    _shaders[n] = shader;
    return shader;
}

void ShaderManager::releaseShaders() {
    for (auto& entry : _shaders) {
        delete entry.second;
    }
    _shaders.clear();
}

}  // namespace norvaso::sdk_render_core
