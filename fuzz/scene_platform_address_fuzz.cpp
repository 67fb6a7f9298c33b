// Any bytes as an address a world hands the platform, and as a text a log line shows. An
// accepted web address holds no control character, space or backslash and no credentials; a
// log text is valid UTF-8 on one line without control characters, and bounded where asked; a
// logged address never shows what stood before the "@" of its authority.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scene/core/platform_address.h"
#include "scene/core/script_text.h"

namespace {

namespace script_text = norvaso::sdk_core::script_text;
using norvaso::sdk_core::AddressRefusal;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "scene_platform_address: %s\n", what);
        std::abort();
    }
}

bool validUtf8(const std::string& text) { return script_text::repairUtf8(text) == text; }

void checkLogText(const std::string& text, size_t bound) {
    check(validUtf8(text), "log text is not valid UTF-8");
    check(text.size() <= bound + 3, "log text passes its bound");
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        check(byte >= 0x20 && byte != 0x7F, "log text holds a control character");
    }
    for (const char* separator : {"\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"}) {
        check(text.find(separator) == std::string::npos, "log text holds a line separator");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    // The same bytes as they are and behind each web scheme.
    for (const std::string& address : {raw, "https://" + raw, "http://" + raw}) {
        const AddressRefusal refusal = norvaso::sdk_core::checkWebAddress(address);
        if (refusal == AddressRefusal::None) {
            for (const char c : address) {
                const auto byte = static_cast<unsigned char>(c);
                check(byte >= 0x20 && byte != 0x7F && byte != ' ' && byte != '\\',
                      "an accepted address holds a forbidden character");
            }
            const size_t start = address.find("://");
            check(start != std::string::npos, "an accepted address has no authority");
            const std::string rest = address.substr(start + 3);
            check(rest.substr(0, rest.find_first_of("/?#")).find('@') == std::string::npos,
                  "an accepted address holds credentials");
        }
        const std::string logged = norvaso::sdk_core::loggableAddress(address);
        checkLogText(logged, 512);
        const size_t start = address.find("://");
        if (start != std::string::npos) {
            const std::string rest = address.substr(start + 3);
            const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
            const size_t at = authority.rfind('@');
            const std::string expected = script_text::logText(address.substr(0, start + 3)) + "***";
            if (at != std::string::npos && expected.size() <= 256) {
                // The credentials are replaced: the log starts with the scheme and "***".
                check(logged.compare(0, expected.size(), expected) == 0,
                      "a logged address shows its credentials");
            }
        }
    }
    checkLogText(script_text::logText(raw), raw.size() * 6);
    checkLogText(script_text::logText(raw, 64), 64);
    return 0;
}
