#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace norvaso::testing {

// The repository's root folder (for testdata/).
std::filesystem::path sourceDir();
// A file of testdata/.
std::filesystem::path testData(const std::string& relative);
// An image of python3-skimage's data folder ("astronaut.png", "chessboard_GRAY.png", ...), or
// nothing when the package is absent.
std::optional<std::filesystem::path> skimageImage(const std::string& name);
// True when `program` is on PATH.
bool haveProgram(const std::string& program);
// Runs a shell command; returns its exit status (-1 when it could not run).
int runCommand(const std::string& command);

}  // namespace norvaso::testing
