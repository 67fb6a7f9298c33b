#pragma once

#include <cstdint>
#include <istream>

#include "vision/base/serializer_stream.h"
#include "vision/base/stream_encryption_settings.h"
#include "vision/base/variant.h"

namespace ostrel {

// Reads an encrypted stream (see EncryptOutputStream) into a template tree. The input must be
// seekable: the magic number is checked at offset 0, and the ciphertext runs to the end.
class DecryptInputStream : public DeserializerStream {
public:
    explicit DecryptInputStream(std::istream& in,
                                const StreamEncryptionSettings& settings = StreamEncryptionSettings::builtIn());
    ~DecryptInputStream() override;

    // False when the input is in an error state, does not start with MAGIC_NR, or an earlier
    // read failed. Otherwise the read position is left after the magic number.
    bool good() override;
    // Does nothing unless good(). A ciphertext that does not decipher (wrong key, damaged data,
    // bad padding) leaves the target as it was and makes good() false from then on; so does a
    // deciphered binary stream that is malformed (the target then holds what was read of it).
    void readObject(Variant& target) override;

    std::uint32_t headerWord1() const { return firstHeaderWord; }
    std::uint32_t headerWord2() const { return secondHeaderWord; }

private:
    std::istream& in_;
    std::uint32_t firstHeaderWord = 0;
    std::uint32_t secondHeaderWord = 0;
    StreamEncryptionSettings settings_;
    bool failed_ = false;
};

}  // namespace ostrel
