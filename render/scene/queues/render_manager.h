#pragma once

#include <vector>

namespace gameplay {
class Drawable;
class Node;
class Scene;
}  // namespace gameplay

namespace norvaso::sdk_render_core {

// Draws the model nodes of one 3D engine scene in three passes: every node tagged "occluder",
// then every untagged model node, then every node tagged "transparent" (a node with both tags
// is an occluder). Each pass keeps the scene's depth-first visiting order; nothing is sorted.
// The state of each pass (depth-only occluders, blended transparent parts) comes from the
// nodes' materials: the manager sets no GL state of its own.
//
// A node's user pointer, when set, is the RenderableInstance that owns the node's tree; a
// disabled instance, or one whose renderable is disabled, leaves out the node and its whole
// subtree.
//
// The queues hold plain node pointers that are only valid inside render; they are emptied at
// the start of every render with their capacity kept, so a frame after the first allocates
// nothing.
//
// Threads: the render thread only; the scene must not change while render runs.
class RenderManager {
  public:
    RenderManager() = default;
    RenderManager(const RenderManager&) = delete;
    RenderManager& operator=(const RenderManager&) = delete;

    // Builds the queues from the scene's node trees and draws them. A null scene draws nothing.
    void render(gameplay::Scene* scene);

    // The visit method of Scene::visitNode: queues a model node; false leaves out the subtree.
    bool buildRenderQueues(gameplay::Node* node);
    // Draws the occluder, opaque and transparent queues, in that order.
    void drawScene();

  private:
    void queueTree(gameplay::Node* node);
    // A shown node's drawable: queued when it is a model.
#if defined(__GNUC__)
    __attribute__((noinline))
#endif
    void queueDrawable(gameplay::Node* node, gameplay::Drawable& drawable);

    std::vector<gameplay::Node*> _occluderQueue;
    std::vector<gameplay::Node*> _opaqueQueue;
    std::vector<gameplay::Node*> _transparentQueue;
    gameplay::Scene* _currentScene = nullptr;
};

}  // namespace norvaso::sdk_render_core
