#include "platform/ios/camera/url_parsing.h"

#include <vector>

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isUtf8Text(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length =
            c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        unsigned long code = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        static const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Percent-decoded text; none when a "%" lacks its two hex digits or the result is not UTF-8.
std::optional<std::string> percentDecoded(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        result += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (!isUtf8Text(result)) return std::nullopt;
    return result;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

}  // namespace

std::optional<std::map<std::string, std::string>> URLPatameters(const std::string& absoluteString) {
    const std::size_t question = absoluteString.find('?');
    if (question == std::string::npos) return std::nullopt;
    std::map<std::string, std::string> parameters;
    for (const std::string& piece : split(absoluteString.substr(question + 1), '&')) {
        const std::vector<std::string> parts = split(piece, '=');
        if (parts.size() < 2) continue;
        auto key = percentDecoded(parts[0]);
        auto value = percentDecoded(parts[1]);
        if (!key || !value) continue;
        parameters[*key] = *value;
    }
    return parameters;
}

std::optional<std::map<std::string, std::string>> URLPatameters(
    const norvaso::foundation::Url& url) {
    if (url.absoluteString().empty()) return std::nullopt;
    return URLPatameters(url.absoluteString());
}
