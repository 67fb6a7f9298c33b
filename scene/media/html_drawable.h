#pragma once

#include <cstdint>
#include <string>

#include "scene/objects/drawable_2d.h"

namespace norvaso::sdk_render_core {
class Texture;
}

namespace norvaso::sdk_core {

class QuorvelEngine;

// The texture of an HTML drawable while it has no page bitmap: one fully transparent pixel.
struct TransparentPixel {
    static constexpr uint8_t rgba[4] = {0, 0, 0, 0};
};

// A web page as a flat drawable. The page lives in a renderer of the platform, keyed by the
// drawable's id, which the HTML render service places every frame; the drawable's own texture
// is a transparent pixel unless the platform hands in the page as a bitmap.
class HtmlDrawable : public Drawable2d {
public:
    struct Flags {
        bool onLoadedTriggerActive = false;
        bool onErrorTriggerActive = false;
        bool clickThroughEnabled = false;
        bool allowDocumentLocationChanges = false;
        bool onDocumentLocationChangedTriggerActive = false;
    };

    HtmlDrawable(bool enabled, bool mirrored, int32_t zOrder, const DrawableTriggers& triggers,
                 uint32_t anchorPoint, float opacity, uint32_t viewportWidth,
                 uint32_t viewportHeight, float width, const Flags& flags,
                 const std::string& backgroundColor, sdk_render_core::Core3DEngine& core,
                 QuorvelEngine& sceneEngine);
    ~HtmlDrawable() override;

    void pause() override;
    void resume() override;
    std::string printObject() override;
    // Forwards the click into the page at the hit point (fractions of width and height).
    void clicked(float u, float v) const override;
    bool handlesClick() const override { return flags.clickThroughEnabled; }
    // The height follows the viewport's aspect; 0 for a viewport 0 wide.
    void setWidth(float width) override;
    virtual void updateUvs();

    // A page bitmap of exactly viewport width x height RGBA pixels, or none (null) to show the
    // transparent pixel again; any other length is ignored.
    void updateTextureData(const unsigned char* bytes, unsigned long length);

    uint32_t getViewportWidth() const { return viewportWidth_; }
    uint32_t getViewportHeight() const { return viewportHeight_; }
    void setViewportWidth(uint32_t width) { viewportWidth_ = width; }
    void setViewportHeight(uint32_t height) { viewportHeight_ = height; }
    const std::string& getBackgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const std::string& color) { backgroundColor_ = color; }
    sdk_render_core::Texture* getTexture() const { return texture_; }

    Flags flags;
    bool loaded = false;

protected:
    sdk_render_core::Billboard* createArBillboard() override;

private:
    sdk_render_core::Texture* texture_ = nullptr;
    uint32_t viewportWidth_;
    uint32_t viewportHeight_;
    std::string backgroundColor_;
    QuorvelEngine& sceneEngine_;
};

}  // namespace norvaso::sdk_core
