#include "engine3d/stock/theme.h"

#include <algorithm>
#include <memory>
#include <strings.h>

#include "engine3d/base/file_system.h"
#include "engine3d/base/properties.h"
#include "engine3d/core/game/game.h"
#include "engine3d/graphics/texture.h"
#include "engine3d/stock/font.h"
#include "engine3d/stock/sprite_batch.h"
#include "engine3d/stock/theme_style.h"

namespace gameplay {
namespace {

// Themes by path; a theme leaves when destroyed. No references held.
std::vector<Theme*>& themeCache() {
    static std::vector<Theme*> themes;
    return themes;
}

Theme* defaultTheme = nullptr;

constexpr const char* kEmptyStyleId = "EMPTY_STYLE";

bool named(Properties* properties, const char* name) {
    return strcasecmp(properties->getNamespace(), name) == 0;
}

template <class T>
T* findById(const std::vector<T*>& items, const char* id) {
    if (id == nullptr) return nullptr;
    for (T* item : items) {
        if (strcasecmp(item->getId(), id) == 0) return item;
    }
    return nullptr;
}

// "top", "bottom", "left", "right" of a namespace (null: all 0).
Theme::SideRegions sideRegionsOf(Properties* properties) {
    Theme::SideRegions regions;
    if (properties != nullptr) {
        regions.top = properties->getFloat("top");
        regions.bottom = properties->getFloat("bottom");
        regions.left = properties->getFloat("left");
        regions.right = properties->getFloat("right");
    }
    return regions;
}

// The child namespace of that name (case ignored), or null.
Properties* childNamed(Properties* properties, const char* name) {
    properties->rewind();
    while (Properties* child = properties->getNextNamespace()) {
        if (named(child, name)) return child;
    }
    return nullptr;
}

Vector4 colorOf(Properties* properties, const char* name, const Vector4& fallback) {
    Vector4 color = fallback;
    if (properties->exists(name) && !properties->getColor(name, &color)) color = fallback;
    return color;
}

}  // namespace

Theme::~Theme() {
    auto& themes = themeCache();
    themes.erase(std::remove(themes.begin(), themes.end(), this), themes.end());
    if (defaultTheme == this) defaultTheme = nullptr;
    for (Style* style : _styles) delete style;
    delete _spriteBatch;
    for (ThemeImage* image : _images) image->release();
    for (ImageList* list : _imageLists) list->release();
    for (Skin* skin : _skins) skin->release();
    if (_texture != nullptr) _texture->release();
    if (_emptyImage != nullptr) _emptyImage->release();
}

Theme* Theme::create(const char* url) {
    if (url == nullptr) return nullptr;
    for (Theme* theme : themeCache()) {
        if (theme->_path == url) {
            theme->addRef();
            return theme;
        }
    }

    std::unique_ptr<Properties> root(Properties::create(url));
    if (root == nullptr) return nullptr;
    Properties* themeProperties = root.get();
    if (themeProperties->getNamespace()[0] == '\0') {
        themeProperties->rewind();
        themeProperties = themeProperties->getNextNamespace();
    }
    if (themeProperties == nullptr || !named(themeProperties, "theme")) return nullptr;

    auto* theme = new Theme();
    theme->_path = url;
    if (!theme->load(themeProperties)) {
        theme->release();
        return nullptr;
    }
    themeCache().push_back(theme);
    return theme;
}

bool Theme::load(Properties* themeProperties) {
    // Without its atlas a theme has nothing to draw with.
    const char* texturePath = themeProperties->getString("texture");
    if (texturePath == nullptr) return false;
    _texture = Texture::create(texturePath, true);
    if (_texture == nullptr) return false;
    _spriteBatch = SpriteBatch::create(_texture);
    if (_spriteBatch == nullptr) return false;
    Texture::Sampler* sampler = _spriteBatch->getSampler();
    sampler->setFilterMode(Texture::LINEAR_MIPMAP_LINEAR, Texture::LINEAR);
    sampler->setWrapMode(Texture::CLAMP, Texture::CLAMP, Texture::CLAMP);

    const float tw = 1.0f / static_cast<float>(_texture->getWidth());
    const float th = 1.0f / static_cast<float>(_texture->getHeight());
    _emptyImage = new ThemeImage(tw, th, Rectangle(), Vector4::zero());

    themeProperties->rewind();
    while (Properties* child = themeProperties->getNextNamespace()) {
        if (named(child, "image")) {
            _images.push_back(ThemeImage::create(tw, th, child, Vector4::one()));
        } else if (named(child, "imageList")) {
            _imageLists.push_back(ImageList::create(tw, th, child));
        } else if (named(child, "skin")) {
            child->rewind();
            Properties* first = child->getNextNamespace();
            const SideRegions border =
                first != nullptr && named(first, "border") ? sideRegionsOf(first) : SideRegions();
            Vector4 region;
            child->getVector4("region", &region);
            _skins.push_back(Skin::create(child->getId(), tw, th,
                                          Rectangle(region.x, region.y, region.z, region.w),
                                          border, colorOf(child, "color", Vector4::one())));
        }
    }
    // Styles name the skins, images and lists above, in any order of the file.
    themeProperties->rewind();
    while (Properties* child = themeProperties->getNextNamespace()) {
        if (named(child, "style")) loadStyle(child);
    }
    return true;
}

void Theme::loadStyle(Properties* styleProperties) {
    const float tw = 1.0f / static_cast<float>(_texture->getWidth());
    const float th = 1.0f / static_cast<float>(_texture->getHeight());
    const SideRegions margin = sideRegionsOf(childNamed(styleProperties, "margin"));
    const SideRegions padding = sideRegionsOf(childNamed(styleProperties, "padding"));

    // A state's overlay: its keys, each missing one taken from base (the normal overlay), or
    // the file's defaults for the normal overlay itself.
    const auto makeOverlay = [&](Properties* state, const Style::Overlay* base) {
        Style::Overlay* overlay = Style::Overlay::create();
        if (base != nullptr) {
            // The normal state's own objects, shared.
            overlay->setSkin(base->getSkin());
            overlay->setCursor(base->getCursor());
            overlay->setImageList(base->getImageList());
            overlay->setFont(base->getFont());
            overlay->setFontSize(base->getFontSize());
            overlay->setTextAlignment(base->getTextAlignment());
            overlay->setTextRightToLeft(base->getTextRightToLeft());
            overlay->setTextColor(base->getTextColor());
            overlay->setOpacity(base->getOpacity());
        } else {
            overlay->setTextColor(Vector4(0.0f, 0.0f, 0.0f, 1.0f));
        }
        if (state->exists("textColor")) {
            overlay->setTextColor(colorOf(state, "textColor", overlay->getTextColor()));
        }
        if (const char* fontPath = state->getString("font")) {
            Font* font = Font::create(fontPath);
            overlay->setFont(font);
            if (font != nullptr) {
                _fonts.insert(font);
                font->release();
            }
        }
        if (state->exists("fontSize")) {
            const int size = state->getInt("fontSize");
            overlay->setFontSize(size > 0 ? static_cast<unsigned int>(size) : 0);
        }
        if (const char* alignment = state->getString("textAlignment")) {
            overlay->setTextAlignment(Font::getJustify(alignment));
        }
        if (state->exists("rightToLeft")) overlay->setTextRightToLeft(state->getBool("rightToLeft"));
        if (state->exists("opacity")) overlay->setOpacity(state->getFloat("opacity"));
        if (const char* skin = state->getString("skin")) overlay->setSkin(findSkin(skin));
        if (const char* cursor = state->getString("cursor")) overlay->setCursor(findImage(cursor));
        if (const char* list = state->getString("imageList")) {
            overlay->setImageList(findImageList(list));
        }
        return overlay;
    };

    Properties* normalProperties = childNamed(styleProperties, "stateNormal");
    Style::Overlay* normal = normalProperties != nullptr ? makeOverlay(normalProperties, nullptr)
                                                         : Style::Overlay::create();
    // Focus and disabled fall back to the normal overlay itself; active and hover to none.
    const auto stateOverlay = [&](const char* name, bool sharesNormal) -> Style::Overlay* {
        if (Properties* state = childNamed(styleProperties, name)) {
            return makeOverlay(state, normal);
        }
        if (!sharesNormal) return nullptr;
        normal->addRef();
        return normal;
    };
    Style::Overlay* focus = stateOverlay("stateFocus", true);
    Style::Overlay* active = stateOverlay("stateActive", false);
    Style::Overlay* disabled = stateOverlay("stateDisabled", true);
    Style::Overlay* hover = stateOverlay("stateHover", false);

    _styles.push_back(new Style(this, styleProperties->getId(), tw, th, margin, padding, normal,
                                focus, active, disabled, hover));
    for (Style::Overlay* overlay : {normal, focus, active, disabled, hover}) {
        if (overlay != nullptr) overlay->release();
    }
}

Theme::ThemeImage* Theme::findImage(const char* id) const {
    return findById(_images, id);
}

Theme::ImageList* Theme::findImageList(const char* id) const {
    return findById(_imageLists, id);
}

Theme::Skin* Theme::findSkin(const char* id) const {
    return findById(_skins, id);
}

Theme::Style* Theme::getStyle(const char* id) const {
    return findById(_styles, id);
}

Theme::Style* Theme::getEmptyStyle() {
    if (Style* style = getStyle(kEmptyStyleId)) return style;
    Style::Overlay* overlay = Style::Overlay::create();
    auto* style = new Style(this, kEmptyStyleId, 1.0f / static_cast<float>(_texture->getWidth()),
                            1.0f / static_cast<float>(_texture->getHeight()),
                            SideRegions::empty(), SideRegions::empty(), overlay, overlay, nullptr,
                            overlay, nullptr);
    overlay->release();
    _styles.push_back(style);
    return style;
}

void Theme::setProjectionMatrix(const Matrix& matrix) {
    _spriteBatch->setProjectionMatrix(matrix);
}

Theme* Theme::getDefault() {
    if (defaultTheme != nullptr) return defaultTheme;
    Game* game = Game::getInstance();
    Properties* config = game != nullptr ? game->getConfig() : nullptr;
    Properties* ui = config != nullptr ? config->getNamespace("ui", true) : nullptr;
    const char* path = ui != nullptr ? ui->getString("theme") : nullptr;
    if (path != nullptr && FileSystem::fileExists(path)) defaultTheme = create(path);

    if (defaultTheme == nullptr) {
        // An empty theme over one transparent texel.
        const unsigned char transparent[4] = {0, 0, 0, 0};
        Texture* texture = Texture::create(Texture::RGBA, 1, 1, transparent);
        if (texture == nullptr) return nullptr;
        auto* theme = new Theme();
        theme->_texture = texture;
        theme->_spriteBatch = SpriteBatch::create(texture);
        if (theme->_spriteBatch == nullptr) {
            theme->release();
            return nullptr;
        }
        theme->_emptyImage = new ThemeImage(1.0f, 1.0f, Rectangle(), Vector4::zero());
        defaultTheme = theme;
    }
    Game::setThemeShutdownStep(&Theme::finalize);
    return defaultTheme;
}

void Theme::finalize() {
    if (defaultTheme != nullptr) defaultTheme->release();
    defaultTheme = nullptr;
}

}  // namespace gameplay
