#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>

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
    // Long reads are deciphered straight into `out`, without passing through the piece buffer.
    std::streamsize xsgetn(char* out, std::streamsize n) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    std::uint64_t position() const;
    // Counts the current piece as delivered and empties the get area.
    void releasePiece();
    // Deciphers up to `cipherBytes` (whole blocks) of the input, or the last block once the
    // input is used up, into the piece buffer and makes it the get area; false at the end of
    // the plaintext or on failure.
    bool refill(std::size_t cipherBytes);

    std::istream& in_;
    AesCbcCipher cipher_;
    std::uint64_t cipherLeft_;
    std::uint64_t plainLength_;
    std::uint64_t delivered_ = 0;  // plaintext bytes before the current piece
    // Pieces are left uninitialised and small enough for the allocator to hand the same memory
    // to the next reader, so that a read does not begin by touching fresh pages.
    std::size_t pieceBytes_;
    std::unique_ptr<unsigned char[]> cipherPiece_;
    std::unique_ptr<unsigned char[]> plainPiece_;  // pieceBytes_ + one block
    bool finished_ = false;
    bool atEnd_ = false;  // moved to the end by a seek; reading waits for the move back
    bool failed_ = false;
};

}  // namespace ostrel
