#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine3d/base/vector3.h"

namespace gameplay {
class Material;
class Node;
class Ray;
class Scene;
}  // namespace gameplay

namespace norvaso::sdk_render_core {

class RenderableInstance;

// What one picking colour stands for: the instance that owns the part (null for a model that no
// instance owns) and the part's name.
struct ColorInfo {
    RenderableInstance* owner = nullptr;
    std::string name;
};

// One pick in one scene: draws every shown model part in a flat colour of its own into the bound
// (off-screen) framebuffer, reads the pixel under the point and maps its colour back to the part.
// Each part's material is switched to its "color_picking" technique for the draw and back to the
// technique it had afterwards (a part that was already on "color_picking" stays there); the depth
// test of the materials' state blocks is left on.
//
// Colours: the first part drawn is blue (0, 0, 1), the second 50 % grey, then ever finer odd
// fractions per channel, so no colour repeats and none is black, the cleared background.
//
// Threads: the render thread, with the GL context current; lives for one PickManager::pick.
class Picker {
  public:
    Picker(gameplay::Scene& scene, gameplay::Material* pickingMaterial);
    virtual ~Picker();
    Picker(const Picker&) = delete;
    Picker& operator=(const Picker&) = delete;

    // x and y in normalised device coordinates of the engine viewport (-1 to 1, y up). The owner
    // of the part under the point, or null; the part's name is appended to names (when given)
    // for a part found with a name. A point outside the viewport finds nothing. ray and
    // maxDistance are not used: the colour under the point decides.
    RenderableInstance* pick(float x, float y, const gameplay::Ray& ray, float maxDistance,
                             std::vector<std::string>* names);

    // The visit method of Scene::visitNode: draws a shown model node in picking colours; false
    // leaves out the subtree of a disabled instance.
    bool drawForColorPicking(gameplay::Node* node);

    gameplay::Vector3 getNextColor();
    // Starts the colour sequence again (the colours already handed out stay in the map).
    void initNextColor();

    // A red cross of 10 units around (x, y), drawn with the picking effect, for looking at where
    // a pick lands; nothing without a picking material.
    void drawDebuggingViewport(float x, float y);

  private:
    // Switches the material to the picking technique in the next colour and records the colour.
    // The id of the technique it was on (null for none).
    const char* colorMaterial(gameplay::Material* material, RenderableInstance* owner, std::string name);

    gameplay::Scene& _scene;
    gameplay::Material* _pickingMaterial;
    std::int32_t _divisors[3];
    std::int32_t _counters[3];
    std::int32_t _channelIndex;
    std::map<gameplay::Vector3, ColorInfo> _colorMap;
    // Per part of the model being drawn: the technique to go back to.
    std::vector<const char*> _previousTechniques;
};

}  // namespace norvaso::sdk_render_core
