#pragma once

// Shared by the material and drawing tests: shader files in a temporary resource folder, the
// engine reset around each test with the default state block, and the uniform values a recorded
// draw uploaded.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine3d/core/effect/effect_testing.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/render_state.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/gl_recorder.h"

namespace gameplay::testkit {

// A vertex shader reading every automatic binding (so none is optimised away) and a lit,
// textured fragment shader.
inline constexpr const char* kBindingsVertexShader = R"(attribute vec3 a_position;
attribute vec3 a_normal;
attribute vec2 a_texCoord;
uniform mat4 u_worldViewProjectionMatrix;
uniform mat4 u_inverseTransposeWorldMatrix;
uniform vec3 u_cameraPosition;
uniform vec3 u_ambientColor;
uniform vec4 u_matrixPalette[6];
// Never set (0): keeps the compiler from dropping what it scales.
uniform float u_unused;
varying vec3 v_normal;
varying vec2 v_texCoord;
varying vec3 v_extra;
void main() {
    gl_Position = u_worldViewProjectionMatrix * vec4(a_position, 1.0);
    v_normal = (u_inverseTransposeWorldMatrix * vec4(a_normal, 0.0)).xyz;
    v_texCoord = a_texCoord;
    v_extra = (u_cameraPosition + u_ambientColor + u_matrixPalette[5].xyz) * u_unused;
}
)";
inline constexpr const char* kLitTexturedFragmentShader = R"(precision highp float;
uniform sampler2D u_diffuseTexture;
uniform vec3 u_lightDirection;
uniform vec3 u_lightColor;
varying vec3 v_normal;
varying vec2 v_texCoord;
varying vec3 v_extra;
void main() {
    float lit = max(dot(normalize(v_normal), -u_lightDirection), 0.0);
    vec4 texel = texture2D(u_diffuseTexture, v_texCoord);
    gl_FragColor = vec4(texel.rgb * u_lightColor * lit + v_extra, texel.a);
}
)";
inline constexpr const char* kFlatFragmentShader = R"(precision highp float;
uniform vec4 u_color;
uniform float u_unused;
varying vec3 v_normal;
varying vec2 v_texCoord;
varying vec3 v_extra;
void main() { gl_FragColor = u_color + vec4(v_extra + v_normal * u_unused, 0.0); }
)";

// The shader folder as the resource path, the default state block made, the context's state
// at its defaults.
class MaterialTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetEngineState();
        _shaders.emplace();
        _shaders->write("bindings.vert", kBindingsVertexShader);
        _shaders->write("lit.frag", kLitTexturedFragmentShader);
        _shaders->write("flat.frag", kFlatFragmentShader);
        RenderState::initialize();
        RenderState::StateBlock::resetRenderState();
    }
    void TearDown() override {
        RenderState::StateBlock::resetRenderState();
        RenderState::finalize();
        _shaders.reset();
        resetEngineState();
    }

    // Writes a material file and creates the material from it.
    Material* materialFrom(const std::string& text, const std::string& name = "test.material") {
        _shaders->write(name, text);
        return Material::create(name.c_str());
    }
    ShaderFolder& shaders() { return *_shaders; }

  private:
    std::optional<ShaderFolder> _shaders;
};

// The floats a recorded glUniform*fv call uploaded (the caller's data is still in place right
// after the draw).
inline std::vector<float> uploadedFloats(const GlCall& call, int floatsPerElement) {
    const auto count = static_cast<std::size_t>(call.args[1]);
    const double address = call.args.back();
    const auto* data = reinterpret_cast<const float*>(static_cast<std::uintptr_t>(address));
    return data == nullptr ? std::vector<float>()
                           : std::vector<float>(data, data + count * floatsPerElement);
}

}  // namespace gameplay::testkit
