#pragma once

#include <string>
#include <vector>

#include "engine3d/base/rectangle.h"

namespace gameplay {
class FrameBuffer;
class Material;
class Ray;
class Scene;
}  // namespace gameplay

namespace norvaso::sdk_render_core {

class RenderableInstance;

// Finds the 3D model instance, and the named part of it, under a point of the view: the scene's
// shown model parts are drawn off screen, each in a colour of its own, and the pixel under the
// point is read back (Picker). Use: begin, then pick once per scene, then end.
//
// The off-screen framebuffer ("PickingFrameBuffer", with a depth-stencil target) is made on the
// first begin at the size of the engine viewport and keeps that size for the manager's life.
// Between begin and end it is bound and the engine viewport is its size. A begin while the view
// has no size yet (an empty viewport), or whose framebuffer cannot be made, binds nothing: the
// picks answer null and end restores nothing; a later begin tries again.
//
// Threads: the render thread, with the GL context current (the one of the frame being drawn).
class PickManager {
  public:
    PickManager() = default;
    virtual ~PickManager();
    PickManager(const PickManager&) = delete;
    PickManager& operator=(const PickManager&) = delete;

    void begin();
    // x and y in normalised device coordinates (-1 to 1, y up). The owner of the part under the
    // point, or null; the part's name is appended to names (when given) for a part found with a
    // name. ray and maxDistance are handed to the picker, which does not use them. Null without
    // a framebuffer bound by begin.
    RenderableInstance* pick(gameplay::Scene& scene, float x, float y, const gameplay::Ray& ray,
                             float maxDistance, std::vector<std::string>* names);
    // Binds the framebuffer and sets the viewport that were there at begin.
    void end();
    // Draws nothing; called at the end of every frame's model drawing.
    void debugDraw() {}
    // Makes the picking material as the first pick does (an existing one is replaced).
    void createPickingMaterial();

  private:
    gameplay::FrameBuffer* _pickingFrameBuffer = nullptr;
    gameplay::FrameBuffer* _previousFrameBuffer = nullptr;
    gameplay::Material* _pickingMaterial = nullptr;
    gameplay::Rectangle _savedViewport;
};

}  // namespace norvaso::sdk_render_core
