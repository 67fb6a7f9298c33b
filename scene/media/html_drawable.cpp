#include "scene/media/html_drawable.h"

#include <cmath>
#include <sstream>

#include "render/scene/core/core_3d_engine.h"
#include "render/scene/overlays/billboard_manager.h"
#include "render/scene/resources/material.h"
#include "render/scene/resources/texture.h"
#include "scene/core/callback_interface.h"
#include "scene/core/quorvel_engine.h"

namespace norvaso::sdk_core {

HtmlDrawable::HtmlDrawable(bool enabled, bool mirrored, int32_t zOrder,
                           const DrawableTriggers& triggers, uint32_t anchorPoint, float opacity,
                           uint32_t viewportWidth, uint32_t viewportHeight, float width,
                           const Flags& flags, const std::string& backgroundColor,
                           sdk_render_core::Core3DEngine& core, QuorvelEngine& sceneEngine)
    : Drawable2d(enabled, mirrored, zOrder, triggers, anchorPoint, opacity, core,
                 QuorvelObject::HtmlDrawable),
      flags(flags),
      viewportWidth_(viewportWidth),
      viewportHeight_(viewportHeight),
      backgroundColor_(backgroundColor),
      sceneEngine_(sceneEngine) {
    resume();
    setWidth(width);
}

HtmlDrawable::~HtmlDrawable() {
    setMaterial(nullptr);
    delete texture_;
}

void HtmlDrawable::setWidth(float width) {
    // A viewport 0 wide (which the clamp allows) has no aspect: the height is 0 then, not
    // the quotient by zero.
    const float height = viewportWidth_ > 0 ? static_cast<float>(viewportHeight_) * width /
                                                  static_cast<float>(viewportWidth_)
                                            : 0.0f;
    width_ = width;
    height_ = height;
    updateRenderables();
}

void HtmlDrawable::updateUvs() {
    if (texture_ == nullptr || texture_->getWidth() <= 0 || texture_->getHeight() <= 0) {
        return;
    }
    const float u = static_cast<float>(viewportWidth_) / static_cast<float>(texture_->getWidth());
    const float v =
        static_cast<float>(viewportHeight_) / static_cast<float>(texture_->getHeight());
    const float coordinates[8] = {0, v, u, v, 0, 0, u, 0};
    std::copy(coordinates, coordinates + 8, textureCoordinates);
    updateRenderables();
}

void HtmlDrawable::updateTextureData(const unsigned char* bytes, unsigned long length) {
    if (texture_ == nullptr) {
        return;
    }
    if (bytes == nullptr) {
        texture_->importImageData(1, 1, TransparentPixel::rgba, false);
        return;
    }
    const uint64_t expected =
        static_cast<uint64_t>(viewportWidth_) * static_cast<uint64_t>(viewportHeight_) * 4u;
    if (expected == 0 || static_cast<uint64_t>(length) != expected) {
        return;
    }
    if (texture_->importImageData(static_cast<int>(viewportWidth_),
                                  static_cast<int>(viewportHeight_), bytes, false)) {
        setWidth(width_);
        updateUvs();
    }
}

void HtmlDrawable::clicked(float u, float v) const {
    // Hit handling gives fractions 0..1; anything else is kept inside the page so that the
    // conversion to an integer stays defined.
    auto pixel = [](uint32_t size, float fraction) {
        if (!(fraction > 0.0f)) return 0;
        const float value = static_cast<float>(size) * std::fmin(fraction, 1.0f);
        return static_cast<int>(value);
    };
    const std::string x = std::to_string(pixel(viewportWidth_, u));
    const std::string y = std::to_string(pixel(viewportHeight_, v));
    const std::string script =
        "var el = document.elementFromPoint(" + x + "," + y +
        ");var evt = document.createEvent(\"MouseEvents\");evt.initMouseEvent(\"click\","
        "true,true,window,1," +
        x + "," + y + "," + x + "," + y +
        ",false,false,false,false,0,null);el.dispatchEvent(evt);";
    // Nothing of the drawable is used after the call: it may be gone by then.
    sceneEngine_.getCallbackInterface().CallHtmlDrawable_evaluateJsOnHtmlRenderer(
        static_cast<long>(getId()), script);
}

sdk_render_core::Billboard* HtmlDrawable::createArBillboard() {
    // Null until the engine has its HTML render service.
    return core3DEngine.getBillboardManager()->createHtmlRenderable(getId(), this);
}

void HtmlDrawable::pause() {
    setMaterial(nullptr);
    delete texture_;
    texture_ = nullptr;
}

void HtmlDrawable::resume() {
    // The old texture goes only once no material draws it any more.
    sdk_render_core::Texture* old = texture_;
    texture_ = new sdk_render_core::Texture();
    texture_->importImageData(1, 1, TransparentPixel::rgba, false);
    setMaterial(core3DEngine.getMaterialManager()->createSingleTextureMaterialWithDefaultProgram(
        texture_));
    delete old;
    setWidth(width_);
}

std::string HtmlDrawable::printObject() {
    std::ostringstream out;
    out << "HtmlDrawable" << ":<br/>\n" << Drawable2d::printObject();
    out << " - " << "renderWidth" << ": " << viewportWidth_ << "<br/>\n";
    out << " - " << "renderHeight" << ": " << viewportHeight_ << "<br/>\n";
    return out.str();
}

}  // namespace norvaso::sdk_core
