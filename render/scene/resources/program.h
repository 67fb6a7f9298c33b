#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "engine3d/graphics/gl.h"
#include "render/scene/resources/shader.h"

namespace norvaso::sdk_render_core {

// A linked program of the flat renderables: attributes "position", "color" and
// "textureCoordinates" at locations 0 to 2, six uniform slots read at link time.
class Program {
  public:
    Program(Shader* vertexShader, Shader* fragmentShader);
    virtual ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Both shaders' loads (a missing shader counts as loaded).
    bool loadShaders();
    bool loadShadersRandomized();
    // Links the two shaders into a new program and reads the uniform locations.
    bool createProgram();
    // Links on a name chosen at random among 1 to 1000 freshly created ones.
    bool createRandomIdProgram();

    // The per-draw calls, in the header so that they inline into the renderables' draws.
    // Makes the program current unless it already is (render thread).
    void useProgram() {
        if (lastUsedProgram == this) {
            return;
        }
        gameplay::gl().glUseProgram(_programId);
        lastUsedProgram = this;
        gameplay::gl().glEnableVertexAttribArray(0);
        gameplay::gl().glEnableVertexAttribArray(1);
        gameplay::gl().glEnableVertexAttribArray(2);
    }
    void updateAttributePosition(const float* positions) {
        gameplay::gl().glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, positions);
    }
    void updateAttributeSurface(const std::uint8_t* colours, const float* textureCoordinates) {
        gameplay::gl().glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, colours);
        gameplay::gl().glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, textureCoordinates);
    }
    void updateAlphaValue(float alpha) { gameplay::gl().glUniform1f(_uniformLocations[1], alpha); }
    virtual void updateProjectionMatrix(const float* matrix);
    void activateSurface() { gameplay::gl().glUniform1i(_uniformLocations[5], 0); }
    // Sets a float uniform by name when the program has it.
    void setParameter(const char* name, float value);
    void releasePrograms();

    GLuint getProgramID() const { return _programId; }
    const std::vector<GLuint>& reservedIds() const { return _reservedIds; }
    GLint getUniformLocation(int slot) const { return _uniformLocations[slot]; }
    Shader* vertexShader() const { return _vertexShader; }
    Shader* fragmentShader() const { return _fragmentShader; }
    const std::string& errorText() const { return _errorText; }

    // The program `useProgram` made current last (render thread; reset at each frame start).
    static Program* lastUsedProgram;

  private:
    void readUniformLocations();

    Shader* _vertexShader;
    Shader* _fragmentShader;
    GLuint _programId = 0;
    std::vector<GLuint> _reservedIds;
    const char* const* _attributes;
    const char* const* _uniforms;
    GLint _uniformLocations[ShaderSources::UNIFORM_COUNT];
    std::string _errorText;
};

// The five default programs of the flat renderables and their shaders.
class ProgramManager {
  public:
    ProgramManager();
    ~ProgramManager();
    ProgramManager(const ProgramManager&) = delete;
    ProgramManager& operator=(const ProgramManager&) = delete;

    // Each returns its program, making the object on first use (compiling is left to
    // initDefaultShaders).
    Program* createDefaultColorProgram();
    Program* createDefaultTextureProgram();
    Program* createDefaultCircleProgram();
    Program* createDefaultVideoTextureProgram();
    Program* createDefaultVideoWithTransparencyTextureProgram();

    // Makes the five programs and compiles and links them; the texture program on random names.
    // Answers the texture program's result.
    bool initDefaultShaders();
    // The same for programs already made.
    bool initPrograms();
    // Deletes every program and shader; the pointers become null.
    void deleteShaders();
    void removeProgram(Program* program);
    const std::list<Program*>& getShaderList() const { return _programs; }
    ShaderManager* getShaderManager() const { return _shaderManager; }

  private:
    Program* makeProgram(Program*& slot, EShaderSources vertex, EShaderSources fragment, bool listed);

    Program* _colorProgram = nullptr;
    Program* _textureProgram = nullptr;
    Program* _circleProgram = nullptr;
    Program* _videoTextureProgram = nullptr;
    Program* _videoWithTransparencyProgram = nullptr;
    ShaderManager* _shaderManager;
    std::list<Program*> _programs;
};

}  // namespace norvaso::sdk_render_core
