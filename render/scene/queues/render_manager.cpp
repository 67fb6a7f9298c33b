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
            scene->visitNode(node, this, &RenderManager::buildRenderQueues);
        }
        drawScene();
    }
    _currentScene = nullptr;
}

bool RenderManager::buildRenderQueues(gameplay::Node* node) {
    if (!isShown(node)) return false;
    // Cameras, lights and groups draw nothing of their own, but their children may.
    // The exact class first: the general cast is a library call that walks the class hierarchy,
    // and every node of every scene asks it in every frame.
    gameplay::Drawable* drawable = node->getDrawable();
    if (drawable == nullptr ||
        (typeid(*drawable) != typeid(gameplay::Model) && dynamic_cast<gameplay::Model*>(drawable) == nullptr)) {
        return true;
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
    return true;
}

void RenderManager::drawScene() {
    for (const std::vector<gameplay::Node*>* queue : {&_occluderQueue, &_opaqueQueue, &_transparentQueue}) {
        for (gameplay::Node* node : *queue) node->getDrawable()->draw(false);
    }
}

}  // namespace norvaso::sdk_render_core
