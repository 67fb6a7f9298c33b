#pragma once

// Shared by the picking tests that draw: a game on the engine's platform hook and fake clock,
// whose default framebuffer is an off-screen target of 128 x 96 (cleared to a colour no pick
// gives), and a material file whose technique draws a flat colour through the world, view and
// projection of the scene's active camera (the engine adds its "color_picking" technique).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine3d/core/game/game.h"
#include "engine3d/core/game/platform.h"
#include "engine3d/core/material/render_state.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/graphics/gl.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/fake_clock.h"
#include "gpu/offscreen_target.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"

namespace norvaso::sdk_render_core::testing {

inline constexpr int kPickWidth = 128;
inline constexpr int kPickHeight = 96;
// What the view holds before any pick: a pick must never draw or clear there.
inline constexpr std::uint8_t kViewColor[4] = {10, 200, 30, 255};

class PickPlatform : public gameplay::Platform {
  public:
    explicit PickPlatform(gameplay::Game* game) : gameplay::Platform(game) {}
    unsigned int getDisplayWidth() override { return kPickWidth; }
    unsigned int getDisplayHeight() override { return kPickHeight; }
};

class PickingGpuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gameplay::testkit::resetEngineState();
        auto made = gpu::OffscreenTarget::create(kPickWidth, kPickHeight);
        ASSERT_TRUE(made.isSuccess()) << made.status.error.getMessage();
        view = std::move(made.value);
        view.bind();
        gameplay::gl().glClearColor(kViewColor[0] / 255.0f, kViewColor[1] / 255.0f, kViewColor[2] / 255.0f, 1.0f);
        gameplay::gl().glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        clock.emplace(0.0);
        game = std::make_unique<gameplay::Game>();
        platform = std::make_unique<PickPlatform>(game.get());
        game->setPlatform(platform.get());
        ASSERT_EQ(game->run(), 0);

        norvaso::testing::writeFileText(dir / "flat.vert",
                                        "attribute vec3 a_position;\nuniform mat4 u_worldViewProjectionMatrix;\n"
                                        "void main() { gl_Position = u_worldViewProjectionMatrix * vec4(a_position, 1.0); }\n");
        norvaso::testing::writeFileText(dir / "flat.frag",
                                        "precision mediump float;\nvoid main() { gl_FragColor = vec4(0.9, 0.8, 0.7, 1.0); }\n");
        materialPath = (dir / "flat.material").string();
        norvaso::testing::writeFileText(
            materialPath, "material flat\n{\n    u_worldViewProjectionMatrix = WORLD_VIEW_PROJECTION_MATRIX\n"
                          "    renderState\n    {\n        depthTest = true\n        depthWrite = true\n    }\n"
                          "    technique t\n    {\n        pass p\n        {\n"
                          "            vertexShader = " + (dir / "flat.vert").string() + "\n"
                          "            fragmentShader = " + (dir / "flat.frag").string() + "\n"
                          "        }\n    }\n}\n");
        scene = gameplay::Scene::create("picking");
    }

    void TearDown() override {
        if (scene != nullptr) scene->release();
        if (game) game->shutdown();
        platform.reset();
        game.reset();
        clock.reset();
        gameplay::testkit::resetEngineState();
    }

    // An orthographic camera at the origin looking down -z, one unit per pixel, (0, 0) at the
    // centre of the view.
    void addPixelCamera() {
        gameplay::Node* node = scene->addNode("camera");
        gameplay::Camera* camera =
            gameplay::Camera::createOrthographic(kPickWidth, kPickHeight, float(kPickWidth) / kPickHeight, 0.1f, 100.0f);
        node->setCamera(camera);
        camera->release();
        scene->setActiveCamera(camera);
    }

    // The point at the centre of pixel (column, row from the bottom) in normalised device
    // coordinates.
    static float ndcX(float column) { return (column + 0.5f) / (kPickWidth / 2.0f) - 1.0f; }
    static float ndcY(float row) { return (row + 0.5f) / (kPickHeight / 2.0f) - 1.0f; }

    // One pixel of the bound framebuffer (row from the bottom).
    static std::array<int, 4> readPixel(int column, int row) {
        std::uint8_t p[4] = {};
        gameplay::gl().glReadPixels(column, row, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }

    norvaso::testing::TempDir dir;
    std::string materialPath;
    gpu::OffscreenTarget view;
    std::optional<gameplay::testkit::FakeClock> clock;
    std::unique_ptr<gameplay::Game> game;
    std::unique_ptr<PickPlatform> platform;
    gameplay::Scene* scene = nullptr;
};

}  // namespace norvaso::sdk_render_core::testing
