#pragma once

#include <bit>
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
    //
    // The flat draws send a piece of state only when it differs from what they last sent: the
    // three attribute pointers, the active texture unit, and this program's alpha and sampler
    // uniforms. What they know is counted from the glUseProgram issued here: every place where
    // other GL code may have run since (a frame start, the models, a pause, another context)
    // forgets the current program (lastUsedProgram = null), and the next draw then sends
    // everything again. A relinked or released program forgets its uniforms too.
    void useProgram() {
        if (lastUsedProgram == this) {
            return;
        }
        gameplay::gl().glUseProgram(_programId);
        lastUsedProgram = this;
        gameplay::gl().glEnableVertexAttribArray(0);
        gameplay::gl().glEnableVertexAttribArray(1);
        gameplay::gl().glEnableVertexAttribArray(2);
        boundState = BoundState{};
        forgetUniforms();
    }
    void updateAttributePosition(const float* positions) {
        if (lastUsedProgram == this && boundState.positions == positions) {
            return;
        }
        gameplay::gl().glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, positions);
        boundState.positions = positions;
    }
    void updateAttributeSurface(const std::uint8_t* colours, const float* textureCoordinates) {
        const bool current = lastUsedProgram == this;
        if (!current || boundState.colours != colours) {
            gameplay::gl().glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, colours);
            boundState.colours = colours;
        }
        if (!current || boundState.textureCoordinates != textureCoordinates) {
            gameplay::gl().glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, textureCoordinates);
            boundState.textureCoordinates = textureCoordinates;
        }
    }
    // What useProgram, updateAttributePosition, updateAlphaValue and updateAttributeSurface send
    // one after the other, in that order, for a quad. Once useProgram returns this program is
    // the current one: the rest compares with what it last sent without asking that again.
    void sendQuadState(const float* positions, float alpha, const std::uint8_t* colours,
                       const float* textureCoordinates) {
        useProgram();
        if (boundState.positions != positions) {
            gameplay::gl().glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, positions);
            boundState.positions = positions;
        }
        sendAlpha(alpha);
        if (boundState.colours != colours) {
            gameplay::gl().glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, colours);
            boundState.colours = colours;
        }
        if (boundState.textureCoordinates != textureCoordinates) {
            gameplay::gl().glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, textureCoordinates);
            boundState.textureCoordinates = textureCoordinates;
        }
    }
    // Compared by bits: -0 and 0 are sent apart, and a NaN is sent every time.
    void updateAlphaValue(float alpha) { sendAlpha(alpha); }
    virtual void updateProjectionMatrix(const float* matrix);
    void activateSurface() {
        if (samplerSent()) {
            return;
        }
        gameplay::gl().glUniform1i(_uniformLocations[5], 0);
        _samplerSent = true;
    }
    bool samplerSent() const { return _samplerSent; }
    // Texture unit 0 made active (the unit the flat materials bind to).
    static void activateTextureUnit0() {
        if (textureUnit0Active()) {
            return;
        }
        gameplay::gl().glActiveTexture(GL_TEXTURE0);
        boundState.textureUnit0Active = true;
    }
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

    // The context state the flat draws sent since the last glUseProgram of `useProgram`
    // (render thread): null pointers and false are "not known".
    struct BoundState {
        const void* positions = nullptr;
        const void* colours = nullptr;
        const void* textureCoordinates = nullptr;
        bool textureUnit0Active = false;
    };
    static BoundState boundState;
    static bool textureUnit0Active() { return lastUsedProgram != nullptr && boundState.textureUnit0Active; }

  private:
    void sendAlpha(float alpha) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(alpha);
        if (_alphaSent && _alphaBits == bits && alpha == alpha) {
            return;
        }
        gameplay::gl().glUniform1f(_uniformLocations[1], alpha);
        _alphaBits = bits;
        _alphaSent = true;
    }
    void readUniformLocations();
    void forgetUniforms() {
        _alphaSent = false;
        _samplerSent = false;
    }

    Shader* _vertexShader;
    Shader* _fragmentShader;
    GLuint _programId = 0;
    std::vector<GLuint> _reservedIds;
    const char* const* _attributes;
    const char* const* _uniforms;
    GLint _uniformLocations[ShaderSources::UNIFORM_COUNT];
    std::uint32_t _alphaBits = 0;
    bool _alphaSent = false;
    bool _samplerSent = false;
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
