#include "platform/shims/text/text.h"

#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace norvaso::text {
namespace {

struct FontName {
    std::string family;
    bool bold = false;
    bool italic = false;
};

FontName parseFontName(const std::string& name) {
    FontName parsed;
    const auto dash = name.rfind('-');
    parsed.family = name;
    if (dash == std::string::npos || dash == 0) return parsed;
    const std::string suffix = name.substr(dash + 1);
    if (suffix == "Bold") {
        parsed.bold = true;
    } else if (suffix == "Oblique" || suffix == "Italic") {
        parsed.italic = true;
    } else if (suffix == "BoldOblique" || suffix == "BoldItalic") {
        parsed.bold = parsed.italic = true;
    } else {
        return parsed;
    }
    parsed.family = name.substr(0, dash);
    return parsed;
}

using Description = std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)>;

Description describe(const std::string& fontName, double size) {
    const FontName parsed = parseFontName(fontName);
    Description description(pango_font_description_new(), &pango_font_description_free);
    pango_font_description_set_family(description.get(), parsed.family.c_str());
    pango_font_description_set_weight(description.get(),
                                      parsed.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(description.get(),
                                     parsed.italic ? PANGO_STYLE_OBLIQUE : PANGO_STYLE_NORMAL);
    // Pango sizes are whole units of 1/1024 pixel.
    const double units = std::max(0.0, size) * PANGO_SCALE;
    pango_font_description_set_absolute_size(description.get(), std::min(units, 1.0e9));
    return description;
}

// Unhinted metrics keep widths proportional to the size, as the fit of a label relies on.
void setUnhinted(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
}

std::string validUtf8(const std::string& text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string answer(valid);
    g_free(valid);
    return answer;
}

// One font map and context for the process, never released: Pango's objects may not be used
// from two threads at once, and per-thread font maps each load fontconfig's whole font list
// again. Every use holds the lock.
std::mutex& pangoMutex() {
    static std::mutex mutex;
    return mutex;
}

PangoContext* sharedContext() {
    static PangoContext* const context = [] {
        PangoFontMap* map = pango_cairo_font_map_new();
        PangoContext* made = pango_font_map_create_context(map);
        setUnhinted(made);
        return made;
    }();
    return context;
}

TextSize layoutSize(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return {static_cast<double>(logical.width) / PANGO_SCALE,
            static_cast<double>(logical.height) / PANGO_SCALE};
}

uint8_t channel(uint32_t rgba, int shift) { return static_cast<uint8_t>((rgba >> shift) & 0xFF); }

}  // namespace

TextSize measureLine(const std::string& text, const std::string& fontName, double size) {
    std::lock_guard<std::mutex> lock(pangoMutex());
    PangoLayout* layout = pango_layout_new(sharedContext());
    const Description description = describe(fontName, size);
    pango_layout_set_font_description(layout, description.get());
    const std::string valid = validUtf8(text);
    pango_layout_set_text(layout, valid.data(), static_cast<int>(valid.size()));
    const TextSize answer = layoutSize(layout);
    g_object_unref(layout);
    return answer;
}

std::string resolvedFaceName(const std::string& fontName) {
    std::lock_guard<std::mutex> lock(pangoMutex());
    const Description description = describe(fontName, 12);
    PangoFont* font = pango_context_load_font(sharedContext(), description.get());
    if (font == nullptr) return {};
    PangoFontDescription* actual = pango_font_describe(font);
    std::string answer = pango_font_description_get_family(actual);
    const bool bold = pango_font_description_get_weight(actual) >= PANGO_WEIGHT_BOLD;
    const bool slanted = pango_font_description_get_style(actual) != PANGO_STYLE_NORMAL;
    answer += bold && slanted ? " Bold Italic" : bold ? " Bold" : slanted ? " Italic" : " Regular";
    pango_font_description_free(actual);
    g_object_unref(font);
    return answer;
}

struct TextCanvas::Impl {
    cairo_surface_t* surface = nullptr;
    cairo_t* cairo = nullptr;
};

TextCanvas::TextCanvas(int width, int height)
    : width_(width), height_(height), impl_(std::make_unique<Impl>()) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("TextCanvas: empty size");
    impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    impl_->cairo = cairo_create(impl_->surface);
}

TextCanvas::~TextCanvas() {
    cairo_destroy(impl_->cairo);
    cairo_surface_destroy(impl_->surface);
}

void TextCanvas::fill(uint32_t background) {
    cairo_t* cr = impl_->cairo;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, channel(background, 24) / 255.0, channel(background, 16) / 255.0,
                          channel(background, 8) / 255.0, channel(background, 0) / 255.0);
    cairo_paint(cr);
    cairo_restore(cr);
}

TextSize TextCanvas::drawText(const std::string& text, const std::string& fontName, double size,
                              uint32_t color) {
    std::lock_guard<std::mutex> lock(pangoMutex());
    cairo_t* cr = impl_->cairo;
    // The surface is drawn untransformed, so the shared context lays out for it as it is.
    PangoLayout* layout = pango_layout_new(sharedContext());
    const Description description = describe(fontName, size);
    pango_layout_set_font_description(layout, description.get());
    pango_layout_set_width(layout, width_ * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    const std::string valid = validUtf8(text);
    pango_layout_set_text(layout, valid.data(), static_cast<int>(valid.size()));
    cairo_save(cr);
    cairo_move_to(cr, 0, 0);
    cairo_set_source_rgba(cr, channel(color, 24) / 255.0, channel(color, 16) / 255.0,
                          channel(color, 8) / 255.0, channel(color, 0) / 255.0);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    cairo_surface_flush(impl_->surface);
    const TextSize answer = layoutSize(layout);
    g_object_unref(layout);
    return answer;
}

void TextCanvas::copyTo(uint8_t* rgba) const {
    cairo_surface_flush(impl_->surface);
    const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
    const int stride = cairo_image_surface_get_stride(impl_->surface);
    // Cairo keeps premultiplied ARGB in native-endian 32-bit words.
    for (int y = 0; y < height_; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        uint8_t* out = rgba + static_cast<size_t>(y) * width_ * 4;
        for (int x = 0; x < width_; ++x) {
            const uint32_t argb = row[x];
            out[4 * x + 0] = static_cast<uint8_t>(argb >> 16);
            out[4 * x + 1] = static_cast<uint8_t>(argb >> 8);
            out[4 * x + 2] = static_cast<uint8_t>(argb);
            out[4 * x + 3] = static_cast<uint8_t>(argb >> 24);
        }
    }
}

}  // namespace norvaso::text
