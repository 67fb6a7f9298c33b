#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "scene/core/style_options_font.h"
#include "scene/objects/drawable_2d.h"

namespace norvaso::sdk_render_core {
class Texture;
}

namespace norvaso::sdk_core {

class CallbackInterface;
class QuorvelEngine;

// One line of text: the platform draws it into the shared raster, the label uploads the text's
// rectangle of it into its texture (a texture as large as the text needs, within the world's
// texture memory budget), shows only the text and keeps its width in the text's aspect.
class Label : public Drawable2d {
public:
    static constexpr int kRasterSide = 256;

    Label(bool enabled, bool mirrored, int32_t zOrder, const DrawableTriggers& triggers,
          uint32_t anchorPoint, float opacity, sdk_render_core::Core3DEngine& engine,
          const std::string& text, const StyleOptionsFont& style, float height,
          const CallbackInterface& callbacks, QuorvelEngine& sceneEngine);
    ~Label() override;

    void pause() override;
    void resume() override;
    std::string printObject() override;
    void setHeight(float height) override;

    // Each answers false when the label was destroyed while the platform drew (the engine
    // lock is released around that call): the caller must not touch it then.
    bool setText(const std::string& text);
    bool setStyle(const StyleOptionsFont& style);
    bool recreateTextTexture();

    const std::string& getText() const { return text_; }
    const StyleOptionsFont& getStyle() const { return style_; }
    int getTextWidth() const { return textWidth_; }
    int getTextHeight() const { return textHeight_; }
    sdk_render_core::Texture* getTexture() const { return texture_; }

    // The raster labels draw into, 256 x 256 RGBA, row 0 at the top; held by one rasterisation
    // from the platform call to the end of its upload. A draw nested under the engine lock uses
    // a raster of its own (see recreateTextTexture).
    static uint8_t* sharedBuffer();
    static std::mutex& sharedBufferMutex();

    // The side of the texture for a text side: the next power of two above it (one texel of
    // the raster's background beyond the text), the raster's side at most.
    static int textureSide(int textSide);

private:
    static StyleOptionsFont unapplied();

    std::string text_;
    StyleOptionsFont style_;
    int textHeight_ = kRasterSide;
    int textWidth_ = kRasterSide;
    sdk_render_core::Texture* texture_ = nullptr;
    // What the texture takes of the world's texture memory budget.
    uint64_t textureBytes_ = 0;
    const CallbackInterface& callbacks_;
    QuorvelEngine& sceneEngine_;
};

}  // namespace norvaso::sdk_core
