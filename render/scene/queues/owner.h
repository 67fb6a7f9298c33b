#pragma once

#include "engine3d/core/scene/node.h"
#include "render/scene/renderables/renderable.h"

namespace norvaso::sdk_render_core {

// The renderer keeps the RenderableInstance that owns a model's node tree in the user pointer of
// the tree's nodes (at least of its root).
inline RenderableInstance* instanceOf(const gameplay::Node* node) {
    return static_cast<RenderableInstance*>(node->getUserPointer());
}

// False for a node whose owning instance, or that instance's renderable, is disabled: such a
// node and its subtree are neither drawn nor picked. A node without an instance is shown.
inline bool isShown(const gameplay::Node* node) {
    const RenderableInstance* instance = instanceOf(node);
    if (instance == nullptr) return true;
    return instance->enabled && instance->getRenderable() != nullptr && instance->getRenderable()->enabled;
}

}  // namespace norvaso::sdk_render_core
