#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine3d/base/ref.h"
#include "engine3d/core/effect/uniform.h"
#include "engine3d/graphics/gl.h"
#include "engine3d/graphics/texture.h"

namespace gameplay {

class Matrix;
class Vector2;
class Vector3;
class Vector4;

namespace testkit {
void resetEngineState();
}

// One linked GPU program of a vertex and a fragment shader compiled with a list of defines,
// with what reflection found of it: its active vertex attributes and uniforms. Effects made from
// shader files are shared through a process-wide cache keyed by file names and defines (the
// cache holds no reference; an effect leaves it when destroyed).
//
// Shaders are GLSL ES 1.00 without a "#version" line: the define lines go first. Shader files
// come out of downloaded model archives and are read through FileSystem; see shader_source.h
// for the bounds on include trees. Compile and link info logs go to Logger::LEVEL_ERROR.
//
// Threads: render thread only, with the engine's context current; the cache and the current
// effect are unguarded process-wide state.
class Effect : public Ref {
  public:
    // The shared effect of the two files and the defines (one more reference for the caller),
    // or null when a file does not read or the program does not build. With `fragmentSource`
    // the fragment text comes from it (the fragment path still serves includes and the error
    // file); `fragmentKey` takes the fragment path's place in the cache key.
    static Effect* createFromFile(const char* vertexShaderPath, const char* fragmentShaderPath,
                                  const char* defines = nullptr,
                                  const char* fragmentSource = nullptr,
                                  const char* fragmentKey = nullptr);
    // A new, uncached effect with an empty id. The paths (optional) serve include expansion
    // and error files.
    static Effect* createFromSource(const char* vshPath, const char* vshSource,
                                    const char* fshPath, const char* fshSource,
                                    const char* defines = nullptr);
    static Effect* createFromSource(const char* vshSource, const char* fshSource,
                                    const char* defines = nullptr);

    const char* getId() const { return _id.c_str(); }
    GLuint getProgram() const { return _program; }
    // Unique among the effects of the process, also when one is made where another was freed:
    // what remembers an effect by its address compares this instead.
    std::uint64_t getSerial() const { return _serial; }

    // The location of the active attribute, or -1.
    GLint getVertexAttribute(const char* name) const;
    // The uniform of that name, or of an element of an active array ("u_lights[1]", recorded
    // on first lookup); null when the program has none.
    Uniform* getUniform(const char* name) const;
    // The uniform at that position of the name-ordered records; null past the end.
    Uniform* getUniform(unsigned int index) const;
    unsigned int getUniformCount() const { return static_cast<unsigned int>(_uniforms.size()); }

    // Write one uniform of the current program (the effect must be bound).
    void setValue(Uniform* uniform, float value);
    void setValue(Uniform* uniform, const float* values, unsigned int count = 1);
    void setValue(Uniform* uniform, int value);
    void setValue(Uniform* uniform, const int* values, unsigned int count = 1);
    void setValue(Uniform* uniform, const Matrix& value);
    void setValue(Uniform* uniform, const Matrix* values, unsigned int count = 1);
    void setValue(Uniform* uniform, const Vector2& value);
    void setValue(Uniform* uniform, const Vector2* values, unsigned int count = 1);
    void setValue(Uniform* uniform, const Vector3& value);
    void setValue(Uniform* uniform, const Vector3* values, unsigned int count = 1);
    void setValue(Uniform* uniform, const Vector4& value);
    void setValue(Uniform* uniform, const Vector4* values, unsigned int count = 1);
    // Binds the sampler to the uniform's texture unit.
    void setValue(Uniform* uniform, Texture::Sampler* sampler);
    // Binds the samplers to consecutive units from the uniform's; at most kMaxSamplerArray of
    // them, the rest are not bound.
    void setValue(Uniform* uniform, Texture::Sampler* const* values, unsigned int count);

    static constexpr unsigned int kMaxSamplerArray = 32;

    // Makes the program current and records the effect as the current one. The call to GL is
    // left out when this effect's program is known to be current already (bound last, and no
    // forgetCurrentProgram since): every pass of a frame that shares a program binds it.
    void bind();
    static Effect* getCurrentEffect();
    // The next bind issues its glUseProgram whatever the record says: for code that made
    // another program current behind the engine's back (StateBlock::resetRenderState, which
    // whoever shares the context calls before the engine draws again, calls it).
    static void forgetCurrentProgram();

  private:
    friend void testkit::resetEngineState();

    explicit Effect(GLuint program);
    ~Effect() override;
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    void reflectAttributes();
    void reflectUniforms();

    // Forgets the cache and the current effect (live effects are not freed).
    static void reset();

    GLuint _program = 0;
    std::uint64_t _serial;
    std::string _id;
    std::map<std::string, GLint> _vertexAttributes;
    mutable std::map<std::string, Uniform*> _uniforms;
};

}  // namespace gameplay
