#include "vision/base/aes_cbc_cipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>

namespace ostrel {

struct AesCbcCipher::Context {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Direction direction;

    explicit Context(Direction d) : direction(d) {}
    ~Context() { EVP_CIPHER_CTX_free(ctx); }
};

namespace {
constexpr int kBlock = 16;
// EVP takes int lengths; longer inputs go in pieces of this size (a whole number of blocks).
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;
}  // namespace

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

bool AesCbcCipher::update(const unsigned char* data, std::size_t n, std::vector<unsigned char>& out) {
    while (ok_ && n > 0) {
        const std::size_t piece = std::min(n, kMaxPiece);
        const std::size_t at = out.size();
        out.resize(at + piece + kBlock);
        int produced = 0;
        const int result =
            context_->direction == Encrypt
                ? EVP_EncryptUpdate(context_->ctx, out.data() + at, &produced, data, static_cast<int>(piece))
                : EVP_DecryptUpdate(context_->ctx, out.data() + at, &produced, data, static_cast<int>(piece));
        ok_ = result == 1 && produced >= 0;
        out.resize(at + (ok_ ? static_cast<std::size_t>(produced) : 0));
        data += piece;
        n -= piece;
    }
    return ok_;
}

bool AesCbcCipher::finish(std::vector<unsigned char>& out) {
    if (!ok_) return false;
    const std::size_t at = out.size();
    out.resize(at + kBlock);
    int produced = 0;
    const int result = context_->direction == Encrypt
                           ? EVP_EncryptFinal_ex(context_->ctx, out.data() + at, &produced)
                           : EVP_DecryptFinal_ex(context_->ctx, out.data() + at, &produced);
    ok_ = result == 1 && produced >= 0;
    out.resize(at + (ok_ ? static_cast<std::size_t>(produced) : 0));
    return ok_;
}

}  // namespace ostrel
