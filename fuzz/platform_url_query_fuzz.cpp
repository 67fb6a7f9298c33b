// URL query parameters: any text gives parameters or nothing, never a failure, and every key
// and value answered is text that decodes from the query.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ios/camera/url_parsing.h"
#include "platform/shims/foundation/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto parameters = URLPatameters(text);
    if (parameters.has_value() != (text.find('?') != std::string::npos)) std::abort();
    if (parameters) {
        for (const auto& [key, value] : *parameters) {
            // A decoded part is never longer than the query it came from.
            if (key.size() + value.size() > size) std::abort();
        }
    }
    if (auto url = norvaso::foundation::Url::fromString(text)) URLPatameters(*url);
    return 0;
}
