#include "engine3d/stock/font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "engine3d/core/effect/effect.h"
#include "engine3d/core/game/game.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/material_parameter.h"
#include "engine3d/graphics/texture.h"
#include "engine3d/stock/sprite_batch.h"

namespace gameplay {
namespace {

// Fonts in the order they were cached; a font leaves when destroyed. No references held.
std::vector<Font*>& fontCache() {
    static std::vector<Font*> fonts;
    return fonts;
}

constexpr unsigned int kBatchCapacity = 128;

}  // namespace

Font::~Font() {
    if (_cached) {
        auto& fonts = fontCache();
        fonts.erase(std::remove(fonts.begin(), fonts.end(), this), fonts.end());
    }
    delete _batch;
    if (_texture != nullptr) _texture->release();
    for (Font* size : _sizes) size->release();
}

Font* Font::create(const char* path, const char* id) {
    if (path == nullptr) return nullptr;
    for (Font* font : fontCache()) {
        if (font->_path == path && (id == nullptr || font->_id == id)) {
            font->addRef();
            return font;
        }
    }
    return nullptr;
}

Font* Font::create(const char* family, Style style, unsigned int size, Glyph* glyphs,
                   int glyphCount, Texture* texture, Format format) {
    if (texture == nullptr) return nullptr;
    // A size of 0 scales nothing, and a table that is not there cannot be copied.
    if (size == 0 || glyphCount < 0 || (glyphs == nullptr && glyphCount > 0)) return nullptr;

    Effect* effect = Effect::createFromFile("res/shaders/font.vert", "res/shaders/font.frag",
                                            format == DISTANCE_FIELD ? "DISTANCE_FIELD" : nullptr);
    // The caller keeps its reference to the texture whatever happens: giving it back here
    // only on this failure would free a texture its caller still releases.
    if (effect == nullptr) return nullptr;
    SpriteBatch* batch = SpriteBatch::create(texture, effect, kBatchCapacity);
    effect->release();
    if (batch == nullptr) return nullptr;

    Texture::Sampler* sampler = batch->getSampler();
    sampler->setFilterMode(Texture::LINEAR_MIPMAP_LINEAR, Texture::LINEAR);
    sampler->setWrapMode(Texture::CLAMP, Texture::CLAMP, Texture::CLAMP);

    auto* font = new Font();
    texture->addRef();
    font->_format = format;
    font->_family = family != nullptr ? family : "";
    font->_style = style;
    font->_size = size;
    font->_texture = texture;
    font->_batch = batch;
    font->_glyphs.assign(glyphs, glyphs + glyphCount);
    return font;
}

void Font::cache(Font* font, const char* path, const char* id) {
    if (font == nullptr) return;
    font->_path = path != nullptr ? path : "";
    font->_id = id != nullptr ? id : "";
    if (!font->_cached) {
        fontCache().push_back(font);
        font->_cached = true;
    }
}

bool Font::addSize(Font* font) {
    if (font == nullptr || font == this ||
        std::find(_sizes.begin(), _sizes.end(), font) != _sizes.end()) {
        return false;
    }
    font->addRef();
    _sizes.push_back(font);
    return true;
}

Font::Justify Font::getJustify(const char* justify) {
    static constexpr struct {
        const char* name;
        Justify value;
    } kNames[] = {
        {"ALIGN_LEFT", ALIGN_LEFT},
        {"ALIGN_HCENTER", ALIGN_HCENTER},
        {"ALIGN_RIGHT", ALIGN_RIGHT},
        {"ALIGN_TOP", ALIGN_TOP},
        {"ALIGN_VCENTER", ALIGN_VCENTER},
        {"ALIGN_BOTTOM", ALIGN_BOTTOM},
        {"ALIGN_TOP_LEFT", ALIGN_TOP_LEFT},
        {"ALIGN_VCENTER_LEFT", ALIGN_VCENTER_LEFT},
        {"ALIGN_BOTTOM_LEFT", ALIGN_BOTTOM_LEFT},
        {"ALIGN_TOP_HCENTER", ALIGN_TOP_HCENTER},
        {"ALIGN_VCENTER_HCENTER", ALIGN_VCENTER_HCENTER},
        {"ALIGN_BOTTOM_HCENTER", ALIGN_BOTTOM_HCENTER},
        {"ALIGN_TOP_RIGHT", ALIGN_TOP_RIGHT},
        {"ALIGN_VCENTER_RIGHT", ALIGN_VCENTER_RIGHT},
        {"ALIGN_BOTTOM_RIGHT", ALIGN_BOTTOM_RIGHT},
    };
    if (justify == nullptr) return ALIGN_TOP_LEFT;
    for (const auto& entry : kNames) {
        if (strcasecmp(justify, entry.name) == 0) return entry.value;
    }
    return ALIGN_TOP_LEFT;
}

unsigned int Font::getSize(unsigned int index) const {
    if (index == 0) return _size;
    return index <= _sizes.size() ? _sizes[index - 1]->_size : 0;
}

bool Font::isCharacterSupported(int character) const {
    const int index = character - 32;
    return index >= 0 && index < static_cast<int>(_glyphs.size());
}

SpriteBatch* Font::getSpriteBatch(unsigned int size) const {
    if (size == 0) return _batch;
    return const_cast<Font*>(this)->drawingFont(size)->_batch;
}

Font* Font::findClosestSize(int size) {
    if (size == static_cast<int>(_size)) return this;
    // Ties go to the larger font; between equal sizes the font itself stays, so following the
    // closest size always ends.
    Font* closest = this;
    long long bestDelta = std::llabs(static_cast<long long>(size) - _size);
    for (Font* other : _sizes) {
        const long long delta = std::llabs(static_cast<long long>(size) - other->_size);
        if (delta < bestDelta || (delta == bestDelta && other->_size > closest->_size)) {
            closest = other;
            bestDelta = delta;
        }
    }
    return closest;
}

Font* Font::drawingFont(unsigned int size) {
    if (size == 0) return this;
    Font* font = this;
    for (Font* next = font->findClosestSize(static_cast<int>(size)); next != font;
         next = font->findClosestSize(static_cast<int>(size))) {
        font = next;
    }
    return font;
}

void Font::start() {}

void Font::lazyStart() {
    if (_batch->isStarted()) return;
    const Game* game = Game::getInstance();
    if (game != nullptr) {
        const Rectangle& viewport = game->getViewport();
        if (!viewport.isEmpty()) {
            Matrix projection;
            Matrix::createOrthographicOffCenter(viewport.x, viewport.width, viewport.height,
                                                viewport.y, 0.0f, 1.0f, &projection);
            _batch->setProjectionMatrix(projection);
        }
    }
    _batch->start();
}

void Font::finish() {
    if (_batch->isStarted()) _batch->finish();
    for (Font* size : _sizes) {
        if (size->_batch->isStarted()) size->_batch->finish();
    }
}

const Font::Glyph* Font::glyphOf(char c) const {
    // Bytes from 128 read negative as signed characters: they have no glyph.
    const int index = static_cast<int>(static_cast<signed char>(c)) - 32;
    return index >= 0 && index < static_cast<int>(_glyphs.size()) ? &_glyphs[index] : nullptr;
}

int Font::spaceAdvance() const {
    return _glyphs.empty() ? 0 : static_cast<int>(_glyphs[0].advance);
}

int Font::glyphAdvance(const Glyph& glyph, float scale, int spacing) const {
    return static_cast<int>(std::floor(static_cast<float>(glyph.advance) * scale +
                                       static_cast<float>(spacing)));
}

unsigned int Font::getTokenWidth(const char* token, unsigned int length, unsigned int size,
                                 float scale) const {
    const int spacing = static_cast<int>(static_cast<float>(size) * _spacing);
    int width = 0;
    for (unsigned int i = 0; i < length; ++i) {
        const char c = token[i];
        if (c == ' ') {
            width += spaceAdvance();
        } else if (c == '\t') {
            width += 4 * spaceAdvance();
        } else if (const Glyph* glyph = glyphOf(c)) {
            width += glyphAdvance(*glyph, scale, spacing);
        }
    }
    return width > 0 ? static_cast<unsigned int>(width) : 0;
}

void Font::drawGlyph(const Glyph& glyph, int pen, int top, unsigned int size, float scale,
                     const Vector4& color, const Rectangle* clip) {
    if (_format == DISTANCE_FIELD) {
        if (_cutoffParam == nullptr) _cutoffParam = _batch->getMaterial()->getParameter("u_cutoff");
        _cutoffParam->setValue(Vector2(1.0f, 1.0f));
    }
    const float x = static_cast<float>(pen + static_cast<int>(glyph.bearingX * scale));
    const float y = static_cast<float>(top);
    const float width = static_cast<float>(glyph.width) * scale;
    const float height = static_cast<float>(size);
    if (clip != nullptr) {
        _batch->draw(x, y, width, height, glyph.uvs[0], glyph.uvs[1], glyph.uvs[2], glyph.uvs[3],
                     color, *clip);
    } else {
        _batch->draw(x, y, width, height, glyph.uvs[0], glyph.uvs[1], glyph.uvs[2], glyph.uvs[3],
                     color);
    }
}

void Font::drawText(const char* text, int x, int y, float red, float green, float blue,
                    float alpha, unsigned int size, bool rightToLeft) {
    drawText(text, x, y, Vector4(red, green, blue, alpha), size, rightToLeft);
}

void Font::drawText(const char* text, int x, int y, const Vector4& color, unsigned int size,
                    bool rightToLeft) {
    if (text == nullptr) return;
    Font* font = drawingFont(size);
    if (font != this) {
        font->drawText(text, x, y, color, size, rightToLeft);
        return;
    }
    if (size == 0) size = _size;
    lazyStart();
    const float scale = static_cast<float>(size) / static_cast<float>(_size);
    const int spacing = static_cast<int>(static_cast<float>(size) * _spacing);
    int pen = x;
    int top = y;

    // One character: blanks move the pen, line breaks start a line, glyphs are drawn.
    const auto place = [&](char c) {
        switch (c) {
            case ' ': pen += spaceAdvance(); break;
            case '\t': pen += 4 * spaceAdvance(); break;
            case '\r':
            case '\n':
                top += static_cast<int>(size);
                pen = x;
                break;
            default:
                if (const Glyph* glyph = glyphOf(c)) {
                    drawGlyph(*glyph, pen, top, size, scale, color, nullptr);
                    pen += glyphAdvance(*glyph, scale, spacing);
                }
        }
    };

    const std::size_t length = std::strlen(text);
    if (!rightToLeft) {
        for (std::size_t i = 0; i < length; ++i) place(text[i]);
        return;
    }
    // Right to left: each run between line breaks is drawn from its last character back.
    std::size_t i = 0;
    while (true) {
        while (i < length && std::strchr(" \t\r\n", text[i]) != nullptr) place(text[i++]);
        if (i >= length) return;
        const std::size_t runEnd = std::min(length, i + std::strcspn(text + i, "\r\n"));
        for (std::size_t k = runEnd; k > i; --k) place(text[k - 1]);
        i = runEnd;
    }
}

void Font::measureText(const char* text, unsigned int size, unsigned int* widthOut,
                       unsigned int* heightOut) {
    if (widthOut == nullptr || heightOut == nullptr) return;
    *widthOut = 0;
    *heightOut = 0;
    if (text == nullptr || text[0] == '\0') return;
    Font* font = drawingFont(size);
    if (font != this) {
        font->measureText(text, size, widthOut, heightOut);
        return;
    }
    if (size == 0) size = _size;
    const float scale = static_cast<float>(size) / static_cast<float>(_size);
    unsigned int lines = 1;
    unsigned int widest = 0;
    for (const char* line = text;;) {
        const std::size_t length = std::strcspn(line, "\n");
        widest = std::max(widest, getTokenWidth(line, static_cast<unsigned int>(length), size,
                                                scale));
        if (line[length] == '\0') break;
        line += length + 1;
        ++lines;
    }
    *widthOut = widest;
    *heightOut = lines * size;
}

}  // namespace gameplay
