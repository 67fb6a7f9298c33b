#include "view/media/color_manager.h"

#include <array>
#include <cctype>
#include <optional>

namespace norvaso::view {
namespace {

// Length in bytes of the white-space or line-break character that starts `text` at `at` (ASCII
// and the Unicode spaces), 0 when there is none.
size_t whiteSpaceAt(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const size_t left = text.size() - at;
    const unsigned char c = byte(at);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (left >= 2 && c == 0xC2 && (byte(at + 1) == 0x85 || byte(at + 1) == 0xA0)) return 2;
    if (left >= 3 && c == 0xE1 && byte(at + 1) == 0x9A && byte(at + 2) == 0x80) return 3;
    if (left >= 3 && c == 0xE2 && byte(at + 1) == 0x80 &&
        (byte(at + 2) <= 0x8A || byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9 ||
         byte(at + 2) == 0xAF)) {
        return 3;
    }
    if (left >= 3 && c == 0xE2 && byte(at + 1) == 0x81 && byte(at + 2) == 0x9F) return 3;
    if (left >= 3 && c == 0xE3 && byte(at + 1) == 0x80 && byte(at + 2) == 0x80) return 3;
    return 0;
}

std::string trimmed(const std::string& text) {
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t n = whiteSpaceAt(text, begin);
        if (n == 0) break;
        begin += n;
    }
    size_t end = text.size();
    // Trailing white space: step back over whole characters by trying each start position.
    for (bool moved = true; moved && end > begin;) {
        moved = false;
        for (size_t n = 1; n <= 3 && n <= end - begin; ++n) {
            if (whiteSpaceAt(text.substr(0, end), end - n) == n) {
                end -= n;
                moved = true;
                break;
            }
        }
    }
    return text.substr(begin, end - begin);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of a pair's leading hexadecimal digits after blanks; none without a digit.
std::optional<unsigned> readPair(const std::string& pair) {
    size_t i = 0;
    while (i < pair.size() && std::isspace(static_cast<unsigned char>(pair[i]))) ++i;
    std::optional<unsigned> value;
    for (; i < pair.size() && hexValue(pair[i]) >= 0; ++i) {
        value = value.value_or(0) * 16 + static_cast<unsigned>(hexValue(pair[i]));
    }
    return value;
}

constexpr uikit::UIColor kWhite{1, 1, 1, 1};

}  // namespace

uikit::UIColor NVColorManager::colorWithHexString(const std::string& text) {
    std::string s = trimmed(text);
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // Any other character than ASCII is no digit, so such a text is white whatever its length.
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return kWhite;
    }
    if (s.size() <= 7) return kWhite;
    if (s[0] == '#') s.erase(0, 1);
    if (s.size() != 8) return kWhite;
    std::array<float, 4> components{};
    for (size_t i = 0; i < 4; ++i) {
        const std::optional<unsigned> value = readPair(s.substr(2 * i, 2));
        if (!value) return kWhite;
        components[i] = static_cast<float>(*value) / 255.0f;
    }
    return {components[0], components[1], components[2], components[3]};
}

}  // namespace norvaso::view
