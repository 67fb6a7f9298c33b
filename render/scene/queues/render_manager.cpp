#include "render/scene/queues/render_manager.h"

#include <typeinfo>

#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "render/scene/queues/owner.h"

namespace norvaso::sdk_render_core {

void RenderManager::render(gameplay::Scene* scene) {
    _currentScene = scene;
    _occluderQueue.clear();
    _opaqueQueue.clear();
    _transparentQueue.clear();
    if (scene != nullptr) {
        for (gameplay::Node* node = scene->getFirstNode(); node != nullptr; node = node->getNextSibling()) {
            queueTree(node);
        }
        drawScene();
    }
    _currentScene = nullptr;
}

// What Scene::visitNode does with buildRenderQueues, depth first in the children's order, with
// the visit inlined: most nodes are groups without a drawable, whose visit is two tests.
void RenderManager::queueTree(gameplay::Node* node) {
    if (!buildRenderQueues(node)) return;
    for (gameplay::Node* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        queueTree(child);
    }
}

bool RenderManager::buildRenderQueues(gameplay::Node* node) {
    if (!isShown(node)) return false;
    // Cameras, lights and groups draw nothing of their own, but their children may.
    gameplay::Drawable* drawable = node->getDrawable();
    if (drawable != nullptr) queueDrawable(node, *drawable);
    return true;
}

void RenderManager::queueDrawable(gameplay::Node* node, gameplay::Drawable& drawable) {
    // The exact class first: the general cast is a library call that walks the class hierarchy,
    // and every node of every scene asks it in every frame.
    if (typeid(drawable) != typeid(gameplay::Model) && dynamic_cast<gameplay::Model*>(&drawable) == nullptr) {
        return;
    }
    // The tags by key: a bit test each, where a lookup by name searched the node's tag map.
    static const gameplay::Node::TagKey occluder("occluder");
    static const gameplay::Node::TagKey transparent("transparent");
    if (node->hasTag(occluder)) {
        _occluderQueue.push_back(node);
    } else if (node->hasTag(transparent)) {
        _transparentQueue.push_back(node);
    } else {
        _opaqueQueue.push_back(node);
    }
}

void RenderManager::drawScene() {
    for (const std::vector<gameplay::Node*>* queue : {&_occluderQueue, &_opaqueQueue, &_transparentQueue}) {
        for (gameplay::Node* node : *queue) node->getDrawable()->draw(false);
    }
}

}  // namespace norvaso::sdk_render_core
