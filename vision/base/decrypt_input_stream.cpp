#include "vision/base/decrypt_input_stream.h"

#include "vision/base/binary_input_stream.h"
#include "vision/base/deciphering_buffer.h"
#include "vision/base/encrypt_output_stream.h"

namespace ostrel {

namespace {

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

void DecryptInputStream::readObject(Variant& target) {
    if (!good()) return;
    if (!readU32(in_, firstHeaderWord) || !readU32(in_, secondHeaderWord)) {
        failed_ = true;
        return;
    }
    const std::istream::pos_type start = in_.tellg();
    in_.seekg(0, std::ios::end);
    const std::istream::pos_type end = in_.tellg();
    in_.seekg(start);
    std::uint64_t plainLength = 0;
    // A wrong key or damaged data shows in the padding of the last block, which is checked
    // before anything is read into the target.
    if (!in_ || start == std::istream::pos_type(-1) || end == std::istream::pos_type(-1) || end < start ||
        !DecipheringBuffer::checkPadding(in_, static_cast<std::uint64_t>(end - start), settings_, plainLength)) {
        failed_ = true;
        return;
    }
    DecipheringBuffer plain(in_, static_cast<std::uint64_t>(end - start), plainLength, settings_);
    std::istream plainStream(&plain);
    BinaryInputStream binary(plainStream);
    binary(mode) >> target;
    if (!binary.good() || plain.failed()) failed_ = true;
}

}  // namespace ostrel
