#include "vision/base/encrypt_output_stream.h"

#include <openssl/evp.h>

#include <sstream>

#include "vision/base/aes_cbc_cipher.h"
#include "vision/base/binary_output_stream.h"

namespace ostrel {

namespace {

void appendU32(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}  // namespace

EncryptOutputStream::EncryptOutputStream(std::ostream& out, std::uint32_t firstHeaderWord,
                                         std::uint32_t secondHeaderWord,
                                         const StreamEncryptionSettings& settings)
    : out_(out), firstHeaderWord(firstHeaderWord), secondHeaderWord(secondHeaderWord), settings_(settings) {}

EncryptOutputStream::~EncryptOutputStream() = default;

bool EncryptOutputStream::aes_encrypt(std::string_view plain, std::vector<unsigned char>& out) const {
    AesCbcCipher cipher(AesCbcCipher::Encrypt, settings_);
    return cipher.update(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out) &&
           cipher.finish(out);
}

void EncryptOutputStream::writeObject(Variant& tree) {
    std::ostringstream plain;
    {
        BinaryOutputStream binary(plain);
        binary << tree;
    }
    tree = Variant();
    EVP_add_cipher(EVP_aes_256_cbc());

    std::vector<unsigned char> file;
    file.reserve(12 + plain.view().size() + 16);
    appendU32(file, MAGIC_NR);
    appendU32(file, firstHeaderWord);
    appendU32(file, secondHeaderWord);
    // A tree that has no binary form, or a failed cipher step, must not leave a file that reads
    // back as something else.
    if (plain.fail() || !aes_encrypt(plain.view(), file)) {
        out_.setstate(std::ios::failbit);
        return;
    }
    out_.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

}  // namespace ostrel
