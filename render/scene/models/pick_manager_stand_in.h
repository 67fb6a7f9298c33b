#pragma once

// Stands in for the colour picker until it joins the renderer: picks nothing.
#include <string>
#include <vector>

#include "engine3d/base/ray.h"

namespace gameplay {
class Scene;
}

namespace norvaso::sdk_render_core {

class RenderableInstance;

class PickManager {
  public:
    void begin() {}
    RenderableInstance* pick(gameplay::Scene&, float, float, const gameplay::Ray&, float, std::vector<std::string>*) {
        return nullptr;
    }
    void end() {}
    void debugDraw() {}
};

}  // namespace norvaso::sdk_render_core
