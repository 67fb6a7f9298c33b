#include "sdk/foundation/base64.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace norvaso::common_code {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kSkip = 0x40;  // whitespace between characters
constexpr std::uint8_t kStop = 0x80;  // padding and every other foreign byte

// Byte value to alphabet index, or one of the two markers. Built at compile time, so there is
// nothing to initialise at run time and nothing to race on.
constexpr std::array<std::uint8_t, 256> makeTable() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = kStop;
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    for (unsigned char c : {'\r', '\n', ' ', '\t'}) table[c] = kSkip;
    return table;
}
constexpr std::array<std::uint8_t, 256> kTable = makeTable();

}  // namespace

void Base64::decode(std::vector<unsigned char>& data) {
    const std::size_t size = data.size();
    unsigned char* bytes = data.data();
    std::size_t in = 0;
    std::size_t out = 0;  // never passes `in`: three bytes are written per four read

    unsigned position = 0;  // of the next character within its group of four
    std::uint32_t carry = 0;
    while (in < size) {
        // Fast path over whole groups of four alphabet characters.
        if (position == 0) {
            while (in + 4 <= size) {
                const std::uint8_t a = kTable[bytes[in]], b = kTable[bytes[in + 1]],
                                   c = kTable[bytes[in + 2]], d = kTable[bytes[in + 3]];
                if (((a | b | c | d) & (kSkip | kStop)) != 0) break;
                const std::uint32_t group = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) |
                                            (std::uint32_t{c} << 6) | d;
                bytes[out] = static_cast<unsigned char>(group >> 16);
                bytes[out + 1] = static_cast<unsigned char>(group >> 8);
                bytes[out + 2] = static_cast<unsigned char>(group);
                in += 4;
                out += 3;
            }
            if (in == size) break;
        }

        // One character: whitespace, a group broken by it, a short last group, the end.
        const std::uint8_t value = kTable[bytes[in++]];
        if (value & kStop) break;
        if (value & kSkip) continue;
        switch (position) {
            case 0:
                carry = value;
                break;
            case 1:
                bytes[out++] = static_cast<unsigned char>((carry << 2) | (value >> 4));
                carry = value & 0x0f;
                break;
            case 2:
                bytes[out++] = static_cast<unsigned char>((carry << 4) | (value >> 2));
                carry = value & 0x03;
                break;
            default:
                bytes[out++] = static_cast<unsigned char>((carry << 6) | value);
                break;
        }
        position = (position + 1) & 3;
    }
    data.resize(out);
}

}  // namespace norvaso::common_code
