#pragma once

// Shared by the scene, model and material tests: GLM as the oracle of matrices, and the engine
// reset around each test.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include <glm/glm.hpp>

#include "engine3d/base/matrix.h"
#include "engine3d/base/vector3.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/gl_no_op.h"

namespace gameplay::testkit {

// Both are column-major with the translation in elements 12 to 14.
inline glm::mat4 toGlm(const Matrix& m) {
    glm::mat4 g;
    for (int i = 0; i < 16; ++i) g[i / 4][i % 4] = m.m[i];
    return g;
}

inline ::testing::AssertionResult matricesNear(const Matrix& actual, const glm::mat4& expected,
                                               float tolerance = 1e-4f) {
    for (int i = 0; i < 16; ++i) {
        const float want = expected[i / 4][i % 4];
        if (std::fabs(actual.m[i] - want) > tolerance * std::max(1.0f, std::fabs(want))) {
            return ::testing::AssertionFailure()
                   << "element " << i << " is " << actual.m[i] << ", expected " << want;
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult vectorsNear(const Vector3& actual, const glm::vec3& expected,
                                              float tolerance = 1e-4f) {
    const float a[3] = {actual.x, actual.y, actual.z};
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(a[i] - expected[i]) > tolerance * std::max(1.0f, std::fabs(expected[i]))) {
            return ::testing::AssertionFailure() << "component " << i << " is " << a[i]
                                                 << ", expected " << expected[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// Every test starts and ends with the engine as the library starts it.
class EngineSceneTest : public ::testing::Test {
  protected:
    void SetUp() override { resetEngineState(); }
    void TearDown() override { resetEngineState(); }
};

// The same with the no-op GL table in use: meshes and effects are made without a context.
class EngineNoOpTest : public EngineSceneTest {
  protected:
    void SetUp() override {
        EngineSceneTest::SetUp();
        _gl.emplace();
    }
    void TearDown() override {
        _gl.reset();
        EngineSceneTest::TearDown();
    }

  private:
    std::optional<NoOpGl> _gl;
};

}  // namespace gameplay::testkit
