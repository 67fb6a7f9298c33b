#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvaso::sdk_render_core {

// One drawable that a touch ray hit: the drawable's script id, the id of the AR object that
// holds it, and the names of the parts of it that were hit (empty when no named part was).
struct HitDrawables {
    int64_t drawableId = 0;
    int64_t arObjectId = 0;
    std::vector<std::string> partNames;
};

}  // namespace norvaso::sdk_render_core
