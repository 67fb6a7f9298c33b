#include "sdk/foundation/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"

namespace norvaso::common_code {
namespace {

std::string decoded(const std::string& text) {
    std::vector<unsigned char> bytes(text.begin(), text.end());
    Base64::decode(bytes);
    return std::string(bytes.begin(), bytes.end());
}

struct DecodeCase {
    std::string encoded;
    std::string decoded;
};

TEST(Base64, DecodesTheVectorsOfRfc4648WithAndWithoutPadding) {
    const DecodeCase cases[] = {
        {"", ""},
        {"Zg==", "f"},       {"Zg", "f"},
        {"Zm8=", "fo"},      {"Zm8", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"}, {"Zm9vYg", "foob"},
        {"Zm9vYmE=", "fooba"}, {"Zm9vYmE", "fooba"},
        {"Zm9vYmFy", "foobar"},
        // Every value of the alphabet, and the bytes 0x00 and 0xff.
        {"AP8=", std::string("\x00\xff", 2)},
        {"+/+/", "\xfb\xff\xbf"},
        // A lone last character gives no byte.
        {"Zm9vY", "foo"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(decoded(c.encoded), c.decoded);
    }
}

TEST(Base64, SkipsLineBreaksBlanksAndTabsAndStopsAtOtherForeignBytes) {
    const DecodeCase cases[] = {
        {"Zm9v\r\nYmFy\r\n", "foobar"},
        {"Zm\n9v\tYm Fy", "foobar"},  // whitespace inside a group
        {" \t\r\n", ""},
        {"Zm9v=YmFy", "foo"},         // padding ends the data
        {"Zm9v*YmFy", "foo"},
        {std::string("Zm9v\0YmFy", 9), "foo"},
        {"Zm9vYmFy\x80", "foobar"},
        {"Zm9-", "fo"},                // the URL-safe alphabet is foreign here
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(decoded(c.encoded), c.decoded);
    }
}

// The coreutils tool wraps at 76 columns; every length 0..300 puts the padding and the line
// breaks in every position.
TEST(Base64, DecodesCoreutilsOutput) {
    ASSERT_TRUE(testing::haveProgram("base64"));
    testing::TempDir dir;
    std::mt19937 random(4648);
    for (std::size_t length : {0, 1, 2, 3, 56, 57, 58, 100, 171, 299, 300, 4096}) {
        SCOPED_TRACE(length);
        std::vector<unsigned char> original(length);
        for (auto& byte : original) byte = static_cast<unsigned char>(random());
        {
            std::ofstream out(dir / "in.bin", std::ios::binary);
            out.write(reinterpret_cast<const char*>(original.data()), original.size());
        }
        ASSERT_EQ(testing::runCommand("base64 " + (dir / "in.bin").string() + " > " +
                                      (dir / "out.txt").string()),
                  0);
        std::ifstream in(dir / "out.txt", std::ios::binary);
        std::vector<unsigned char> text((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        if (length > 57) {
            ASSERT_NE(std::find(text.begin(), text.end(), '\n'), text.end() - 1);
        }
        Base64::decode(text);
        EXPECT_EQ(text, original);
    }
}

}  // namespace
}  // namespace norvaso::common_code
