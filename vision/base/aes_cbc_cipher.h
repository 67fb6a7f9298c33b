#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "vision/base/stream_encryption_settings.h"

namespace ostrel {

// One AES-256-CBC pass with PKCS#7 padding over data given in pieces (OpenSSL's EVP interface).
// Any failing step makes the pass fail for good.
class AesCbcCipher {
public:
    enum Direction { Encrypt, Decrypt };
    // Longest piece one update takes; its output needs n + kBlock bytes of room.
    static constexpr std::size_t kMaxPiece = std::size_t{1} << 30;
    static constexpr std::size_t kBlock = 16;

    AesCbcCipher(Direction direction, const StreamEncryptionSettings& settings);
    ~AesCbcCipher();
    AesCbcCipher(const AesCbcCipher&) = delete;
    AesCbcCipher& operator=(const AesCbcCipher&) = delete;

    // Processes n <= kMaxPiece bytes into `out` (room for n + kBlock bytes; it may be `data`
    // itself) and returns how many bytes it wrote there. False once anything failed.
    bool update(const unsigned char* data, std::size_t n, unsigned char* out, std::size_t& produced);
    // The same for any length, appending to a vector.
    bool update(const unsigned char* data, std::size_t n, std::vector<unsigned char>& out);
    // The last block (checked and stripped of its padding when deciphering) into `out` (room for
    // kBlock bytes). False when this or an earlier step failed.
    bool finish(unsigned char* out, std::size_t& produced);
    bool finish(std::vector<unsigned char>& out);

    bool ok() const { return ok_; }

private:
    struct Context;
    std::unique_ptr<Context> context_;
    bool ok_ = false;
};

}  // namespace ostrel
