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

namespace {

// Metrics are unhinted, so a text's one-line extent grows in proportion to the size: one
// measurement at a large reference size (fine against Pango's 1/1024 pixel units) gives the
// extent at every size, and the fit needs no further font loads.
constexpr double kReferenceSize = 1000.0;

struct Fit {
    double size = 0;
    double width = 0;
    double height = 0;
};

Fit fit(const std::string& text, const std::string& fontName) {
    const double m = NVLabelRenderer::kDataStorageSide;
    const text::TextSize reference = text::measureLine(text, fontName, kReferenceSize);
    const double unitWidth = reference.width / kReferenceSize;
    const double unitHeight = reference.height / kReferenceSize;
    if (!(unitWidth > 0)) return {};
    auto widthAt = [&](double size) { return unitWidth * size; };
    double c = std::min(m / unitWidth, NVLabelRenderer::kMaximumFontSize);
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
        if (d0 >= 0 && (d1 <= 0 || d1 == p || c + 1 > NVLabelRenderer::kMaximumFontSize)) {
            bestFitting = c;
            break;
        }
        p = d1;
        c = d0 >= 1 ? c + 1 : c - 1;
        if (c <= 0) break;
    }
    return {bestFitting, widthAt(bestFitting), unitHeight * bestFitting};
}

}  // namespace

double NVLabelRenderer::fittingFontSize(const std::string& text, const std::string& fontName) {
    return fit(boundedText(text), fontName).size;
}

std::string NVLabelRenderer::boundedText(const std::string& text) {
    if (text.size() <= kMaximumTextBytes) return text;
    std::size_t end = kMaximumTextBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

NVLabelRenderer::Size NVLabelRenderer::renderText(const std::string& fullText,
                                                  const sdk_core::StyleOptionsFont& style,
                                                  void** dataStorage) {
    const std::string text = boundedText(fullText);
    std::lock_guard<std::mutex> lock(mutex_);
    auto* buffer = dataStorage != nullptr ? static_cast<uint8_t*>(*dataStorage) : nullptr;
    if (canvas_ == nullptr) {
        canvas_ = std::make_unique<text::TextCanvas>(static_cast<int>(kDataStorageSide),
                                                     static_cast<int>(kDataStorageSide));
    }
    canvas_->fill(style.backgroundColor);
    const std::string fontName = fontNameForStyle(style.fontStyle);
    const Fit fitted = fit(text, fontName);
    Size answer;
    if (fitted.size > 0) {
        canvas_->drawText(text, fontName, fitted.size, style.textColor);
        answer = {fitted.width, fitted.height};
    }
    if (buffer != nullptr) canvas_->copyTo(buffer);
    return answer;
}

}  // namespace norvaso::ios
