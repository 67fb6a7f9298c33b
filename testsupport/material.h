#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
// `path` as one word of a shell command.
std::string shellQuoted(const std::filesystem::path& path);

// Material that is slow to make (rendered sequences, ...) made once per build and shared by
// every test process that asks for it: `make` fills an empty folder and returns whether it
// succeeded. The folder lies under the build's "test_material" (or $NORVASO_TEST_MATERIAL_DIR)
// and its name carries a hash of the contents of `inputs`, so editing a generator makes the
// material again. Processes racing to make the same material each make it in a folder of their
// own and the first rename wins; an interrupted make leaves no folder behind that looks complete.
// Returns nothing when `make` fails.
std::optional<std::filesystem::path> sharedMaterial(const std::string& name,
                                                    const std::vector<std::filesystem::path>& inputs,
                                                    const std::function<bool(const std::filesystem::path&)>& make);

}  // namespace norvaso::testing
