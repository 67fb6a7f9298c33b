#include "vision/base/decrypt_input_stream.h"

#include <algorithm>
#include <cstring>

#include "vision/base/aes_cbc_cipher.h"
#include "vision/base/binary_input_stream.h"
#include "vision/base/encrypt_output_stream.h"
#include "vision/base/memory_input_buffer.h"

namespace ostrel {

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;

bool readU32(std::istream& in, std::uint32_t& value) {
    unsigned char bytes[4];
    if (!in.read(reinterpret_cast<char*>(bytes), 4)) return false;
    value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
            std::uint32_t{bytes[3]} << 24;
    return true;
}

}  // namespace

DecryptInputStream::DecryptInputStream(std::istream& in, const StreamEncryptionSettings& settings)
    : in_(in), settings_(settings) {}

DecryptInputStream::~DecryptInputStream() = default;

bool DecryptInputStream::good() {
    if (failed_ || in_.fail()) return false;
    in_.seekg(0);
    std::uint32_t magic = 0;
    return readU32(in_, magic) && magic == MAGIC_NR;
}

bool DecryptInputStream::aes_decrypt(const std::vector<unsigned char>& cipher,
                                     std::vector<unsigned char>& out) const {
    AesCbcCipher decipher(AesCbcCipher::Decrypt, settings_);
    return decipher.update(cipher.data(), cipher.size(), out) && decipher.finish(out);
}

bool DecryptInputStream::decipherRest(std::vector<unsigned char>& plain) {
    const std::istream::pos_type start = in_.tellg();
    if (start == std::istream::pos_type(-1)) return false;
    in_.seekg(0, std::ios::end);
    const std::istream::pos_type end = in_.tellg();
    in_.seekg(start);
    if (in_.fail() || end == std::istream::pos_type(-1) || end < start) return false;
    std::uint64_t left = static_cast<std::uint64_t>(end - start);

    // The ciphertext is taken in pieces, so only the plaintext is ever held whole.
    AesCbcCipher decipher(AesCbcCipher::Decrypt, settings_);
    plain.reserve(static_cast<std::size_t>(left));
    std::vector<unsigned char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk)));
    while (left > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        if (!in_.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(n))) return false;
        if (!decipher.update(chunk.data(), n, plain)) return false;
        left -= n;
    }
    return decipher.finish(plain);
}

void DecryptInputStream::readObject(Variant& target) {
    if (!good()) return;
    std::vector<unsigned char> plain;
    if (!readU32(in_, firstHeaderWord) || !readU32(in_, secondHeaderWord) || !decipherRest(plain)) {
        failed_ = true;
        return;
    }
    MemoryInputStream plainStream(plain.data(), plain.size());
    BinaryInputStream binary(plainStream);
    binary(mode) >> target;
    if (!binary.good()) failed_ = true;
}

}  // namespace ostrel
