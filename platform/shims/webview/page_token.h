#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace norvaso::webview {

// A fresh secret for one page load: 128 bits from the system's random source as 32 hex digits.
// Pages get it in an injected script and present it with every message to the native side, so a
// frame or page that was not given it cannot call in.
inline std::string newPageToken() {
    std::random_device device;
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t word = device();
        for (int k = 0; k < 8; ++k) {
            token += digits[word & 0xf];
            word >>= 4;
        }
    }
    return token;
}

}  // namespace norvaso::webview
