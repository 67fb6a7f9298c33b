#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine3d/graphics/gl.h"
#include "platform/shims/pvrt/pvrt_shader.h"
#include "render/scene/resources/material.h"
#include "render/scene/resources/random_names.h"

namespace norvaso::sdk_render_core {
namespace {

using gameplay::gl;

// The driver's table with shader and program creation and deletion watched, and creation
// refused at a chosen call.
struct Watched {
    static inline gameplay::GlFunctions table;
    static inline std::vector<GLuint> createdShaders, createdPrograms, deletedShaders, deletedPrograms;
    static inline int shaderCalls = 0;
    static inline int refuseShaderAt = -1;

    static GLuint GL_APIENTRY createShader(GLenum type) {
        if (++shaderCalls == refuseShaderAt) {
            return 0;
        }
        const GLuint name = gameplay::realGlFunctions().glCreateShader(type);
        createdShaders.push_back(name);
        return name;
    }
    static GLuint GL_APIENTRY createProgram() {
        const GLuint name = gameplay::realGlFunctions().glCreateProgram();
        createdPrograms.push_back(name);
        return name;
    }
    static void GL_APIENTRY deleteShader(GLuint name) {
        deletedShaders.push_back(name);
        gameplay::realGlFunctions().glDeleteShader(name);
    }
    static void GL_APIENTRY deleteProgram(GLuint name) {
        deletedPrograms.push_back(name);
        gameplay::realGlFunctions().glDeleteProgram(name);
    }
};

struct ResourcesGpu : ::testing::Test {
    void SetUp() override {
        Watched::table = gameplay::realGlFunctions();
        Watched::table.glCreateShader = &Watched::createShader;
        Watched::table.glCreateProgram = &Watched::createProgram;
        Watched::table.glDeleteShader = &Watched::deleteShader;
        Watched::table.glDeleteProgram = &Watched::deleteProgram;
        Watched::createdShaders.clear();
        Watched::createdPrograms.clear();
        Watched::deletedShaders.clear();
        Watched::deletedPrograms.clear();
        Watched::shaderCalls = 0;
        Watched::refuseShaderAt = -1;
        gameplay::setGlFunctions(&Watched::table);
        seed(12345);
    }
    void TearDown() override {
        gameplay::setGlFunctions(nullptr);
        setRandomDeviceOpener({});
        Program::lastUsedProgram = nullptr;
    }
    static void seed(std::uint32_t value) {
        setRandomDeviceOpener([value] {
            auto twister = std::make_shared<std::mt19937>(value);
            return RandomDraw([twister] { return static_cast<std::uint32_t>((*twister)()); });
        });
    }
    static bool linked(const Program* program) {
        if (program == nullptr || program->getProgramID() == 0) {
            return false;
        }
        GLint status = GL_FALSE;
        gl().glGetProgramiv(program->getProgramID(), GL_LINK_STATUS, &status);
        return status == GL_TRUE;
    }
};

TEST_F(ResourcesGpu, EverySourceCompilesAsGlslEs100) {
    const auto* extensions = reinterpret_cast<const char*>(gl().glGetString(GL_EXTENSIONS));
    const bool external = extensions != nullptr && std::string(extensions).find("GL_OES_EGL_image_external") != std::string::npos;
    const std::pair<int, GLenum> table[] = {{0, GL_VERTEX_SHADER},   {1, GL_FRAGMENT_SHADER}, {2, GL_VERTEX_SHADER},
                                            {3, GL_FRAGMENT_SHADER}, {4, GL_VERTEX_SHADER},   {5, GL_FRAGMENT_SHADER},
                                            {8, GL_FRAGMENT_SHADER}, {9, GL_VERTEX_SHADER},   {10, GL_FRAGMENT_SHADER}};
    for (const auto& [n, type] : table) {
        const std::string source = ShaderSources::getInstance().getShader(n);
        ASSERT_FALSE(source.empty()) << n;
        EXPECT_EQ(source.find("#version"), std::string::npos) << n;
        if (n == 8 && !external) {
            continue;
        }
        GLuint shader = 0;
        CPVRTString error;
        EXPECT_EQ(PVRTShaderLoadSourceFromMemory(source.c_str(), type, &shader, &error), PVR_SUCCESS) << n << ": " << error;
        gl().glDeleteShader(shader);
    }
    EXPECT_TRUE(ShaderSources::getInstance().getShader(6).empty());
    EXPECT_TRUE(ShaderSources::getInstance().getShader(11).empty());
    EXPECT_EQ(ShaderManager().getShader(static_cast<EShaderSources>(7)), nullptr);
}

TEST_F(ResourcesGpu, DefaultProgramsComeBackAfterPause) {
    MaterialManager manager;
    ProgramManager& programs = *manager.getProgramManager();
    ASSERT_TRUE(programs.initDefaultShaders());
    manager.init();
    manager.pause();
    EXPECT_TRUE(programs.getShaderList().empty());
    EXPECT_EQ(manager.circleTexture()->getTextureId(), 0);
    ASSERT_TRUE(programs.initDefaultShaders());
    manager.init();
    Program* all[] = {programs.createDefaultColorProgram(), programs.createDefaultTextureProgram(),
                      programs.createDefaultCircleProgram(), programs.createDefaultVideoTextureProgram(),
                      programs.createDefaultVideoWithTransparencyTextureProgram()};
    for (Program* program : all) {
        EXPECT_TRUE(linked(program)) << program->errorText();
    }
    EXPECT_EQ(programs.getShaderList().size(), 4u);
    // The video program shares the texture program's shader objects.
    EXPECT_EQ(all[3]->vertexShader(), all[1]->vertexShader());
    // Uniform slots: what each program has, and -1 for what it lacks.
    EXPECT_NE(all[2]->getUniformLocation(2), -1);  // circle: fillColor
    EXPECT_EQ(all[1]->getUniformLocation(2), -1);  // texture: no fillColor
    EXPECT_NE(all[1]->getUniformLocation(5), -1);  // texture: texture
}

TEST_F(ResourcesGpu, TextureProgramTakesARandomNameAmongFreshOnes) {
    ProgramManager programs;
    ASSERT_TRUE(programs.initDefaultShaders());
    Program* texture = programs.createDefaultTextureProgram();
    const auto& reserved = texture->reservedIds();
    ASSERT_GE(reserved.size(), 1u);
    ASSERT_LE(reserved.size(), 1000u);
    // Every reserved name was freshly created by this load, the one in use among them.
    const std::set<GLuint> created(Watched::createdPrograms.end() - static_cast<std::ptrdiff_t>(reserved.size()),
                                   Watched::createdPrograms.end());
    EXPECT_EQ(std::set<GLuint>(reserved.begin(), reserved.end()), created);
    EXPECT_EQ(reserved.front(), texture->getProgramID());
    for (Shader* shader : {texture->vertexShader(), texture->fragmentShader()}) {
        ASSERT_GE(shader->reservedIds().size(), 1u);
        ASSERT_LE(shader->reservedIds().size(), 1000u);
        EXPECT_EQ(shader->reservedIds().front(), shader->getShaderID());
        for (GLuint name : shader->reservedIds()) {
            EXPECT_NE(std::find(Watched::createdShaders.begin(), Watched::createdShaders.end(), name),
                      Watched::createdShaders.end());
        }
    }
    EXPECT_TRUE(linked(texture));
    // The same seed draws the same count; the names in use are then not simply the first ones
    // (likely, not certain, for a single seed: fixed here).
    const std::size_t count = reserved.size();
    ProgramManager again;
    ASSERT_TRUE(again.initDefaultShaders());
    EXPECT_EQ(again.createDefaultTextureProgram()->reservedIds().size(), count);
}

TEST_F(ResourcesGpu, ARefusedShaderCreationLeavesNoNameBehind) {
    for (int k : {1, 2, 50}) {
        Watched::createdShaders.clear();
        Watched::deletedShaders.clear();
        Watched::shaderCalls = 0;
        Watched::refuseShaderAt = k;
        {
            FragmentShader shader(ShaderSources::getInstance().getShader(TEXTURE_FRAGMENT_SHADER));
            EXPECT_FALSE(shader.loadShaderRandomized()) << k;
            EXPECT_EQ(shader.getShaderID(), 0u);
            EXPECT_TRUE(shader.reservedIds().empty());
            std::vector<GLuint> created = Watched::createdShaders, deleted = Watched::deletedShaders;
            std::sort(created.begin(), created.end());
            std::sort(deleted.begin(), deleted.end());
            EXPECT_EQ(created, deleted) << k;
        }
    }
}

TEST_F(ResourcesGpu, AnUnopenableDeviceFailsTheLoadWithoutThrowing) {
    setRandomDeviceOpener([] { return RandomDraw(); });
    ProgramManager programs;
    EXPECT_FALSE(programs.initDefaultShaders());
    EXPECT_EQ(programs.createDefaultTextureProgram()->getProgramID(), 0u);
    EXPECT_TRUE(linked(programs.createDefaultColorProgram()));
    setRandomDeviceOpener([]() -> RandomDraw { throw std::runtime_error("no device"); });
    EXPECT_FALSE(programs.initDefaultShaders());
}

TEST_F(ResourcesGpu, ASecondIdenticalDrawSetupIssuesNoUseOrBind) {
    ProgramManager programs;
    ASSERT_TRUE(programs.initDefaultShaders());
    Texture texture;
    const std::uint8_t pixel[4] = {1, 2, 3, 4};
    ASSERT_TRUE(texture.importImageData(1, 1, pixel, false));
    SingleTextureMaterial material(programs.createDefaultTextureProgram(), &texture);
    material.setParameter("cutFactor", 0.5f);  // the program has no such uniform: nothing set
    int uses = 0, binds = 0;
    static int* useCount;
    static int* bindCount;
    useCount = &uses;
    bindCount = &binds;
    Watched::table.glUseProgram = [](GLuint p) { ++*useCount; gameplay::realGlFunctions().glUseProgram(p); };
    Watched::table.glBindTexture = [](GLenum t, GLuint n) { ++*bindCount; gameplay::realGlFunctions().glBindTexture(t, n); };
    Texture::_lastBindTextureId = 0;
    Program::lastUsedProgram = nullptr;
    for (int i = 0; i < 2; ++i) {
        material.getProgram()->useProgram();
        material.activateSurface();
    }
    EXPECT_EQ(uses, 1);
    EXPECT_EQ(binds, 2);  // upload, then nothing more: the second round finds it bound
    texture.deleteTexture();
}

}  // namespace
}  // namespace norvaso::sdk_render_core
