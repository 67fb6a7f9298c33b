#pragma once

// Shared by the effect tests: a folder of shader files that is the engine's resource path while
// it lives, and small GLSL ES 1.00 programs.

#include <filesystem>
#include <string>
#include <string_view>

#include "engine3d/base/file_system.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"

namespace gameplay::testkit {

// A temporary folder set as the resource path ("<folder>/") for the engine's relative names.
class ShaderFolder {
  public:
    ShaderFolder() { FileSystem::setResourcePath((dir_.path().string() + "/").c_str()); }

    // Writes `text` to the relative name, making its folders.
    void write(const std::string& name, std::string_view text) const {
        const std::filesystem::path path = dir_.path() / name;
        std::filesystem::create_directories(path.parent_path());
        norvaso::testing::writeFileText(path, text);
    }
    std::filesystem::path path(const std::string& name) const { return dir_.path() / name; }
    const std::filesystem::path& root() const { return dir_.path(); }

  private:
    norvaso::testing::TempDir dir_;
};

// A vertex shader with a position attribute and a fragment shader of one colour.
inline constexpr const char* kPlainVertexShader =
    "attribute vec4 a_position;\nvoid main() { gl_Position = a_position; }\n";
inline constexpr const char* kPlainFragmentShader =
    "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n";

}  // namespace gameplay::testkit
