// Hostile encrypted vision streams. Each input is read twice: as the file itself (magic, header
// words, ciphertext that rarely deciphers) and as the plaintext of a file enciphered with the
// built-in key, so that the binary stream inside is reached as well.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "vision/base/aes_cbc_cipher.h"
#include "vision/base/decrypt_input_stream.h"
#include "vision/base/encrypt_output_stream.h"
#include "vision/base/test_records.h"

namespace {

void readAll(const std::string& file) {
    using namespace ostrel;
    {
        std::istringstream in(file);
        DecryptInputStream stream(in);
        ostrel::testing::Scene scene;
        stream >> scene;
        stream.good();
    }
    {
        std::istringstream in(file);
        DecryptInputStream stream(in);
        Variant tree{Variant::Members{}};
        stream(DeserializerStream::NoTemplate) >> tree;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ostrel;
    readAll(std::string(reinterpret_cast<const char*>(data), size));

    std::vector<unsigned char> file = {0x46, 0x3D, 0x7E, 0xCD, 1, 0, 0, 0, 2, 0, 0, 0};
    AesCbcCipher cipher(AesCbcCipher::Encrypt, StreamEncryptionSettings::builtIn());
    if (cipher.update(data, size, file) && cipher.finish(file))
        readAll(std::string(file.begin(), file.end()));
    return 0;
}
