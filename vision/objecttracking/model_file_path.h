#pragma once

#include <optional>
#include <string>

namespace ostrel {

// A model file chooses the names of the material and image files read with it, so a name may
// only reach files inside the model's own folder: absolute names, names with a ".." component
// and names whose links lead out of the folder are refused. The canonical path of the existing
// file `name` names inside `folder` (the current folder when empty), or nothing.
std::optional<std::string> resolveInsideFolder(const std::string& folder, const std::string& name);

}  // namespace ostrel
