// Any text parsed as a URL; a URL's query items are read, a query item and a path component
// are appended, and what parses writes a text that parses again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/shims/foundation/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using norvaso::foundation::Url;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = Url::percentDecode(text);
    if (decoded.size() > text.size()) std::abort();
    if (Url::percentDecode(Url::percentEncode(text)) != text) std::abort();
    auto url = Url::fromString(text);
    if (!url) return 0;
    if (!Url::fromString(url->absoluteString())) std::abort();
    for (const Url::QueryItem& item : url->queryItems()) {
        if (item.name.size() > text.size()) std::abort();
    }
    (void)url->path();
    const std::string piece = text.substr(0, size / 2);
    if (auto appended = url->appendingQueryItem({piece, piece})) (void)appended->queryItems();
    if (auto appended = url->appendingPathComponent(piece)) (void)appended->path();
    return 0;
}
