#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/core/quorvel_object.h"

namespace norvaso::sdk_render_core {
class Texture;
}

namespace norvaso::sdk_core {

class ImageResource;
class QuorvelEngine;

// Told whenever an image resource's picture or texture changes (loaded, reloaded, dropped by a
// pause); reads the resource's texture, width and height then.
class ImageChangedObserver {
public:
    virtual ~ImageChangedObserver() = default;
    virtual void imageChanged(const ImageResource& image) = 0;
};

// A picture named by URL: downloaded through the engine's resource manager, decoded by the image
// loaders and held as a render-core texture that drawables and the radar show. Everything here
// runs under the engine lock.
class ImageResource : public QuorvelObject {
public:
    ImageResource(const std::string& uri, bool onLoadedTriggerActive, bool onErrorTriggerActive,
                  QuorvelEngine& engine);
    ~ImageResource() override;

    // Asks the resource manager for the bytes; a "@native" picture is never requested.
    void loadImage();
    void setOnLoadedTriggerActive(bool active);
    void setOnErrorTriggerActive(bool active) { onErrorTriggerActive_ = active; }
    bool isOnLoadedTriggerActive() const { return onLoadedTriggerActive_; }
    bool isOnErrorTriggerActive() const { return onErrorTriggerActive_; }

    // Takes decoded pixels (width x height RGBA, top row first). False when the byte count does
    // not match or the world's texture memory budget has no room for them (nothing changes;
    // the page's onError hears of the budget), or the texture refused them. The resource may be gone when this
    // returns (the callback releases the engine lock): the caller must not touch it afterwards.
    bool finishedLoadingImage(unsigned width, unsigned height, const void* pixels,
                              unsigned byteCount, bool unpremultiply);
    // The page's onError, when its trigger is active. The same caveat as above.
    void errorLoadingImage(const std::string& message);

    void addChangedObserver(ImageChangedObserver* observer);
    // Removes every entry of the observer.
    void removeChangedObserver(ImageChangedObserver* observer);
    void notifyChanged();

    void pause() override;
    void resume() override;
    std::string printObject() override;

    const std::string& getUri() const { return uri_; }
    // Null while paused; empty (no size) before the first load.
    sdk_render_core::Texture* getTexture() const { return texture_; }
    int32_t getWidth() const { return width_; }
    int32_t getHeight() const { return height_; }
    bool isLoaded() const { return loaded_; }
    size_t changedObserverCount() const { return observers_.size(); }

private:
    std::string uri_;
    bool onLoadedTriggerActive_;
    bool onErrorTriggerActive_;
    QuorvelEngine& engine_;
    sdk_render_core::Texture* texture_;
    int32_t width_ = -1;
    int32_t height_ = -1;
    bool loaded_ = false;
    // What the texture takes of the world's texture memory budget.
    uint64_t textureBytes_ = 0;
    std::vector<ImageChangedObserver*> observers_;
};

}  // namespace norvaso::sdk_core
