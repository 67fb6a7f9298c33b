// Octet-stream parts of server answers: any bytes decode within their own length, and the
// Base64 of the input, broken by whitespace, decodes back to the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sdk/foundation/base64.h"

namespace {

std::vector<unsigned char> encodeWithBreaks(const uint8_t* data, size_t size) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const char breaks[] = {'\r', '\n', ' ', '\t'};
    std::vector<unsigned char> text;
    size_t characters = 0;
    const auto put = [&](char c) {
        text.push_back(static_cast<unsigned char>(c));
        // Whitespace after some characters, chosen by the data itself.
        if (size > 0 && data[characters % size] % 7 == 0) text.push_back(breaks[data[characters % size] % 4]);
        ++characters;
    };
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t group = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) put(alphabet[(group >> shift) & 63]);
    }
    if (size - i == 1) {
        put(alphabet[data[i] >> 2]);
        put(alphabet[(data[i] & 3) << 4]);
        if (data[0] & 1) text.insert(text.end(), {'=', '='});
    } else if (size - i == 2) {
        const uint32_t group = (uint32_t{data[i]} << 8) | data[i + 1];
        put(alphabet[group >> 10]);
        put(alphabet[(group >> 4) & 63]);
        put(alphabet[(group << 2) & 63]);
        if (data[0] & 1) text.push_back('=');
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> raw(data, data + size);
    norvaso::common_code::Base64::decode(raw);
    if (raw.size() > size * 3 / 4) std::abort();

    std::vector<unsigned char> text = encodeWithBreaks(data, size);
    norvaso::common_code::Base64::decode(text);
    if (text != std::vector<unsigned char>(data, data + size)) std::abort();
    return 0;
}
