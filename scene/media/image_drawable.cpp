#include "scene/media/image_drawable.h"

#include <sstream>

#include "render/scene/core/core_3d_engine.h"
#include "render/scene/resources/material.h"
#include "render/scene/resources/texture.h"
#include "scene/core/base_quorvel_interface.h"

namespace norvaso::sdk_core {

ImageDrawable::ImageDrawable(bool enabled, bool mirrored, int32_t zOrder,
                             const DrawableTriggers& triggers, uint32_t anchorPoint, float opacity,
                             sdk_core::ImageResource* image, sdk_render_core::Core3DEngine& engine,
                             float height, QuorvelObject::Type type)
    : Drawable2d(enabled, mirrored, zOrder, triggers, anchorPoint, opacity, engine, type),
      image_(image) {
    // Not virtual here: the animated drawable runs its own once its fields exist.
    ImageDrawable::setHeight(height);
    if (image_ != nullptr) {
        setMaterial(core3DEngine.getMaterialManager()->createSingleTextureMaterialWithDefaultProgram(
            image_->getTexture()));
        image_->addChangedObserver(this);
        ImageDrawable::imageChanged(*image_);
    }
}

ImageDrawable::~ImageDrawable() {
    if (image_ != nullptr) {
        image_->removeChangedObserver(this);
    }
}

bool ImageDrawable::pictureInTexture(float& u, float& v) const {
    if (image_ == nullptr) {
        return false;
    }
    const sdk_render_core::Texture* texture = image_->getTexture();
    if (texture == nullptr || texture->getWidth() <= 0 || texture->getHeight() <= 0 ||
        image_->getWidth() < 0 || image_->getHeight() < 0) {
        return false;
    }
    u = static_cast<float>(image_->getWidth()) / static_cast<float>(texture->getWidth());
    v = static_cast<float>(image_->getHeight()) / static_cast<float>(texture->getHeight());
    return true;
}

void ImageDrawable::updateUvs() {
    float u = 0.0f;
    float v = 0.0f;
    // Before the first load the texture has no size: the coordinates stay as they are.
    if (!pictureInTexture(u, v)) {
        return;
    }
    const float corners[8] = {0, v, u, v, 0, 0, u, 0};
    std::copy(corners, corners + 8, textureCoordinates);
    updateRenderables();
}

void ImageDrawable::setHeight(float height) {
    if (image_ == nullptr) {
        return;
    }
    float u = 0.0f;
    float v = 0.0f;
    if (pictureInTexture(u, v)) {
        const float corners[8] = {0, v, u, v, 0, 0, u, 0};
        std::copy(corners, corners + 8, textureCoordinates);
        Drawable2d::setHeight(height);
        setWidth(image_->getHeight() > 0 ? height * static_cast<float>(image_->getWidth()) /
                                               static_cast<float>(image_->getHeight())
                                         : 0.0f);
    } else {
        Drawable2d::setHeight(height);
        setWidth(0.0f);
    }
}

void ImageDrawable::imageChanged(const sdk_core::ImageResource& image) {
    if (image_ == nullptr || &image != image_) {
        return;
    }
    sdk_render_core::Texture* texture = image_->getTexture();
    if (texture == nullptr) {
        setMaterial(nullptr);
        return;
    }
    if (getMaterial() == nullptr) {
        setMaterial(
            core3DEngine.getMaterialManager()->createSingleTextureMaterialWithDefaultProgram(texture));
    }
    // Every material an image drawable holds is the single-texture one made here.
    static_cast<sdk_render_core::SingleTextureMaterial*>(getMaterial())->setTexture(texture);
    const bool known = image_->getWidth() > 0 && image_->getHeight() > 0;
    setWidth(known ? getHeight() * static_cast<float>(image_->getWidth()) /
                         static_cast<float>(image_->getHeight())
                   : 0.0f);
    updateUvs();
}

void ImageDrawable::setImage(sdk_core::ImageResource* image) {
    if (image == nullptr) {
        return;
    }
    if (image_ != nullptr) {
        image_->removeChangedObserver(this);
    }
    image_ = image;
    image_->addChangedObserver(this);
    imageChanged(*image_);
}

void ImageDrawable::objectDestroyed(const QuorvelObject* object) {
    Drawable::objectDestroyed(object);
    if (object == nullptr) {
        return;
    }
    if (object == image_) {
        // The resource may outlive this drawable (the world's end lets go of everything
        // first): it must not keep telling a drawable that is gone.
        image_->removeChangedObserver(this);
        image_ = nullptr;
        setMaterial(nullptr);
    } else if (object == this && image_ != nullptr) {
        image_->removeChangedObserver(this);
    }
}

bool ImageDrawable::listHeldObjects(std::vector<const QuorvelObject*>& held) const {
    Drawable::listHeldObjects(held);
    if (image_ != nullptr) {
        held.push_back(image_);
    }
    return true;
}

std::string ImageDrawable::printObject() {
    std::ostringstream out;
    out << "ImageDrawable" << ":<br/>\n" << Drawable2d::printObject();
    out << " - imageResource: ";
    if (image_ != nullptr) {
        out << debugObjectLink(image_->getId()) << "<br/>\n";
    }
    out << " - height: " << height_ << "<br/>\n";
    return out.str();
}

}  // namespace norvaso::sdk_core
