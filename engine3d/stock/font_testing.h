#pragma once

// Fonts for the tests, made from DejaVu Sans through FreeType: the engine reads no font files,
// so the tests build glyph tables and atlases the way a loader would. Test-only.

#include <string>
#include <vector>

#include "engine3d/stock/font.h"

namespace gameplay::testkit {

inline constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// One size of DejaVu Sans rasterised for codes 32 to 126.
struct RasterizedFont {
    unsigned int size = 0;
    // The atlas, top row first: white, coverage in alpha.
    unsigned int atlasWidth = 0;
    unsigned int atlasHeight = 0;
    std::vector<unsigned char> rgba;
    std::vector<Font::Glyph> glyphs;
    // FreeType's own numbers per glyph (the oracle of pen positions and of drawn pixels).
    std::vector<int> advances;
    std::vector<int> bearings;
    // Coverage of each glyph's cell (glyph width x size, top row first).
    std::vector<std::vector<unsigned char>> cells;
    bool ok = false;
};

// DejaVu Sans at a pixel height; ok false when FreeType cannot read it.
RasterizedFont rasterizeDejaVu(unsigned int pixelSize);

// A font over the rasterised table (a mipmapped RGBA atlas); null when it cannot be made.
Font* makeFont(const RasterizedFont& raster, Font::Format format = Font::BITMAP);

}  // namespace gameplay::testkit
