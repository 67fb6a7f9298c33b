#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "testsupport/temp_dir.h"
#include "vision/base/binary_stream_testing.h"
#include "vision/base/data_stream_testing.h"
#include "vision/base/deciphering_buffer.h"
#include "vision/base/decrypt_input_stream.h"
#include "vision/base/encrypt_output_stream.h"
#include "vision/base/test_records.h"

namespace ostrel {
namespace {

using norvaso::testing::TempDir;
using testing::Bytes;
using testing::commandOutput;
using testing::composite;
using testing::Describer;
using testing::hex;
using testing::readFile;
using testing::Scene;
using testing::SceneGenerator;
using testing::writeBinary;
using testing::writeFile;

std::string encrypt(Variant tree, std::uint32_t first = 0, std::uint32_t second = 0,
                    const StreamEncryptionSettings& settings = StreamEncryptionSettings::builtIn()) {
    std::ostringstream out;
    EncryptOutputStream stream(out, first, second, settings);
    stream << tree;
    return out.str();
}

StreamEncryptionSettings otherSettings() {
    StreamEncryptionSettings settings;
    for (int i = 0; i < 32; ++i) settings.key[i] = static_cast<unsigned char>(3 * i + 1);
    for (int i = 0; i < 16; ++i) settings.iv[i] = static_cast<unsigned char>(200 - i);
    return settings;
}

std::string opensslEncrypt(const std::string& plain, const StreamEncryptionSettings& settings, const TempDir& dir) {
    writeFile(dir / "plain.bin", plain);
    std::string key = hex(std::string(settings.key.begin(), settings.key.end()));
    std::string iv = hex(std::string(settings.iv.begin(), settings.iv.end()));
    std::erase(key, ' ');
    std::erase(iv, ' ');
    commandOutput("openssl enc -aes-256-cbc -K " + key + " -iv " + iv + " -in '" + (dir / "plain.bin").string() +
                      "' -out '" + (dir / "cipher.bin").string() + "'",
                  dir / "openssl.txt");
    return readFile(dir / "cipher.bin");
}

TEST(EncryptedStreamTest, LayoutIsHeaderThenWhatOpensslWrites) {
    TempDir dir;
    const std::string empty = encrypt(composite({}), 0x01020304u, 0xA0B0C0D0u);
    // Magic, the two header words, one cipher block for the 9-byte binary stream.
    ASSERT_EQ(empty.size(), 12u + 16u);
    EXPECT_EQ(empty.substr(0, 12), Bytes().u8(0x46).u8(0x3D).u8(0x7E).u8(0xCD).u32(0x01020304u).u32(0xA0B0C0D0u).str());

    for (const StreamEncryptionSettings& settings : {StreamEncryptionSettings::builtIn(), otherSettings()}) {
        EXPECT_EQ(encrypt(composite({}), 0, 0, settings).substr(12),
                  opensslEncrypt(writeBinary(composite({})), settings, dir));
        Scene scene = SceneGenerator(21).scene();
        std::ostringstream out;
        EncryptOutputStream(out, 7, 8, settings) << scene;
        EXPECT_EQ(hex(out.str().substr(12)), hex(opensslEncrypt(writeBinary(scene), settings, dir)));
    }
}

TEST(EncryptedStreamTest, ReadsWhatOpensslEnciphered) {
    TempDir dir;
    Scene scene = SceneGenerator(22).scene();
    const std::string file = Bytes().u32(MAGIC_NR).u32(5).u32(6).str() +
                             opensslEncrypt(writeBinary(scene), StreamEncryptionSettings::builtIn(), dir);
    std::istringstream in(file);
    DecryptInputStream stream(in);
    Scene read;
    stream >> read;
    ASSERT_TRUE(stream.good());
    EXPECT_EQ(stream.headerWord1(), 5u);
    EXPECT_EQ(stream.headerWord2(), 6u);
    EXPECT_TRUE(testing::sameDescription(Describer()(read), Describer()(scene)));
}

TEST(EncryptedStreamTest, RecordsRoundTrip) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        Scene scene = SceneGenerator(seed).scene();
        std::ostringstream out;
        EncryptOutputStream(out, seed, ~seed, otherSettings()) << scene;

        Scene read;
        std::istringstream in(out.str());
        DecryptInputStream stream(in, otherSettings());
        stream >> read;
        ASSERT_TRUE(stream.good());
        EXPECT_EQ(stream.headerWord1(), seed);
        EXPECT_EQ(stream.headerWord2(), ~seed);
        EXPECT_TRUE(testing::sameDescription(Describer()(read), Describer()(scene)));
    }

    Variant tree = composite({{"a", Variant(1)}});
    std::ostringstream out;
    EncryptOutputStream(out, 0, 0) << tree;
    EXPECT_EQ(tree.type(), Variant::Null);
    Variant empty = composite({});
    std::istringstream in(out.str());
    DecryptInputStream(in) >> empty;
    EXPECT_EQ(writeBinary(empty), writeBinary(composite({})));
}

// Reads of every length, from single bytes to more than a piece, deliver what openssl
// enciphered, at the positions they claim: short ones pass through the piece buffer, long ones
// are deciphered straight into the reader's memory.
TEST(EncryptedStreamTest, ReadsOfAnyLengthDeliverThePlaintext) {
    TempDir dir;
    std::mt19937 random(5);
    std::string plain(700001, '\0');
    for (char& c : plain) c = static_cast<char>(random());
    const std::string cipher = opensslEncrypt(plain, otherSettings(), dir);
    std::istringstream in(cipher);
    std::uint64_t plainLength = 0;
    ASSERT_TRUE(DecipheringBuffer::checkPadding(in, cipher.size(), otherSettings(), plainLength));
    ASSERT_EQ(plainLength, plain.size());
    DecipheringBuffer buffer(in, cipher.size(), plainLength, otherSettings());
    std::istream stream(&buffer);
    const std::size_t lengths[] = {1, 15, 16, 17, 31, 32, 33, 65536, 1, 300000, 47, 262144, 5};
    std::string read;
    for (std::size_t i = 0; read.size() < plain.size(); ++i) {
        const std::size_t length = lengths[i % std::size(lengths)];
        std::string part(length, '\0');
        stream.read(part.data(), static_cast<std::streamsize>(length));
        read.append(part, 0, static_cast<std::size_t>(stream.gcount()));
        if (!stream) break;
        ASSERT_EQ(static_cast<std::uint64_t>(stream.tellg()), read.size());
    }
    EXPECT_TRUE(read == plain) << "first difference at " << std::mismatch(read.begin(), read.end(), plain.begin()).first - read.begin();
    EXPECT_FALSE(buffer.failed());
    EXPECT_EQ(stream.get(), std::char_traits<char>::eof());

    // A record whose blob spans several pieces round trips through the streams.
    Variant blob;
    blob.setType(Variant::Blob);
    blob.asBlob().assign(plain.begin(), plain.end());
    Variant tree = composite({{"pixels", blob}, {"width", Variant(7)}});
    const std::string file = encrypt(tree);
    Variant target = composite({{"pixels", Variant()}, {"width", Variant(0)}});
    target.asComposite().at("pixels").setType(Variant::Blob);
    std::istringstream encrypted(file);
    DecryptInputStream(encrypted) >> target;
    EXPECT_EQ(writeBinary(target), writeBinary(composite({{"pixels", blob}, {"width", Variant(7)}})));
}

TEST(EncryptedStreamTest, UnreadableFilesLeaveTheRecord) {
    Scene scene = SceneGenerator(31).scene();
    std::ostringstream out;
    EncryptOutputStream(out, 1, 2) << scene;
    const std::string good = out.str();
    std::string badMagic = good;
    badMagic[3] = static_cast<char>(0xCE);
    std::string flipped = good;
    flipped[flipped.size() - 3] ^= 0x40;

    const struct {
        const char* name;
        std::string file;
        StreamEncryptionSettings settings;
        bool startsGood;
    } cases[] = {
        {"bad magic", badMagic, StreamEncryptionSettings::builtIn(), false},
        {"empty file", "", StreamEncryptionSettings::builtIn(), false},
        {"header only", good.substr(0, 12), StreamEncryptionSettings::builtIn(), true},
        {"short header", good.substr(0, 9), StreamEncryptionSettings::builtIn(), true},
        {"cut inside a block", good.substr(0, good.size() - 5), StreamEncryptionSettings::builtIn(), true},
        {"last block damaged", flipped, StreamEncryptionSettings::builtIn(), true},
        {"other key", good, otherSettings(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene read = SceneGenerator(32).scene();
        const std::string before = Describer()(read);
        std::istringstream in(c.file);
        DecryptInputStream stream(in, c.settings);
        EXPECT_EQ(stream.good(), c.startsGood);
        stream >> read;
        EXPECT_EQ(Describer()(read), before);
        EXPECT_FALSE(stream.good());
    }
}

TEST(EncryptedStreamTest, TreesWithoutBinaryFormWriteNothing) {
    Variant tree = composite({{"", Variant(1)}});
    std::ostringstream out;
    EncryptOutputStream stream(out, 0, 0);
    stream << tree;
    EXPECT_TRUE(out.fail());
    EXPECT_TRUE(out.str().empty());
}

}  // namespace
}  // namespace ostrel
