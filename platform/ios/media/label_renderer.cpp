#include "platform/ios/media/label_renderer.h"

#include <cmath>
#include <set>

namespace norvaso::ios {

NVLabelRenderer::NVLabelRenderer() = default;
NVLabelRenderer::~NVLabelRenderer() = default;

uikit::UIColor NVLabelRenderer::colorFromHexValue(uint32_t rgba) {
    return {static_cast<double>((rgba >> 24) & 0xFF) / 255.0,
            static_cast<double>((rgba >> 16) & 0xFF) / 255.0,
            static_cast<double>((rgba >> 8) & 0xFF) / 255.0,
            static_cast<double>(rgba & 0xFF) / 255.0};
}

std::string NVLabelRenderer::fontNameForStyle(int32_t fontStyle) {
    const char* suffix = fontStyle == 1 ? "-Bold" : fontStyle == 2 ? "-Oblique" : "";
    return std::string("Helvetica") + suffix;
}

double NVLabelRenderer::fittingFontSize(const std::string& text, const std::string& fontName) {
    const double m = kDataStorageSide;
    const double unitWidth = text::measureLine(text, fontName, 1.0).width;
    if (!(unitWidth > 0)) return 0;
    double c = std::min(m / unitWidth, kMaximumFontSize);
    auto widthAt = [&](double size) { return text::measureLine(text, fontName, size).width; };
    // Steps of one point from the first candidate until the width fits and one point more would
    // not. Sizes already tried end the walk, so a text whose width grows by less than a pixel a
    // point cannot make it swing between two sizes forever; the largest fitting size seen is
    // the answer then.
    double p = 0;
    double bestFitting = 0;
    std::set<double> tried;
    while (tried.insert(c).second) {
        const double d0 = m - widthAt(c);
        const double d1 = m - widthAt(c + 1);
        if (d0 >= 0) bestFitting = std::max(bestFitting, c);
        if (d0 >= 0 && (d1 <= 0 || d1 == p || c + 1 > kMaximumFontSize)) return c;
        p = d1;
        c = d0 >= 1 ? c + 1 : c - 1;
        if (c <= 0) break;
    }
    return bestFitting;
}

NVLabelRenderer::Size NVLabelRenderer::renderText(const std::string& text,
                                                  const sdk_core::StyleOptionsFont& style,
                                                  void** dataStorage) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto* buffer = dataStorage != nullptr ? static_cast<uint8_t*>(*dataStorage) : nullptr;
    if (canvas_ == nullptr) {
        canvas_ = std::make_unique<text::TextCanvas>(static_cast<int>(kDataStorageSide),
                                                     static_cast<int>(kDataStorageSide));
    }
    canvas_->fill(style.backgroundColor);
    const std::string fontName = fontNameForStyle(style.fontStyle);
    const double size = fittingFontSize(text, fontName);
    Size answer;
    if (size > 0) {
        canvas_->drawText(text, fontName, size, style.textColor);
        const text::TextSize measured = text::measureLine(text, fontName, size);
        answer = {measured.width, measured.height};
    }
    if (buffer != nullptr) canvas_->copyTo(buffer);
    return answer;
}

}  // namespace norvaso::ios
