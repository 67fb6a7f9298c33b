#pragma once

#include <optional>
#include <string>

namespace ostrel {

// A model file chooses the names of the material and image files read with it, so a name may
// only reach files inside the model's own folder: absolute names, names with a ".." component
// and names whose links lead out of the folder are refused. A backslash separates folders as a
// slash does (model files written on other systems use it). The canonical path of the existing
// file `name` names inside `folder` (the current folder when empty), or nothing.
std::optional<std::string> resolveInsideFolder(const std::string& folder, const std::string& name);

// Reads the whole file at `path` into `bytes`. Only a regular file is read, and opening never
// waits (a FIFO or a device is refused at once, as is a folder). false, `bytes` empty, when the
// file does not open, is not a regular file or cannot be read to its end. A canonical path (as
// resolveInsideFolder gives it) is opened without following any link on the way.
// Bytes is std::string or std::vector<unsigned char>.
template <typename Bytes>
bool readRegularFile(const std::string& path, Bytes& bytes, bool canonical = false);

}  // namespace ostrel
