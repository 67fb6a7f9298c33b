#pragma once

// Shared by the height-field and terrain tests: the height fields and layer textures made once
// per build from a photograph, and the stock tests' engine with a game of a known size.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine3d/stock/stock_testing.h"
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

// The stock test's engine (see stock_testing.h) with a game of 640 x 480: what the choice of a
// patch's level of detail projects into.
class TerrainTest : public StockTest {
  protected:
    void SetUp() override {
        StockTest::SetUp();
        game().resizeEventInternal(640, 480);
    }
};

}  // namespace gameplay::testkit
