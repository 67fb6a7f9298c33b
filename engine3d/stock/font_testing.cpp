#include "engine3d/stock/font_testing.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "engine3d/graphics/texture.h"

namespace gameplay::testkit {

RasterizedFont rasterizeDejaVu(unsigned int pixelSize) {
    RasterizedFont raster;
    raster.size = pixelSize;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return raster;
    FT_Face face = nullptr;
    if (FT_New_Face(library, kDejaVuSans, 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, pixelSize) != 0) {
        FT_Done_FreeType(library);
        return raster;
    }
    const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    raster.atlasWidth = 512;
    raster.atlasHeight = 256;
    raster.rgba.assign(raster.atlasWidth * raster.atlasHeight * 4, 0);
    for (std::size_t i = 0; i < raster.rgba.size(); i += 4) {
        raster.rgba[i] = raster.rgba[i + 1] = raster.rgba[i + 2] = 255;
    }

    // Cells of one glyph width by one line, packed in rows with a free texel between them.
    unsigned int cellX = 1;
    unsigned int cellY = 1;
    bool fits = true;
    for (int code = 32; code <= 126 && fits; ++code) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER) != 0) {
            fits = false;
            break;
        }
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        const unsigned int width = bitmap.width;
        if (cellX + width + 1 > raster.atlasWidth) {
            cellX = 1;
            cellY += pixelSize + 1;
        }
        if (cellY + pixelSize + 1 > raster.atlasHeight) {
            fits = false;
            break;
        }
        std::vector<unsigned char> cell(std::size_t{width} * pixelSize, 0);
        const int top = ascender - slot->bitmap_top;
        for (unsigned int row = 0; row < bitmap.rows; ++row) {
            const int y = top + static_cast<int>(row);
            if (y < 0 || y >= static_cast<int>(pixelSize)) continue;
            for (unsigned int x = 0; x < width; ++x) {
                const unsigned char value = bitmap.buffer[row * bitmap.pitch + x];
                cell[y * width + x] = value;
                raster.rgba[((cellY + y) * raster.atlasWidth + cellX + x) * 4 + 3] = value;
            }
        }
        Font::Glyph glyph;
        glyph.code = static_cast<unsigned int>(code);
        glyph.width = width;
        glyph.bearingX = slot->bitmap_left;
        glyph.advance = static_cast<unsigned int>(slot->advance.x >> 6);
        const auto w = static_cast<float>(raster.atlasWidth);
        const auto h = static_cast<float>(raster.atlasHeight);
        glyph.uvs[0] = static_cast<float>(cellX) / w;
        glyph.uvs[1] = 1.0f - static_cast<float>(cellY) / h;
        glyph.uvs[2] = static_cast<float>(cellX + width) / w;
        glyph.uvs[3] = 1.0f - static_cast<float>(cellY + pixelSize) / h;
        raster.glyphs.push_back(glyph);
        raster.advances.push_back(static_cast<int>(slot->advance.x >> 6));
        raster.bearings.push_back(slot->bitmap_left);
        raster.cells.push_back(std::move(cell));
        cellX += width + 1;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    raster.ok = fits;
    return raster;
}

Font* makeFont(const RasterizedFont& raster, Font::Format format) {
    if (!raster.ok) return nullptr;
    // Texture rows go bottom row first.
    std::vector<unsigned char> bottomUp(raster.rgba.size());
    const std::size_t rowBytes = std::size_t{raster.atlasWidth} * 4;
    for (unsigned int row = 0; row < raster.atlasHeight; ++row) {
        std::copy_n(raster.rgba.begin() + row * rowBytes, rowBytes,
                    bottomUp.begin() + (raster.atlasHeight - 1 - row) * rowBytes);
    }
    Texture* texture = Texture::create(Texture::RGBA, raster.atlasWidth, raster.atlasHeight,
                                       bottomUp.data(), true);
    if (texture == nullptr) return nullptr;
    std::vector<Font::Glyph> glyphs = raster.glyphs;
    Font* font = Font::create("DejaVu Sans", Font::PLAIN, raster.size, glyphs.data(),
                              static_cast<int>(glyphs.size()), texture, format);
    texture->release();
    return font;
}

}  // namespace gameplay::testkit
