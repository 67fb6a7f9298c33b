#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine3d/graphics/gl.h"

namespace norvaso::sdk_render_core {

// The numbers of the fixed GLSL sources (6 and 7 are unused).
enum EShaderSources : int {
    COLOR_VERTEX_SHADER = 0,
    COLOR_FRAGMENT_SHADER = 1,
    TEXTURE_VERTEX_SHADER = 2,
    TEXTURE_FRAGMENT_SHADER = 3,
    CIRCLE_VERTEX_SHADER = 4,
    CIRCLE_FRAGMENT_SHADER = 5,
    EXTERNAL_TEXTURE_FRAGMENT_SHADER = 8,
    VIDEO_TRANSPARENCY_VERTEX_SHADER = 9,
    VIDEO_TRANSPARENCY_FRAGMENT_SHADER = 10,
};

// The fixed GLSL ES 1.00 sources of the flat renderables and the names their programs bind:
// attributes at locations 0 to 2, uniforms in slots 0 to 5.
class ShaderSources {
  public:
    static constexpr int ATTRIBUTE_COUNT = 3;
    static constexpr int UNIFORM_COUNT = 6;

    static ShaderSources& getInstance();
    // The text of source `n`; empty for a number without source.
    std::string getShader(int n) const;
    const char* const* getAttributes() const;
    const char* const* getUniforms() const;

  private:
    ShaderSources() = default;
};

// One compiled shader object. Besides the name in use it may keep further names reserved (see
// `loadShaderRandomized`), all deleted with it.
class Shader {
  public:
    Shader(std::string source, GLenum type);
    virtual ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    // Compiles the source into a new shader object (names held before are deleted first).
    virtual bool loadShader();
    // Compiles it on a name chosen at random among 1 to 1000 freshly created ones; the others
    // stay reserved. False, no name left, when the random device cannot be opened, a creation
    // fails or the source does not compile.
    virtual bool loadShaderRandomized();
    GLuint getShaderID() const { return _shaderId; }
    const std::vector<GLuint>& reservedIds() const { return _reservedIds; }
    // Deletes the name in use and every reserved name.
    void releaseShaders();
    // The compiler's log of the last failed load.
    const std::string& errorText() const { return _errorText; }

  private:
    std::string _source;
    GLenum _type;
    GLuint _shaderId = 0;
    std::vector<GLuint> _reservedIds;
    std::string _errorText;
};

class VertexShader : public Shader {
  public:
    explicit VertexShader(std::string source) : Shader(std::move(source), GL_VERTEX_SHADER) {}
};

class FragmentShader : public Shader {
  public:
    explicit FragmentShader(std::string source) : Shader(std::move(source), GL_FRAGMENT_SHADER) {}
};

// The shader objects of the fixed sources, made on first request and kept.
class ShaderManager {
  public:
    ShaderManager() = default;
    ~ShaderManager();
    ShaderManager(const ShaderManager&) = delete;
    ShaderManager& operator=(const ShaderManager&) = delete;

    // The shader of source `n`, made on first request; null for a number without source.
    Shader* getShader(EShaderSources n);
    void releaseShaders();

  private:
    std::map<EShaderSources, Shader*> _shaders;
};

}  // namespace norvaso::sdk_render_core
