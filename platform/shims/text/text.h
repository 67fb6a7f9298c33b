#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace norvaso::text {

// A text's extent in pixels.
struct TextSize {
    double width = 0;
    double height = 0;
};

// Stand-in for the platform's text drawing, over Pango, Cairo and fontconfig.
//
// Fonts are named as on the device: a family, optionally followed by "-Bold", "-Oblique",
// "-Italic" or "-BoldOblique". fontconfig resolves the family ("Helvetica" becomes the
// metric-compatible Nimbus Sans). Sizes are in pixels, and metrics are unhinted, so a width
// grows in proportion to the size.
//
// Text is UTF-8; invalid sequences are replaced by U+FFFD before layout.
//
// Threads: the free functions from any thread (Pango is used under one process-wide lock).
// A TextCanvas is one drawing surface: its owner keeps calls on it from overlapping.

// The width and height of `text` laid out on one line at `size`.
TextSize measureLine(const std::string& text, const std::string& fontName, double size);

// "<family> <style>" of the face fontconfig picks for `fontName`, e.g. "Nimbus Sans Bold".
std::string resolvedFaceName(const std::string& fontName);

// A surface of a fixed size that draws into a caller's RGBA buffer (premultiplied alpha, 8 bits
// a channel, rows top first, `width` x 4 bytes a row).
class TextCanvas {
  public:
    TextCanvas(int width, int height);
    ~TextCanvas();
    TextCanvas(const TextCanvas&) = delete;
    TextCanvas& operator=(const TextCanvas&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // Clears the surface to transparent, then fills it with `background` (0xRRGGBBAA).
    void fill(uint32_t background);
    // Draws `text` from the top-left corner in `color` (0xRRGGBBAA), wrapped at the surface's
    // width (between words, inside a word that is wider than a line); what falls below the
    // surface is cut off. Answers the laid-out text's size.
    TextSize drawText(const std::string& text, const std::string& fontName, double size,
                      uint32_t color);
    // Copies the surface into `rgba` (width x height x 4 bytes).
    void copyTo(uint8_t* rgba) const;

  private:
    struct Impl;
    int width_;
    int height_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace norvaso::text
