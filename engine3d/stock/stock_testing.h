#pragma once

// Shared by the stock feature tests: the engine reset around each test with engine3d/ as the
// resource path (where the stock shaders live), the default state block made, and a game whose
// viewport the batches' projections start from.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine3d/base/file_system.h"
#include "engine3d/base/rectangle.h"
#include "engine3d/core/game/game.h"
#include "engine3d/core/material/render_state.h"
#include "engine3d/testing/engine_state.h"
#include "testsupport/material.h"

namespace gameplay::testkit {

// Real pictures of assimp-testmodels used as atlases.
inline constexpr const char* kLogoAtlas =
    "/usr/share/assimp/models/glTF/BoxTextured-glTF/CesiumLogoFlat.png";  // 211 x 211, RGB
inline constexpr const char* kGridAtlas = "/usr/share/assimp/models/LWO/LWO2/uvtest.png";  // 512

// The stock viewport: 320 x 240 pixels.
inline constexpr float kStockViewportWidth = 320.0f;
inline constexpr float kStockViewportHeight = 240.0f;

class StockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetEngineState();
        const std::string resources = (norvaso::testing::sourceDir() / "engine3d").string() + "/";
        FileSystem::setResourcePath(resources.c_str());
        RenderState::initialize();
        RenderState::StateBlock::resetRenderState();
        _game.emplace();
        _game->setViewport(Rectangle(kStockViewportWidth, kStockViewportHeight));
    }
    void TearDown() override {
        _game.reset();
        RenderState::StateBlock::resetRenderState();
        RenderState::finalize();
        resetEngineState();
    }

    Game& game() { return *_game; }

  private:
    std::optional<Game> _game;
};

}  // namespace gameplay::testkit
