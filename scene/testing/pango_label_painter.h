#pragma once

#include <string>

#include "scene/core/style_options_font.h"

namespace norvaso::sdk_core::testing {

// A small stand-in for the platform's label drawing, for tests only: fills the 256 x 256 RGBA
// raster (row 0 at the top) with the background colour and draws the text in DejaVu Sans with
// Pango and Cairo, sized to fit the raster's width; reports the text's pixel size. Cairo's
// premultiplied native-endian ARGB is turned into straight RGBA.
void paintLabelWithPango(const std::string& text, const StyleOptionsFont& style, void* buffer,
                         int& height, int& width);

}  // namespace norvaso::sdk_core::testing
