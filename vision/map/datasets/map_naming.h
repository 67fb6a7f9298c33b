#pragma once

#include <string>

namespace ostrel {

// The name a saved map without a name of its own takes from the path it is saved to: the part
// after the last "/" (the whole path without one), cut before the last ".nvo" in it (nothing is
// cut without one). "/dir/scene.nvo" gives "scene", "scene.nvo.nvo" "scene.nvo", "noext" "noext".
std::string defaultMapNameForPath(const std::string& path);

}  // namespace ostrel
