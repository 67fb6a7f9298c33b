#include "scene/media/image_resource.h"

#include <algorithm>
#include <sstream>

#include "render/scene/resources/texture.h"
#include "scene/core/quorvel_engine.h"
#include "scene/media/image_resource_interface.h"

namespace norvaso::sdk_core {

ImageResource::ImageResource(const std::string& uri, bool onLoadedTriggerActive,
                             bool onErrorTriggerActive, QuorvelEngine& engine)
    : QuorvelObject(QuorvelObject::ImageResource),
      uri_(uri),
      onLoadedTriggerActive_(onLoadedTriggerActive),
      onErrorTriggerActive_(onErrorTriggerActive),
      engine_(engine),
      texture_(new sdk_render_core::Texture()) {}

ImageResource::~ImageResource() {
    engine_.getBudgets().exchangeTextureBytes(textureBytes_, 0);
    delete texture_;
    observers_.clear();
}

void ImageResource::loadImage() {
    if (uri_ == ImageResourceInterface::NATIVE_IMAGE) {
        return;
    }
    if (ImageResourceInterface* images = imageResourceInterfaceOf(engine_)) {
        images->requestImage(*this);
    }
}

void ImageResource::setOnLoadedTriggerActive(bool active) {
    const bool wasActive = onLoadedTriggerActive_;
    onLoadedTriggerActive_ = active;
    if (!wasActive && active && loaded_) {
        engine_.getCallbackInterface().CallImage_OnFinishedLoadingImage(static_cast<long>(getId()),
                                                                        width_, height_);
    }
}

bool ImageResource::finishedLoadingImage(unsigned width, unsigned height, const void* pixels,
                                         unsigned byteCount, bool unpremultiply) {
    if (static_cast<uint64_t>(width) * height * 4 != byteCount || pixels == nullptr) {
        return false;
    }
    // The world's pictures share one budget of texture memory: a picture past it is refused
    // whole, before its texture takes anything.
    const uint64_t bytes = paddedTextureBytes(width, height);
    SceneBudgets& budgets = engine_.getBudgets();
    if (!budgets.exchangeTextureBytes(textureBytes_, bytes)) {
        if (onErrorTriggerActive_) {
            engine_.getCallbackInterface().CallImage_OnErrorLoadingImage(
                static_cast<long>(getId()),
                SceneBudgets::textureMemoryExhaustedMessage(budgets.settings().maxTextureBytes));
        }
        return false;
    }
    textureBytes_ = bytes;
    width_ = static_cast<int32_t>(width);
    height_ = static_cast<int32_t>(height);
    const bool wasLoaded = loaded_;
    loaded_ = true;
    if (texture_ == nullptr) {
        texture_ = new sdk_render_core::Texture();
    }
    const bool taken = texture_->importImageData(width_, height_, pixels, unpremultiply);
    // The radar and the drawables follow the flag and the texture whatever the texture said.
    notifyChanged();
    const long id = static_cast<long>(getId());
    if (!taken) {
        budgets.exchangeTextureBytes(textureBytes_, 0);
        textureBytes_ = 0;
        // Counted as loaded, yet nothing shows: the page must hear of it.
        if (onErrorTriggerActive_) {
            engine_.getCallbackInterface().CallImage_OnErrorLoadingImage(
                id, ImageResourceInterface::kTextureMemoryExhausted);
        }
        return false;
    }
    if (!wasLoaded && onLoadedTriggerActive_) {
        engine_.getCallbackInterface().CallImage_OnFinishedLoadingImage(id, width_, height_);
    }
    return true;
}

void ImageResource::errorLoadingImage(const std::string& message) {
    if (onErrorTriggerActive_) {
        engine_.getCallbackInterface().CallImage_OnErrorLoadingImage(static_cast<long>(getId()),
                                                                    message);
    }
}

void ImageResource::addChangedObserver(ImageChangedObserver* observer) {
    observers_.push_back(observer);
}

void ImageResource::removeChangedObserver(ImageChangedObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void ImageResource::notifyChanged() {
    // From a copy: an observer may add or remove itself while it is told.
    const std::vector<ImageChangedObserver*> observers = observers_;
    for (ImageChangedObserver* observer : observers) {
        observer->imageChanged(*this);
    }
}

void ImageResource::pause() {
    sdk_render_core::Texture* texture = texture_;
    texture_ = nullptr;
    engine_.getBudgets().exchangeTextureBytes(textureBytes_, 0);
    textureBytes_ = 0;
    notifyChanged();
    delete texture;
}

void ImageResource::resume() { loadImage(); }

std::string ImageResource::printObject() {
    std::ostringstream out;
    out << "ImageResource" << ":<br/>\n";
    out << " - uri: " << uri_ << "<br/>\n";
    out << " - isLoaded: " << (loaded_ ? 1 : 0) << "<br/>\n";
    out << " - onLoaded: " << (onLoadedTriggerActive_ ? "active" : "inactive") << "<br/>\n";
    out << " - onError: " << (onErrorTriggerActive_ ? "active" : "inactive") << "<br/>\n";
    return out.str();
}

}  // namespace norvaso::sdk_core
