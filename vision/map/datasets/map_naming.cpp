#include "vision/map/datasets/map_naming.h"

namespace ostrel {

std::string defaultMapNameForPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t extension = name.rfind(".nvo");
    if (extension != std::string::npos) name.erase(extension);
    return name;
}

}  // namespace ostrel
