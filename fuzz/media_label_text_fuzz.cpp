// Any bytes, valid UTF-8 or not, drawn as a label text in the three styles: the answered size
// fits the engine's buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ios/media/label_renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static norvaso::ios::NVLabelRenderer renderer;
    static std::vector<uint8_t> buffer(256 * 256 * 4);
    const std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 512));
    for (int32_t style : {0, 1, 2}) {
        norvaso::sdk_core::StyleOptionsFont options;
        options.fontStyle = style;
        options.textColor = 0xFF0000FFu;
        void* storage = buffer.data();
        const auto answer = renderer.renderText(text, options, &storage);
        if (!(answer.width >= 0 && answer.width <= 256.5) || !(answer.height >= 0)) std::abort();
    }
    return 0;
}
