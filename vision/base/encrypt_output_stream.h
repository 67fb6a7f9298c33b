#pragma once

#include <cstdint>
#include <ostream>

#include "vision/base/serializer_stream.h"
#include "vision/base/stream_encryption_settings.h"
#include "vision/base/variant.h"

namespace ostrel {

// First four bytes of an encrypted vision stream (46 3D 7E CD).
inline constexpr std::uint32_t MAGIC_NR = 0xCD7E3D46u;

// Writes one Variant tree as an encrypted stream: MAGIC_NR, the two header words (little-endian
// uint32 each), then the binary stream of the tree enciphered with AES-256-CBC and PKCS#7
// padding under the given key and IV. The tree is enciphered as the binary writer produces it,
// so no copy of it is held in memory.
class EncryptOutputStream : public SerializerStream {
public:
    EncryptOutputStream(std::ostream& out, std::uint32_t firstHeaderWord, std::uint32_t secondHeaderWord,
                        const StreamEncryptionSettings& settings = StreamEncryptionSettings::builtIn());
    ~EncryptOutputStream() override;

    // Afterwards `tree` is a null Variant. When the cipher cannot be set up or the tree has no
    // binary form, nothing is written and the output stream's fail state is set; a cipher step
    // that fails later (which AES-CBC does not do once set up) also sets it.
    void writeObject(Variant& tree) override;

private:
    std::ostream& out_;
    std::uint32_t firstHeaderWord;
    std::uint32_t secondHeaderWord;
    StreamEncryptionSettings settings_;
};

}  // namespace ostrel
