#pragma once

// Shared by the height-field and terrain tests: the height fields and layer textures made once
// per build from a photograph, and the engine reset around each test with the engine's own
// resources ("res/...") as the resource folder and a game of a known size.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "engine3d/base/file_system.h"
#include "engine3d/core/game/game.h"
#include "engine3d/core/material/render_state.h"
#include "engine3d/testing/engine_state.h"
#include "testsupport/material.h"

namespace gameplay::testkit {

// The folder testdata/engine3d/make_height_fields.sh fills (see there).
inline const std::filesystem::path& heightFieldMaterial() {
    static const std::filesystem::path folder = [] {
        const auto skimage = norvaso::testing::skimageImage("camera.png");
        EXPECT_TRUE(skimage.has_value()) << "python3-skimage's images are missing";
        const auto script = norvaso::testing::testData("engine3d/make_height_fields.sh");
        const auto made = norvaso::testing::sharedMaterial(
            "engine3d_height_fields", {script}, [&](const std::filesystem::path& dir) {
                return skimage && norvaso::testing::runCommand(
                                      "sh " + norvaso::testing::shellQuoted(script) + " " +
                                      norvaso::testing::shellQuoted(dir) + " " +
                                      norvaso::testing::shellQuoted(skimage->parent_path()) +
                                      " >/dev/null 2>&1") == 0;
            });
        EXPECT_TRUE(made.has_value()) << "height-field material could not be made";
        return made.value_or(std::filesystem::path());
    }();
    return folder;
}

inline std::string heightFieldFile(const std::string& name) {
    return (heightFieldMaterial() / name).string();
}

// The size of the fields the script makes.
inline constexpr unsigned int kFieldColumns = 65;
inline constexpr unsigned int kFieldRows = 49;

// The engine's resources as the resource folder, the default state block made, and a game of
// 640 x 480 (what level-of-detail choice projects into).
class TerrainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetEngineState();
        const std::string engine = (norvaso::testing::sourceDir() / "engine3d").string() + "/";
        FileSystem::setResourcePath(engine.c_str());
        RenderState::initialize();
        RenderState::StateBlock::resetRenderState();
        _game.emplace();
        _game->resizeEventInternal(640, 480);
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
