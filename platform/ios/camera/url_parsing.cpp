#include "platform/ios/camera/url_parsing.h"
#include "sdk/foundation/utf8_text.h"

#include <vector>

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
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
    if (!norvaso::common_code::isWellFormedUtf8(result)) return std::nullopt;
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
