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

    AesCbcCipher(Direction direction, const StreamEncryptionSettings& settings);
    ~AesCbcCipher();
    AesCbcCipher(const AesCbcCipher&) = delete;
    AesCbcCipher& operator=(const AesCbcCipher&) = delete;

    // Appends the output of the next n input bytes to out. False once anything failed.
    bool update(const unsigned char* data, std::size_t n, std::vector<unsigned char>& out);
    // Appends the last block (checks and strips the padding when deciphering). False when this
    // or an earlier step failed.
    bool finish(std::vector<unsigned char>& out);

    bool ok() const { return ok_; }

private:
    struct Context;
    std::unique_ptr<Context> context_;
    bool ok_ = false;
};

}  // namespace ostrel
