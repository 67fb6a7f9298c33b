#pragma once

#include <cstddef>
#include <string>

namespace gameplay {

// Reading shader text out of model folders. Shader files come out of downloaded archives, so
// everything here reads through FileSystem (its confinement holds while a model loads) and is
// bounded: includes nest at most kMaxIncludeDepth deep, one expansion follows at most
// kMaxIncludeCount directives (real shaders follow a handful) and opens each file once, and an
// expanded source holds at most kMaxShaderSourceBytes.
inline constexpr int kMaxIncludeDepth = 16;
inline constexpr int kMaxIncludeCount = 256;
inline constexpr std::size_t kMaxShaderSourceBytes = 256 * 1024;

// Appends the whole file to `out` when it opens and, with the `used` bytes of the expansion it
// joins, stays within kMaxShaderSourceBytes; the size is checked before the file is read.
// False, with `out` unchanged, otherwise.
bool readShaderFile(const std::string& path, std::string& out, std::size_t used = 0);

// Appends `source` to `out` with every '#include "name"' replaced by the expansion of the file
// the name gives, relative to the folder of `filePath` (nested includes relative to their own
// file). A directive without both quotes, a file that does not read, an include deeper than
// kMaxIncludeDepth, past the kMaxIncludeCount-th, or one that would take the bytes read for the expansion (the source and
// every file read, each time it is read) past kMaxShaderSourceBytes ends the expansion there:
// the rest of the source is dropped. False when the expansion ends up past the size cap.
bool replaceIncludes(const std::string& filePath, const std::string& source, std::string& out);

// The lines "#define OPENGL_ES", then one for each name of the game configuration's
// "graphics" namespace's "shaderDefines" and of `defines` (both ';'-separated, a value after a
// blank), each ended by a newline.
std::string defineText(const std::string& defines);

// Writes `source` to `filePath` + ".err" when `filePath` itself is a file FileSystem lets
// through (under a root: inside it), never through a link in the last component and only into
// a regular file; silent otherwise.
void writeShaderToErrorFile(const std::string& filePath, const std::string& source);

}  // namespace gameplay
