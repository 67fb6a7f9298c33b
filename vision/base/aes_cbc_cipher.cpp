#include "vision/base/aes_cbc_cipher.h"

#include <openssl/evp.h>

#include <algorithm>

namespace ostrel {

struct AesCbcCipher::Context {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Direction direction;

    explicit Context(Direction d) : direction(d) {}
    ~Context() { EVP_CIPHER_CTX_free(ctx); }
};

AesCbcCipher::AesCbcCipher(Direction direction, const StreamEncryptionSettings& settings)
    : context_(std::make_unique<Context>(direction)) {
    if (context_->ctx == nullptr) return;
    const int init = direction == Encrypt
                         ? EVP_EncryptInit_ex(context_->ctx, EVP_aes_256_cbc(), nullptr,
                                              settings.key.data(), settings.iv.data())
                         : EVP_DecryptInit_ex(context_->ctx, EVP_aes_256_cbc(), nullptr,
                                              settings.key.data(), settings.iv.data());
    ok_ = init == 1;
}

AesCbcCipher::~AesCbcCipher() = default;

bool AesCbcCipher::update(const unsigned char* data, std::size_t n, unsigned char* out, std::size_t& produced) {
    produced = 0;
    if (!ok_ || n > kMaxPiece) return ok_ = false;
    if (n == 0) return true;
    int written = 0;
    const int result =
        context_->direction == Encrypt
            ? EVP_EncryptUpdate(context_->ctx, out, &written, data, static_cast<int>(n))
            : EVP_DecryptUpdate(context_->ctx, out, &written, data, static_cast<int>(n));
    ok_ = result == 1 && written >= 0;
    if (ok_) produced = static_cast<std::size_t>(written);
    return ok_;
}

bool AesCbcCipher::update(const unsigned char* data, std::size_t n, std::vector<unsigned char>& out) {
    while (ok_ && n > 0) {
        const std::size_t piece = std::min(n, kMaxPiece);
        const std::size_t at = out.size();
        out.resize(at + piece + kBlock);
        std::size_t produced = 0;
        update(data, piece, out.data() + at, produced);
        out.resize(at + produced);
        data += piece;
        n -= piece;
    }
    return ok_;
}

bool AesCbcCipher::finish(unsigned char* out, std::size_t& produced) {
    produced = 0;
    if (!ok_) return false;
    int written = 0;
    const int result = context_->direction == Encrypt ? EVP_EncryptFinal_ex(context_->ctx, out, &written)
                                                      : EVP_DecryptFinal_ex(context_->ctx, out, &written);
    ok_ = result == 1 && written >= 0;
    if (ok_) produced = static_cast<std::size_t>(written);
    return ok_;
}

bool AesCbcCipher::finish(std::vector<unsigned char>& out) {
    const std::size_t at = out.size();
    out.resize(at + kBlock);
    std::size_t produced = 0;
    finish(out.data() + at, produced);
    out.resize(at + produced);
    return ok_;
}

}  // namespace ostrel
