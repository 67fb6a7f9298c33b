#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/shims/text/text.h"
#include "platform/shims/uikit/color.h"
#include "scene/core/style_options_font.h"

namespace norvaso::ios {

// Draws the texts of label drawables into the engine's one shared 256 x 256 RGBA buffer and
// answers each text's size, from which the engine picks the part of the texture to show.
//
// A text is drawn in Helvetica, Helvetica-Bold (style 1) or Helvetica-Oblique (style 2) at the
// largest size, in whole steps from the size at which it would be exactly 256 pixels wide,
// whose one-line width still fits in 256 pixels; it starts at the top-left corner and wraps at
// the buffer's width. Only the width is fitted: a short text may be taller than the buffer and
// is cut off at its bottom.
//
// Threads: any. The render and bridge threads both draw labels, and there is one drawing
// surface, so draws are serialised by a lock of the renderer.
class NVLabelRenderer {
  public:
    static constexpr double kDataStorageSide = 256.0;
    // The largest font size answered: a text that is nearly zero-wide at size 1 would otherwise
    // be drawn with glyphs of unbounded size.
    static constexpr double kMaximumFontSize = 1024.0;
    // The longest text laid out, in bytes; a longer one is cut at a character boundary first.
    // Fitted to the 256-pixel width on one line, a text of this length is already drawn with
    // glyphs of a fraction of a pixel, so nothing visible is lost, while laying out megabytes a
    // world sent would hold the frame for seconds (and the one-line measure at the reference
    // size would leave the text layout's integer range beyond a few thousand characters).
    static constexpr std::size_t kMaximumTextBytes = 2048;

    struct Size {
        double width = 0;
        double height = 0;
    };

    NVLabelRenderer();
    ~NVLabelRenderer();

    // Width and height of the engine's buffer: 256 x 256.
    Size dataStorageSize() const { return {kDataStorageSide, kDataStorageSide}; }

    // Clears the buffer *dataStorage points to (256 x 256 x 4 bytes, rows top first,
    // premultiplied RGBA), fills it with the background colour and draws the text in the text
    // colour; answers the text's size. A text with no width (empty) answers (0, 0) with the
    // buffer only cleared and filled. A missing buffer is measured but not drawn. Only the first
    // kMaximumTextBytes of the text are laid out.
    Size renderText(const std::string& text, const sdk_core::StyleOptionsFont& style,
                    void** dataStorage);

    // 0xRRGGBBAA, each channel divided by 255.
    static uikit::UIColor colorFromHexValue(uint32_t rgba);
    // "Helvetica", with "-Bold" for style 1 and "-Oblique" for style 2.
    static std::string fontNameForStyle(int32_t fontStyle);
    // The fitted size of `text` in `fontName` (0 for a text without width).
    static double fittingFontSize(const std::string& text, const std::string& fontName);
    // The part of `text` that is laid out: its first kMaximumTextBytes, cut before a character
    // that would not fit whole.
    static std::string boundedText(const std::string& text);

  private:
    std::mutex mutex_;
    std::unique_ptr<text::TextCanvas> canvas_;  // made on first use
};

}  // namespace norvaso::ios
