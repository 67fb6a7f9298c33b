#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace norvaso::testing {

// Whole-file helpers for tests. A file that cannot be read gives an empty result; the test's
// own expectations then fail with the contents in view.
std::vector<unsigned char> readFileBytes(const std::filesystem::path& path);
std::string readFileText(const std::filesystem::path& path);
// Creates or replaces the file.
void writeFileText(const std::filesystem::path& path, std::string_view text);
void writeFileBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);

std::vector<unsigned char> bytesOf(std::string_view text);

}  // namespace norvaso::testing
