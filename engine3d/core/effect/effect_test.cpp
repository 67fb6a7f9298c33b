#include "engine3d/core/effect/effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine3d/base/file_system.h"
#include "engine3d/base/logger.h"
#include "engine3d/base/matrix.h"
#include "engine3d/base/vector2.h"
#include "engine3d/base/vector3.h"
#include "engine3d/base/vector4.h"
#include "engine3d/core/effect/effect_testing.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/gl_recorder.h"
#include "testsupport/files.h"

namespace gameplay {
namespace {

using testkit::GlCall;
using testkit::GlRecorder;
using testkit::kPlainFragmentShader;
using testkit::kPlainVertexShader;
using testkit::ShaderFolder;

const std::filesystem::path kBoxTextured =
    "/usr/share/assimp/models/glTF2/BoxTextured-glTF-techniqueWebGL";

// Arrays of matrices and vectors in the vertex shader, a sampler array and a sampler in the
// fragment shader.
constexpr const char* kArrayVertexShader = R"(attribute vec4 a_position;
uniform mat4 u_matrices[4];
uniform vec4 u_lights[3];
void main() { gl_Position = u_matrices[0] * u_matrices[3] * a_position + u_lights[0] + u_lights[2]; }
)";
constexpr const char* kSamplerFragmentShader = R"(precision mediump float;
uniform sampler2D u_maps[2];
uniform sampler2D u_extra;
void main() {
    gl_FragColor = texture2D(u_maps[0], vec2(0.5)) + texture2D(u_maps[1], vec2(0.5)) +
                   texture2D(u_extra, vec2(0.5));
}
)";

std::vector<std::string> logged;

// The driver's own account of a program's active uniforms, in its order.
struct ActiveUniform {
    std::string name;
    GLint size = 0;
    GLenum type = 0;
};

std::vector<ActiveUniform> activeUniforms(GLuint program) {
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    std::vector<ActiveUniform> uniforms;
    for (GLint i = 0; i < count; ++i) {
        GLchar name[64] = {};
        ActiveUniform u;
        glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, nullptr, &u.size, &u.type,
                           name);
        u.name = name;
        uniforms.push_back(u);
    }
    return uniforms;
}

void keepLog(Logger::Level, const char* message) { logged.emplace_back(message); }

class EffectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testkit::resetEngineState();
        logged.clear();
        Logger::set(Logger::LEVEL_ERROR, &keepLog);
    }
    void TearDown() override {
        glUseProgram(0);
        testkit::resetEngineState();
    }
};

TEST_F(EffectTest, FileEffectsAreSharedByKey) {
    ShaderFolder folder;
    folder.write("a.vert", kPlainVertexShader);
    folder.write("a.frag", kPlainFragmentShader);
    Effect* skinned = Effect::createFromFile("a.vert", "a.frag", "SKINNING");
    Effect* again = Effect::createFromFile("a.vert", "a.frag", "SKINNING");
    Effect* plain = Effect::createFromFile("a.vert", "a.frag");
    Effect* picking =
        Effect::createFromFile("a.vert", "a.frag", "SKINNING", kPlainFragmentShader,
                               "color_picking");
    ASSERT_NE(skinned, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(picking, nullptr);
    EXPECT_EQ(skinned, again);
    EXPECT_EQ(skinned->getRefCount(), 2u);
    EXPECT_NE(plain, skinned);
    EXPECT_NE(picking, skinned);
    EXPECT_STREQ(skinned->getId(), "a.vert;a.frag;SKINNING");
    EXPECT_STREQ(plain->getId(), "a.vert;a.frag;");
    EXPECT_STREQ(picking->getId(), "a.vert;color_picking;SKINNING");

    // The last release takes the key out of the cache: the next request compiles again.
    skinned->release();
    again->release();
    GlRecorder recorder;
    Effect* compiled = Effect::createFromFile("a.vert", "a.frag", "SKINNING");
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(recorder.count("glLinkProgram"), 1u);
    EXPECT_EQ(compiled->getRefCount(), 1u);
    for (Effect* e : {compiled, plain, picking}) e->release();
}

TEST_F(EffectTest, EffectsFromSourcesAreNeverCached) {
    ShaderFolder folder;
    folder.write("a.vert", kPlainVertexShader);
    folder.write("a.frag", kPlainFragmentShader);
    Effect* fromSource = Effect::createFromSource("a.vert", kPlainVertexShader, "a.frag",
                                                  kPlainFragmentShader);
    ASSERT_NE(fromSource, nullptr);
    EXPECT_STREQ(fromSource->getId(), "");
    Effect* fromFile = Effect::createFromFile("a.vert", "a.frag");
    EXPECT_NE(fromFile, fromSource);
    Effect* pathless = Effect::createFromSource(kPlainVertexShader, kPlainFragmentShader);
    ASSERT_NE(pathless, nullptr);
    EXPECT_NE(pathless, fromSource);
    EXPECT_EQ(Effect::createFromFile("missing.vert", "a.frag"), nullptr);
    EXPECT_EQ(Effect::createFromFile("a.vert", "missing.frag"), nullptr);
    EXPECT_EQ(Effect::createFromFile(nullptr, nullptr), nullptr);
    for (Effect* e : {fromSource, fromFile, pathless}) e->release();
}

TEST_F(EffectTest, DefinesAndIncludesReachTheCompiler) {
    ShaderFolder folder;
    // Compiles only with both defines and the included declaration.
    folder.write("shaders/a.vert",
                 "#include \"lib/common.glsl\"\n"
                 "void main() { gl_Position = a_position * float(MAXJOINTS); }\n");
    folder.write("shaders/lib/common.glsl", "#ifdef SKINNING\n#include \"decl.glsl\"\n#endif\n");
    folder.write("shaders/lib/decl.glsl", "attribute vec4 a_position;\n");
    folder.write("shaders/a.frag", kPlainFragmentShader);
    GlRecorder recorder;
    Effect* effect = Effect::createFromFile("shaders/a.vert", "shaders/a.frag",
                                            "SKINNING;MAXJOINTS 40");
    ASSERT_NE(effect, nullptr) << (logged.empty() ? "" : logged.back());
    EXPECT_EQ(effect->getVertexAttribute("a_position"), glGetAttribLocation(effect->getProgram(),
                                                                           "a_position"));
    EXPECT_EQ(effect->getVertexAttribute("a_normal"), -1);
    EXPECT_EQ(Effect::createFromFile("shaders/a.vert", "shaders/a.frag", "SKINNING"), nullptr);
    effect->release();
}

TEST_F(EffectTest, ThirdPartyShadersWithAndWithoutDefines) {
    ShaderFolder folder;
    std::filesystem::copy_file(kBoxTextured / "BoxTextured0.vert", folder.path("box.vert"));
    std::filesystem::copy_file(kBoxTextured / "BoxTextured1.frag", folder.path("box.frag"));
    for (const char* defines : {static_cast<const char*>(nullptr), "SKINNING;MAXJOINTS 40"}) {
        Effect* effect = Effect::createFromFile("box.vert", "box.frag", defines);
        ASSERT_NE(effect, nullptr) << (logged.empty() ? "" : logged.back());
        const GLuint program = effect->getProgram();
        // Mesa's reflection is the oracle of what the effect records.
        const std::vector<ActiveUniform> uniforms = activeUniforms(program);
        EXPECT_EQ(effect->getUniformCount(), uniforms.size());
        for (const auto& [name, size, type] : uniforms) {
            const Uniform* uniform = effect->getUniform(name.c_str());
            ASSERT_NE(uniform, nullptr) << name;
            EXPECT_EQ(uniform->getType(), type) << name;
            EXPECT_EQ(uniform->getLocation(), glGetUniformLocation(program, name.c_str())) << name;
            EXPECT_EQ(uniform->getEffect(), effect);
        }
        EXPECT_EQ(effect->getUniform("u_normalMatrix")->getType(),
                  static_cast<GLenum>(GL_FLOAT_MAT3));
        EXPECT_EQ(effect->getUniform("u_diffuse")->getIndex(), 0u);
        for (const char* attribute : {"a_position", "a_normal", "a_texcoord0"}) {
            EXPECT_EQ(effect->getVertexAttribute(attribute),
                      glGetAttribLocation(program, attribute))
                << attribute;
            EXPECT_NE(effect->getVertexAttribute(attribute), -1) << attribute;
        }
        effect->release();
    }
}

TEST_F(EffectTest, ArrayUniformsAndSamplerUnits) {
    Effect* effect = Effect::createFromSource(kArrayVertexShader, kSamplerFragmentShader);
    ASSERT_NE(effect, nullptr) << (logged.empty() ? "" : logged.back());
    const GLuint program = effect->getProgram();

    // The driver's names and order decide the units: each sampler takes as many as its size.
    unsigned int expectedUnit = 0;
    std::vector<std::string> reported;
    for (const auto& [name, size, type] : activeUniforms(program)) {
        reported.push_back(name);
        if (type != GL_SAMPLER_2D) continue;
        std::string base = name;
        base.resize(base.find('[') == std::string::npos ? base.size() : base.find('['));
        EXPECT_EQ(effect->getUniform(base.c_str())->getIndex(), expectedUnit) << base;
        expectedUnit += static_cast<unsigned int>(size);
    }
    EXPECT_EQ(expectedUnit, 3u);
    // Mesa reports arrays with their first element; the record drops it.
    EXPECT_NE(std::find(reported.begin(), reported.end(), "u_matrices[0]"), reported.end());
    const Uniform* matrices = effect->getUniform("u_matrices");
    ASSERT_NE(matrices, nullptr);
    EXPECT_EQ(matrices->getName(), "u_matrices");

    const unsigned int count = effect->getUniformCount();
    EXPECT_EQ(count, 4u);
    const Uniform* third = effect->getUniform("u_matrices[3]");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->getLocation(), glGetUniformLocation(program, "u_matrices[3]"));
    EXPECT_EQ(third->getType(), static_cast<GLenum>(GL_FLOAT_MAT4));
    EXPECT_EQ(third->getIndex(), 0u);
    EXPECT_EQ(effect->getUniformCount(), count + 1);
    EXPECT_EQ(effect->getUniform("u_matrices[3]"), third);
    EXPECT_NE(effect->getUniform("u_lights[1]"), nullptr);
    EXPECT_EQ(effect->getUniform("u_matrices[9]"), nullptr);
    EXPECT_EQ(effect->getUniform("u_missing"), nullptr);
    EXPECT_EQ(effect->getUniform(effect->getUniformCount()), nullptr);
    EXPECT_EQ(effect->getUniform(0u)->getName(), "u_extra");  // name order
    effect->release();
}

TEST_F(EffectTest, EachSetterIssuesItsCall) {
    Effect* effect = Effect::createFromSource(kArrayVertexShader, kSamplerFragmentShader);
    ASSERT_NE(effect, nullptr);
    effect->bind();
    Uniform* u = effect->getUniform("u_lights");
    const double location = u->getLocation();
    const float floats[8] = {};
    const int ints[2] = {};
    const Matrix matrices[2];
    const Vector2 v2[2];
    const Vector3 v3[2];
    const Vector4 v4[2];
    const struct {
        std::function<void()> set;
        const char* call;
        std::vector<double> leadingArgs;
    } cases[] = {
        {[&] { effect->setValue(u, 1.5f); }, "glUniform1f", {location, 1.5}},
        {[&] { effect->setValue(u, floats, 2); }, "glUniform1fv", {location, 2}},
        {[&] { effect->setValue(u, 3); }, "glUniform1i", {location, 3}},
        {[&] { effect->setValue(u, ints, 2); }, "glUniform1iv", {location, 2}},
        {[&] { effect->setValue(u, matrices[0]); }, "glUniformMatrix4fv", {location, 1, 0}},
        {[&] { effect->setValue(u, matrices, 2); }, "glUniformMatrix4fv", {location, 2, 0}},
        {[&] { effect->setValue(u, Vector2(1, 2)); }, "glUniform2f", {location, 1, 2}},
        {[&] { effect->setValue(u, v2, 2); }, "glUniform2fv", {location, 2}},
        {[&] { effect->setValue(u, Vector3(1, 2, 3)); }, "glUniform3f", {location, 1, 2, 3}},
        {[&] { effect->setValue(u, v3, 2); }, "glUniform3fv", {location, 2}},
        {[&] { effect->setValue(u, Vector4(1, 2, 3, 4)); }, "glUniform4f", {location, 1, 2, 3, 4}},
        {[&] { effect->setValue(u, v4, 2); }, "glUniform4fv", {location, 2}},
    };
    GlRecorder recorder(GlRecorder::Forward::No);
    for (const auto& c : cases) {
        recorder.clear();
        c.set();
        ASSERT_EQ(recorder.calls().size(), 1u) << c.call;
        EXPECT_EQ(recorder.calls()[0].name, c.call);
        const std::vector<double>& args = recorder.calls()[0].args;
        EXPECT_EQ(std::vector<double>(args.begin(), args.begin() + c.leadingArgs.size()),
                  c.leadingArgs)
            << c.call;
    }
    effect->release();
}

TEST_F(EffectTest, SamplerSettersUseTheUniformsUnits) {
    Effect* effect = Effect::createFromSource(kArrayVertexShader, kSamplerFragmentShader);
    ASSERT_NE(effect, nullptr);
    effect->bind();
    const unsigned char pixel[4] = {255, 0, 0, 255};
    Texture* texture = Texture::create(Texture::RGBA, 1, 1, pixel);
    Texture::Sampler* sampler = Texture::Sampler::create(texture);
    std::vector<Texture::Sampler*> samplers(40, sampler);
    Uniform* maps = effect->getUniform("u_maps");

    GlRecorder recorder;
    effect->setValue(maps, sampler);
    std::vector<GlCall> active = recorder.callsNamed("glActiveTexture");
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].args[0], GL_TEXTURE0 + maps->getIndex());
    EXPECT_EQ(recorder.callsNamed("glUniform1i").at(0).args,
              (std::vector<double>{static_cast<double>(maps->getLocation()),
                                   static_cast<double>(maps->getIndex())}));

    // An array longer than the unit table binds its first 32 samplers only.
    for (const unsigned int count : {2u, 40u}) {
        recorder.clear();
        effect->setValue(maps, samplers.data(), count);
        const unsigned int bound = std::min(count, Effect::kMaxSamplerArray);
        active = recorder.callsNamed("glActiveTexture");
        ASSERT_EQ(active.size(), bound);
        EXPECT_EQ(active.back().args[0], GL_TEXTURE0 + maps->getIndex() + bound - 1);
        EXPECT_EQ(recorder.callsNamed("glUniform1iv").at(0).args[1], bound);
    }
    glActiveTexture(GL_TEXTURE0);
    sampler->release();
    texture->release();
    effect->release();
}

TEST_F(EffectTest, DestroyingTheCurrentEffectLeavesNoProgramCurrent) {
    Effect* other = Effect::createFromSource(kPlainVertexShader, kPlainFragmentShader);
    Effect* current = Effect::createFromSource(kPlainVertexShader, kPlainFragmentShader);
    ASSERT_NE(current, nullptr);
    current->bind();
    EXPECT_EQ(Effect::getCurrentEffect(), current);
    GlRecorder recorder;
    other->release();
    EXPECT_EQ(recorder.count("glUseProgram"), 0u);
    EXPECT_EQ(Effect::getCurrentEffect(), current);
    current->release();
    EXPECT_EQ(recorder.callsNamed("glUseProgram").at(0).args, std::vector<double>{0});
    EXPECT_EQ(Effect::getCurrentEffect(), nullptr);
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
}

TEST_F(EffectTest, CompileFailureWritesTheErrorFileBesideTheShader) {
    ShaderFolder folder;
    folder.write("bad/a.vert", "#include \"inc.glsl\"\nvoid main() { gl_Position = nonsense; }\n");
    folder.write("bad/inc.glsl", "attribute vec4 a_position;");
    folder.write("bad/a.frag", kPlainFragmentShader);
    folder.write("good.vert", kPlainVertexShader);
    folder.write("bad.frag", "void main() { broken }");

    GlRecorder recorder;
    EXPECT_EQ(Effect::createFromFile("bad/a.vert", "bad/a.frag"), nullptr);
    EXPECT_EQ(norvaso::testing::readFileText(folder.path("bad/a.vert.err")),
              "attribute vec4 a_position;\nvoid main() { gl_Position = nonsense; }\n\n");
    EXPECT_EQ(recorder.count("glCreateShader"), recorder.count("glDeleteShader"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("bad/a.vert"), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("nonsense"), std::string::npos) << logged[0];

    // The fragment shader's failure deletes both shaders and writes beside the fragment file.
    recorder.clear();
    EXPECT_EQ(Effect::createFromFile("good.vert", "bad.frag"), nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder.path("bad.frag.err")));
    EXPECT_FALSE(std::filesystem::exists(folder.path("good.vert.err")));
    EXPECT_EQ(recorder.count("glCreateShader"), 2u);
    EXPECT_EQ(recorder.count("glDeleteShader"), 2u);
    EXPECT_EQ(recorder.count("glCreateProgram"), 0u);

    // Sources without paths write no file at all.
    EXPECT_EQ(Effect::createFromSource("void main() { x }", kPlainFragmentShader), nullptr);
}

TEST_F(EffectTest, WhileAModelLoadsShadersOutsideItsFolderAreNeverRead) {
    ShaderFolder outside;
    outside.write("evil.vert", "void main() { broken }");
    ShaderFolder folder;
    folder.write("model/a.frag", kPlainFragmentShader);
    folder.write("model/bad.vert", "void main() { broken }");
    const FileSystem::Root root(folder.path("model").string());
    const std::string absolute = outside.path("evil.vert").string();
    EXPECT_EQ(Effect::createFromFile(absolute.c_str(), "model/a.frag"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(absolute + ".err"));
    // Inside the folder the error file is written as usual.
    EXPECT_EQ(Effect::createFromFile("model/bad.vert", "model/a.frag"), nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder.path("model/bad.vert.err")));
    // A path given with the source is no licence to write outside the folder either.
    EXPECT_EQ(Effect::createFromSource(absolute.c_str(), "void main() { broken }", "model/a.frag",
                                       kPlainFragmentShader),
              nullptr);
    EXPECT_FALSE(std::filesystem::exists(absolute + ".err"));
}

}  // namespace
}  // namespace gameplay
