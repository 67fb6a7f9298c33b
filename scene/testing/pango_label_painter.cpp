#include "scene/testing/pango_label_painter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <cairo.h>
#include <pango/pangocairo.h>

namespace norvaso::sdk_core::testing {
namespace {

constexpr int kSide = 256;

double channel(uint32_t color, int shift) { return ((color >> shift) & 0xFFu) / 255.0; }

}  // namespace

void paintLabelWithPango(const std::string& text, const StyleOptionsFont& style, void* buffer,
                         int& height, int& width) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, channel(style.backgroundColor, 24), channel(style.backgroundColor, 16),
                          channel(style.backgroundColor, 8), channel(style.backgroundColor, 0));
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

    PangoLayout* layout = pango_cairo_create_layout(cr);
    // Pango takes valid UTF-8 only; anything else is drawn as its replacement characters.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    pango_layout_set_text(layout, valid, -1);
    g_free(valid);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_weight(font, style.fontStyle == 1 ? PANGO_WEIGHT_BOLD
                                                                 : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font, style.fontStyle == 2 ? PANGO_STYLE_ITALIC
                                                                : PANGO_STYLE_NORMAL);
    int pixels = 48;
    int w = 0, h = 0;
    for (;; --pixels) {
        pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_layout_get_pixel_size(layout, &w, &h);
        if (w <= kSide || pixels <= 1) break;
    }
    cairo_set_source_rgba(cr, channel(style.textColor, 24), channel(style.textColor, 16),
                          channel(style.textColor, 8), channel(style.textColor, 0));
    // Nothing outside the reported rectangle.
    cairo_rectangle(cr, 0, 0, std::min(w, kSide), std::min(h, kSide));
    cairo_clip(cr);
    pango_cairo_show_layout(cr, layout);
    cairo_surface_flush(surface);

    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    auto* out = static_cast<uint8_t*>(buffer);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            uint32_t argb = 0;
            std::memcpy(&argb, data + y * stride + x * 4, 4);
            const uint32_t a = argb >> 24;
            uint8_t* px = out + (y * kSide + x) * 4;
            for (int c = 0; c < 3; ++c) {
                const uint32_t premultiplied = (argb >> (16 - 8 * c)) & 0xFFu;
                px[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (premultiplied * 255 + a / 2) / a));
            }
            px[3] = static_cast<uint8_t>(a);
        }
    }
    height = std::min(h, kSide);
    width = std::min(w, kSide);
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

}  // namespace norvaso::sdk_core::testing

// Fontconfig, Pango, Cairo and GLib are not instrumented and keep process-lifetime caches of
// their own (font lists, shaping tables) that LeakSanitizer reports at exit; only blocks they
// allocated themselves are left out. Here so that exactly the binaries that draw with the
// painter get it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpangocairo-1.0.so\n"
           "leak:libcairo.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libfreetype.so\n";
}

// The same libraries are not built with ThreadSanitizer: fontconfig's caches are shared with the
// worker threads GLib starts for it through synchronisation ThreadSanitizer cannot see, so races
// reported inside them are theirs. Races in our code, which calls them under our own locks, are
// still reported.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\n"
           "race:libpango-1.0.so\n"
           "race:libpangoft2-1.0.so\n"
           "race:libpangocairo-1.0.so\n"
           "race:libcairo.so\n"
           "race:libharfbuzz.so\n"
           "race:libglib-2.0.so\n"
           "race:libfreetype.so\n";
}
