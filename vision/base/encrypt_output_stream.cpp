#include "vision/base/encrypt_output_stream.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <streambuf>
#include <vector>

#include "vision/base/aes_cbc_cipher.h"
#include "vision/base/binary_output_stream.h"

namespace ostrel {

namespace {

// Enciphers the bytes written to it and passes the ciphertext on to the output in pieces. The
// file's header goes out with the first piece, so that a tree the binary writer refuses (it
// refuses before producing a byte) leaves no output at all.
class CipherSink : public std::streambuf {
public:
    CipherSink(std::ostream& out, AesCbcCipher& cipher, const std::array<char, 12>& header)
        : out_(out), cipher_(cipher), header_(header), piece_(kSlice + AesCbcCipher::kBlock) {}

    bool finish() {
        std::size_t produced = 0;
        if (!cipher_.finish(piece_.data(), produced)) return false;
        emit(produced);
        return true;
    }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::streamsize done = 0;
        while (done < n) {
            const std::size_t slice = std::min<std::size_t>(static_cast<std::size_t>(n - done), kSlice);
            std::size_t produced = 0;
            if (!cipher_.update(reinterpret_cast<const unsigned char*>(s + done), slice, piece_.data(), produced))
                break;
            emit(produced);
            done += static_cast<std::streamsize>(slice);
        }
        return done;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }

private:
    static constexpr std::size_t kSlice = 256 * 1024;

    void emit(std::size_t n) {
        if (!headerSent_) {
            out_.write(header_.data(), static_cast<std::streamsize>(header_.size()));
            headerSent_ = true;
        }
        out_.write(reinterpret_cast<const char*>(piece_.data()), static_cast<std::streamsize>(n));
    }

    std::ostream& out_;
    AesCbcCipher& cipher_;
    const std::array<char, 12>& header_;
    std::vector<unsigned char> piece_;
    bool headerSent_ = false;
};

void putU32(std::array<char, 12>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

EncryptOutputStream::EncryptOutputStream(std::ostream& out, std::uint32_t firstHeaderWord,
                                         std::uint32_t secondHeaderWord,
                                         const StreamEncryptionSettings& settings)
    : out_(out), firstHeaderWord(firstHeaderWord), secondHeaderWord(secondHeaderWord), settings_(settings) {}

EncryptOutputStream::~EncryptOutputStream() = default;

void EncryptOutputStream::writeObject(Variant& tree) {
    EVP_add_cipher(EVP_aes_256_cbc());
    AesCbcCipher cipher(AesCbcCipher::Encrypt, settings_);
    if (!cipher.ok()) {
        tree = Variant();
        out_.setstate(std::ios::failbit);
        return;
    }
    std::array<char, 12> header;
    putU32(header, 0, MAGIC_NR);
    putU32(header, 4, firstHeaderWord);
    putU32(header, 8, secondHeaderWord);

    CipherSink sink(out_, cipher, header);
    std::ostream plain(&sink);
    {
        BinaryOutputStream binary(plain);
        binary << tree;
    }
    tree = Variant();
    if (plain.fail() || !sink.finish()) out_.setstate(std::ios::failbit);
}

}  // namespace ostrel
