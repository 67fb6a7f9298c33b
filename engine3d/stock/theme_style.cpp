#include "engine3d/stock/theme_style.h"

#include "engine3d/core/animation/animation_value.h"
#include "engine3d/core/animation/curve.h"

namespace gameplay {
namespace {

const Rectangle& emptyRectangle() {
    static const Rectangle rectangle;
    return rectangle;
}

const Vector4& zeroColor() {
    return Vector4::zero();
}

// Holds `value` in `slot` with a reference, giving back the one it replaces.
template <class T>
void hold(T*& slot, T* value) {
    if (value == slot) return;
    if (value != nullptr) value->addRef();
    if (slot != nullptr) slot->release();
    slot = value;
}

}  // namespace

Theme::Style::Overlay::~Overlay() {
    if (_skin != nullptr) _skin->release();
    if (_cursor != nullptr) _cursor->release();
    if (_imageList != nullptr) _imageList->release();
    if (_font != nullptr) _font->release();
}

Theme::Style::Overlay* Theme::Style::Overlay::create() {
    return new Overlay();
}

Theme::Style::Overlay* Theme::Style::Overlay::create(const Overlay& copy) {
    auto* overlay = new Overlay();
    if (copy._skin != nullptr) overlay->_skin = Skin::create(*copy._skin);
    if (copy._cursor != nullptr) overlay->_cursor = new ThemeImage(*copy._cursor);
    if (copy._imageList != nullptr) overlay->_imageList = ImageList::create(*copy._imageList);
    overlay->setFont(copy._font);
    overlay->_fontSize = copy._fontSize;
    overlay->_alignment = copy._alignment;
    overlay->_textRightToLeft = copy._textRightToLeft;
    overlay->_textColor = copy._textColor;
    overlay->_opacity = copy._opacity;
    return overlay;
}

void Theme::Style::Overlay::setSkin(Skin* skin) {
    hold(_skin, skin);
}

void Theme::Style::Overlay::setCursor(ThemeImage* cursor) {
    hold(_cursor, cursor);
}

void Theme::Style::Overlay::setImageList(ImageList* imageList) {
    hold(_imageList, imageList);
}

void Theme::Style::Overlay::setFont(Font* font) {
    hold(_font, font);
}

const Theme::UVs& Theme::Style::Overlay::getSkinUVs(Skin::SkinArea area) const {
    return _skin != nullptr ? _skin->getUVs(area) : UVs::empty();
}

const Theme::SideRegions& Theme::Style::Overlay::getBorder() const {
    return _skin != nullptr ? _skin->getBorder() : SideRegions::empty();
}

const Rectangle& Theme::Style::Overlay::getSkinRegion() const {
    return _skin != nullptr ? _skin->getRegion() : emptyRectangle();
}

void Theme::Style::Overlay::setSkinRegion(const Rectangle& region, float tw, float th) {
    if (_skin != nullptr) _skin->setRegion(region, tw, th);
}

const Vector4& Theme::Style::Overlay::getSkinColor() const {
    return _skin != nullptr ? _skin->getColor() : zeroColor();
}

void Theme::Style::Overlay::setSkinColor(const Vector4& color) {
    if (_skin != nullptr) _skin->setColor(color);
}

const Rectangle& Theme::Style::Overlay::getImageRegion(const char* id) const {
    const ThemeImage* image = _imageList != nullptr ? _imageList->getImage(id) : nullptr;
    return image != nullptr ? image->getRegion() : emptyRectangle();
}

void Theme::Style::Overlay::setImageRegion(const char* id, const Rectangle& region, float tw,
                                           float th) {
    ThemeImage* image = _imageList != nullptr ? _imageList->getImage(id) : nullptr;
    if (image != nullptr) image->setRegion(region, tw, th);
}

const Vector4& Theme::Style::Overlay::getImageColor(const char* id) const {
    const ThemeImage* image = _imageList != nullptr ? _imageList->getImage(id) : nullptr;
    return image != nullptr ? image->getColor() : zeroColor();
}

void Theme::Style::Overlay::setImageColor(const char* id, const Vector4& color) {
    ThemeImage* image = _imageList != nullptr ? _imageList->getImage(id) : nullptr;
    if (image != nullptr) image->setColor(color);
}

const Theme::UVs& Theme::Style::Overlay::getImageUVs(const char* id) const {
    const ThemeImage* image = _imageList != nullptr ? _imageList->getImage(id) : nullptr;
    return image != nullptr ? image->getUVs() : UVs::empty();
}

const Rectangle& Theme::Style::Overlay::getCursorRegion() const {
    return _cursor != nullptr ? _cursor->getRegion() : emptyRectangle();
}

void Theme::Style::Overlay::setCursorRegion(const Rectangle& region, float tw, float th) {
    if (_cursor != nullptr) _cursor->setRegion(region, tw, th);
}

const Vector4& Theme::Style::Overlay::getCursorColor() const {
    return _cursor != nullptr ? _cursor->getColor() : zeroColor();
}

void Theme::Style::Overlay::setCursorColor(const Vector4& color) {
    if (_cursor != nullptr) _cursor->setColor(color);
}

const Theme::UVs& Theme::Style::Overlay::getCursorUVs() const {
    return _cursor != nullptr ? _cursor->getUVs() : UVs::empty();
}

unsigned int Theme::Style::Overlay::getAnimationPropertyComponentCount(int propertyId) const {
    return propertyId == ANIMATE_OPACITY ? 1u : static_cast<unsigned int>(-1);
}

void Theme::Style::Overlay::getAnimationPropertyValue(int propertyId, AnimationValue* value) {
    if (propertyId == ANIMATE_OPACITY && value != nullptr) value->setFloat(0, _opacity);
}

void Theme::Style::Overlay::setAnimationPropertyValue(int propertyId, AnimationValue* value,
                                                      float blendWeight) {
    if (propertyId == ANIMATE_OPACITY && value != nullptr) {
        _opacity = Curve::lerp(blendWeight, _opacity, value->getFloat(0));
    }
}

Theme::Style::Style(Theme* theme, const char* id, float tw, float th, const SideRegions& margin,
                    const SideRegions& padding, Overlay* normal, Overlay* focus, Overlay* active,
                    Overlay* disabled, Overlay* hover)
    : _theme(theme), _id(id != nullptr ? id : ""), _tw(tw), _th(th), _margin(margin),
      _padding(padding) {
    Overlay* overlays[OVERLAY_MAX] = {normal, focus, active, disabled, hover};
    for (int i = 0; i < OVERLAY_MAX; ++i) hold(_overlays[i], overlays[i]);
}

Theme::Style::Style(const Style& copy)
    : _theme(copy._theme), _id(copy._id), _tw(copy._tw), _th(copy._th), _margin(copy._margin),
      _padding(copy._padding) {
    for (int i = 0; i < OVERLAY_MAX; ++i) {
        if (copy._overlays[i] != nullptr) _overlays[i] = Overlay::create(*copy._overlays[i]);
    }
}

Theme::Style::~Style() {
    for (Overlay* overlay : _overlays) {
        if (overlay != nullptr) overlay->release();
    }
}

Theme::Style::Overlay* Theme::Style::getOverlay(OverlayType type) const {
    const auto index = static_cast<unsigned int>(type);
    return index < OVERLAY_MAX ? _overlays[index] : nullptr;
}

}  // namespace gameplay
