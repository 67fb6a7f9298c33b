#include "scene/media/label.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "render/scene/core/core_3d_engine.h"
#include "render/scene/resources/material.h"
#include "render/scene/resources/texture.h"
#include "scene/core/callback_interface.h"
#include "scene/core/quorvel_engine.h"
#include "sdk/foundation/logger.h"

namespace norvaso::sdk_core {

Label::Label(bool enabled, bool mirrored, int32_t zOrder, const DrawableTriggers& triggers,
             uint32_t anchorPoint, float opacity, sdk_render_core::Core3DEngine& engine,
             const std::string& text, const StyleOptionsFont& style, float height,
             const CallbackInterface& callbacks, QuorvelEngine& sceneEngine)
    : Drawable2d(enabled, mirrored, zOrder, triggers, anchorPoint, opacity, engine,
                 QuorvelObject::Label),
      text_(text),
      style_(unapplied()),
      callbacks_(callbacks),
      sceneEngine_(sceneEngine) {
    if (!(style == style_)) {
        style_ = style;
        // Not registered yet: nobody can destroy it meanwhile.
        recreateTextTexture();
    }
    setHeight(height);
}

Label::~Label() {
    sceneEngine_.getBudgets().exchangeTextureBytes(textureBytes_, 0);
    delete texture_;
}

StyleOptionsFont Label::unapplied() {
    StyleOptionsFont all;
    all.textColor = 0xFFFFFFFFu;
    all.backgroundColor = 0xFFFFFFFFu;
    all.fontStyle = -1;
    return all;
}

uint8_t* Label::sharedBuffer() {
    static uint8_t buffer[kRasterSide * kRasterSide * 4];
    return buffer;
}

std::mutex& Label::sharedBufferMutex() {
    static std::mutex mutex;
    return mutex;
}

bool Label::setText(const std::string& text) {
    if (text == text_) {
        return true;
    }
    text_ = text;
    std::replace(text_.begin(), text_.end(), '\n', ' ');
    return recreateTextTexture();
}

bool Label::setStyle(const StyleOptionsFont& style) {
    if (style == style_) {
        return true;
    }
    style_ = style;
    return recreateTextTexture();
}

void Label::setHeight(float height) {
    Drawable2d::setHeight(height);
    if (texture_ != nullptr) {
        // An empty raster (height 0) has no aspect: the label is then 0 wide.
        setWidth(textHeight_ > 0 ? height * static_cast<float>(textWidth_) /
                                       static_cast<float>(textHeight_)
                                 : 0.0f);
    }
}

bool Label::recreateTextTexture() {
    // The platform call runs with the engine lock released: a request may destroy this label
    // meanwhile, so what is needed afterwards is kept here and the label is looked up again.
    const long id = static_cast<long>(getId());
    const bool registered = id >= 0;
    const Label* const self = this;
    QuorvelEngine& engine = sceneEngine_;
    const std::string text = text_;
    const StyleOptionsFont style = style_;
    int height = kRasterSide;
    int width = kRasterSide;
    // Nested under the engine lock (a frame's deferred call into an interface), the hub gives
    // up one level only and this thread keeps the lock through the platform call. Waiting then
    // for the shared buffer could wait on a label whose platform call has ended and which waits
    // for the engine lock: such a draw rasterises into a buffer of its own instead.
    const bool nested = engine.lockDepthOfCurrentThread() > 1;
    std::unique_ptr<uint8_t[]> own;
    uint8_t* pixels = sharedBuffer();
    if (nested) {
        own = std::make_unique<uint8_t[]>(kRasterSide * kRasterSide * 4);
        pixels = own.get();
    }
    std::unique_lock<std::mutex> buffer(sharedBufferMutex(), std::defer_lock);
    callbacks_.CallLabel_drawText(text, style, pixels, height, width, nested ? nullptr : &buffer);
    if (registered && engine.getObject(id) != self) {
        return false;
    }
    // A size outside the raster would show texture coordinates beyond it.
    textHeight_ = std::clamp(height, 0, kRasterSide);
    textWidth_ = std::clamp(width, 0, kRasterSide);
    // The texture holds the text's rectangle and the raster's background around it up to the
    // next power of two, with at least one texel of background beyond the text where the
    // raster has it (the filtered edge then samples what it sampled in the whole raster): its
    // memory follows the text, not the raster, and counts against the world's budget.
    const int textureWidth = textureSide(textWidth_);
    const int textureHeight = textureSide(textHeight_);
    const uint64_t bytes = static_cast<uint64_t>(textureWidth) * textureHeight * 4;
    SceneBudgets& budgets = engine.getBudgets();
    if (!budgets.exchangeTextureBytes(textureBytes_, bytes)) {
        common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::JS,
                                 "label %ld not drawn: the world's texture memory limit of %llu "
                                 "bytes is reached",
                                 id, static_cast<unsigned long long>(
                                         budgets.settings().maxTextureBytes));
        setMaterial(nullptr);
        delete texture_;
        texture_ = nullptr;
        budgets.exchangeTextureBytes(textureBytes_, 0);
        textureBytes_ = 0;
        updateRenderables();
        return true;
    }
    textureBytes_ = bytes;
    // Rows of the raster's full width are the raster's own bytes; narrower ones are gathered.
    std::vector<uint8_t> rectangle;
    const uint8_t* texels = pixels;
    if (textureWidth < kRasterSide) {
        rectangle.resize(static_cast<size_t>(bytes));
        for (int row = 0; row < textureHeight; ++row) {
            std::memcpy(rectangle.data() + static_cast<size_t>(row) * textureWidth * 4,
                        pixels + static_cast<size_t>(row) * kRasterSide * 4,
                        static_cast<size_t>(textureWidth) * 4);
        }
        texels = rectangle.data();
    }
    if (texture_ != nullptr) {
        texture_->importImageData(textureWidth, textureHeight, texels, false);
    } else {
        texture_ = new sdk_render_core::Texture();
        if (texture_->importImageData(textureWidth, textureHeight, texels, false)) {
            setMaterial(core3DEngine.getMaterialManager()
                            ->createSingleTextureMaterialWithDefaultProgram(texture_));
        } else {
            setMaterial(nullptr);
        }
    }
    const float u = static_cast<float>(textWidth_) / static_cast<float>(textureWidth);
    const float v = static_cast<float>(textHeight_) / static_cast<float>(textureHeight);
    const float coordinates[8] = {0, v, u, v, 0, 0, u, 0};
    std::copy(coordinates, coordinates + 8, textureCoordinates);
    setWidth(textHeight_ > 0 ? getHeight() * static_cast<float>(textWidth_) /
                                   static_cast<float>(textHeight_)
                             : 0.0f);
    updateRenderables();
    return true;
}

int Label::textureSide(int textSide) {
    int side = 1;
    while (side <= textSide && side < kRasterSide) {
        side <<= 1;
    }
    return side;
}

void Label::pause() {
    setMaterial(nullptr);
    delete texture_;
    texture_ = nullptr;
    sceneEngine_.getBudgets().exchangeTextureBytes(textureBytes_, 0);
    textureBytes_ = 0;
}

void Label::resume() {
    const StyleOptionsFont taken = style_;
    style_ = unapplied();
    if (taken == style_) {
        return;
    }
    style_ = taken;
    recreateTextTexture();
}

std::string Label::printObject() {
    std::ostringstream out;
    out << "Label" << ":<br/>\n" << Drawable2d::printObject();
    out << " - text: " << text_ << "<br/>\n";
    return out.str();
}

}  // namespace norvaso::sdk_core
