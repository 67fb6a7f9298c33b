#include "scene/tracking/image/image_target_object.h"

#include <utility>

#include "render/scene/renderables/renderable.h"

namespace norvaso::sdk_core {

ImageTargetObject::ImageTargetObject(const sdk::ImageTarget& target, std::shared_ptr<Location> location)
    : target_(&target), name_(target.getName()), uniqueId_(target.getUniqueId()), location_(std::move(location)) {}

ImageTargetObject::~ImageTargetObject() {
    removeRenderables();
    drawables_.clear();
    location_.reset();
}

bool ImageTargetObject::operator==(const ImageTargetObject& other) const {
    return this == &other || (uniqueId_ == other.uniqueId_ && name_ == other.name_);
}

bool ImageTargetObject::operator<(const ImageTargetObject& other) const {
    if (name_ != other.name_) {
        return name_ < other.name_;
    }
    return uniqueId_ < other.uniqueId_;
}

void ImageTargetObject::setEnabled(bool enabled) {
    for (sdk_render_core::RenderableInstance* instance : renderableInstances_) {
        instance->setEnabled(enabled);
    }
}

void ImageTargetObject::removeRenderables() {
    const InstanceList instances = std::move(renderableInstances_);
    renderableInstances_.clear();
    for (sdk_render_core::RenderableInstance* instance : instances) {
        instance->getRenderable()->removeRenderableInstance(instance);
    }
}

}  // namespace norvaso::sdk_core
