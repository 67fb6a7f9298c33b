#pragma once

#include <cstdint>
#include <string>

namespace norvaso::sdk_core {

// The style a label's text is drawn with: three 32-bit words, in this order.
struct StyleOptionsFont {
    uint32_t textColor = 255;       // 0xRRGGBBAA: opaque black
    uint32_t backgroundColor = 0;   // 0xRRGGBBAA: fully transparent
    int32_t fontStyle = 0;          // 0 normal, 1 bold, 2 italic

    // "normal" 0, "bold" 1, "italic" 2; any other text 0.
    void setStyleFromString(const std::string& style) {
        fontStyle = style == "bold" ? 1 : style == "italic" ? 2 : 0;
    }
    friend bool operator==(const StyleOptionsFont&, const StyleOptionsFont&) = default;
};

}  // namespace norvaso::sdk_core
