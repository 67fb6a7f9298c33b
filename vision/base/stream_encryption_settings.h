#pragma once

#include <array>

namespace ostrel {

// The AES-256 key and CBC initialisation vector of the encrypted vision streams. The writer and
// the reader of a file must use the same settings; the stored layout has no room for a
// per-file IV and carries no authentication tag. Callers take them from their configuration;
// builtIn() holds the values files were written with so far. Never log or show them.
struct StreamEncryptionSettings {
    std::array<unsigned char, 32> key{};
    std::array<unsigned char, 16> iv{};

    static const StreamEncryptionSettings& builtIn();
};

}  // namespace ostrel
