// Label renders (the fitted size: a few one-line measurements, then the wrapped draw and the
// copy into the engine's buffer) of texts of 1 to 60 characters in the three styles, against
// one Pango layout and Cairo draw of the same texts at a fixed size, in the same run.
// Goal: the label render costs at most 2.0 times the single layout and draw.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/ios/media/label_renderer.h"
#include "platform/shims/text/text.h"

namespace {

// 1,000 texts of 1 to 60 characters, words of a real sentence, the same in both runs.
const std::vector<std::string>& texts() {
    static const std::vector<std::string> all = [] {
        const std::string source =
            "Pack my box with five dozen liquor jugs while the quick brown fox jumps over the lazy dog. ";
        std::vector<std::string> made;
        for (int i = 0; i < 1000; ++i) {
            const size_t length = 1 + static_cast<size_t>(i * 37) % 60;
            made.push_back(source.substr(static_cast<size_t>(i * 13) % 30, length));
        }
        return made;
    }();
    return all;
}

void LabelRender(benchmark::State& state) {
    norvaso::ios::NVLabelRenderer renderer;
    std::vector<uint8_t> buffer(256 * 256 * 4);
    void* storage = buffer.data();
    for (auto _ : state) {
        int i = 0;
        for (const std::string& text : texts()) {
            norvaso::sdk_core::StyleOptionsFont style;
            style.fontStyle = i++ % 3;
            benchmark::DoNotOptimize(renderer.renderText(text, style, &storage));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts().size()));
}

void SingleLayoutAndDraw(benchmark::State& state) {
    norvaso::text::TextCanvas canvas(256, 256);
    std::vector<uint8_t> buffer(256 * 256 * 4);
    for (auto _ : state) {
        int i = 0;
        for (const std::string& text : texts()) {
            canvas.fill(0);
            benchmark::DoNotOptimize(canvas.drawText(
                text, norvaso::ios::NVLabelRenderer::fontNameForStyle(i++ % 3), 24.0, 0x000000FFu));
            canvas.copyTo(buffer.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts().size()));
}

}  // namespace

BENCHMARK(LabelRender)->Unit(benchmark::kMillisecond);
BENCHMARK(SingleLayoutAndDraw)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
