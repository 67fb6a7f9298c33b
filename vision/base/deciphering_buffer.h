#pragma once

#include <cstdint>
#include <istream>
#include <streambuf>
#include <vector>

#include "vision/base/aes_cbc_cipher.h"

namespace ostrel {

// A read-only stream buffer that deciphers AES-256-CBC ciphertext from an input as it is read,
// a piece at a time, so that a stream is never held whole in memory.
//
// The plaintext length must be known beforehand (see DecipheringBuffer::checkPadding). Seeking
// supports what readers do to learn a stream's length: telling the position, moving to the end
// and back to where reading stands.
class DecipheringBuffer : public std::streambuf {
public:
    // Deciphers the `cipherLength` bytes that follow the input's read position.
    DecipheringBuffer(std::istream& in, std::uint64_t cipherLength, std::uint64_t plainLength,
                      const StreamEncryptionSettings& settings);

    // Whether reading the input or a cipher step failed.
    bool failed() const { return failed_; }

    // The plaintext length of the `cipherLength` bytes after the input's read position, or false
    // when their length or padding is unsound (as for a wrong key or damaged data). Only the last
    // two blocks are deciphered; the read position is restored.
    static bool checkPadding(std::istream& in, std::uint64_t cipherLength, const StreamEncryptionSettings& settings,
                             std::uint64_t& plainLength);

protected:
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    std::uint64_t position() const;

    std::istream& in_;
    AesCbcCipher cipher_;
    std::uint64_t cipherLeft_;
    std::uint64_t plainLength_;
    std::uint64_t delivered_ = 0;  // plaintext bytes before the current piece
    std::vector<unsigned char> cipherPiece_;
    std::vector<unsigned char> plainPiece_;
    bool finished_ = false;
    bool atEnd_ = false;  // moved to the end by a seek; reading waits for the move back
    bool failed_ = false;
};

}  // namespace ostrel
