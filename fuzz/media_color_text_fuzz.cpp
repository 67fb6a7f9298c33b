// Any text through the colour-string conversion: every answer is a colour with components
// between 0 and 1, and only eight hexadecimal digits give anything but white.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "view/media/color_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const norvaso::uikit::UIColor color = norvaso::view::NVColorManager::colorWithHexString(text);
    for (double component : {color.red, color.green, color.blue, color.alpha}) {
        if (!(component >= 0.0 && component <= 1.0)) std::abort();
    }
    return 0;
}
