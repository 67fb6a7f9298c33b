#include "sdk/foundation/url_validation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sdk/foundation/url_validation_reference.h"

namespace norvaso::common_code {
namespace {

TEST(ValidateUrl, AcceptsPublicWebAddresses) {
    const char* accepted[] = {
        "http://example.com",
        "https://example.com/",
        "ftp://files.example.org/pub/file.txt",
        "http://www.example.co.uk:8080/path?query=1#fragment",
        "https://sub-domain.example-host.com:443",
        "http://user@example.com",
        "http://user:password@example.com:8080/x",
        "http://user:p@ss@example.com",  // the last "@" before the host ends the user part
        "http://example.com.",           // a final dot
        "http://example.com?q",
        "http://example.com#top",
        "http://1.2.3.4",
        "http://223.255.255.254:99/x",
        "http://8.8.8.8/dns",
        "http://172.15.0.1",  // just outside 172.16/12
        "http://172.32.0.1",
        "http://11.0.0.1",
        "http://1.2.3.4a.com",  // not an address, but a host name
        "http://a1.b2.cc",
        "http://xn--bcher-kva.example",  // punycode: hyphens inside a label
        "http://exa--mple.com",
        "http://b\xc3\xbc\x63her.example",    // UTF-8 without bytes 0x80..0xA0 ("ü" is C3 BC)
        "http://example.\xc3\xa9\xc3\xa9",    // a top-level label of non-ASCII letters
    };
    for (const char* url : accepted) EXPECT_TRUE(validateUrl(url)) << url;
}

TEST(ValidateUrl, RejectsPrivateAddressesAndMalformedText) {
    const char* rejected[] = {
        "",
        "example.com",                 // no scheme
        "//example.com",
        "mailto://example.com",
        "HTTP://example.com",          // upper case scheme
        "http://Example.com",          // upper case host
        "http://localhost",            // a single label
        "http://example",
        "http://example.c",            // top-level label too short
        "http://example.c0m",          // digits in the top-level label
        "http://exa mple.com",
        "http://example.com/a b",
        "http://example.com:8",        // port of one digit
        "http://example.com:123456",
        "http://example.com:",
        "http://-example.com",
        "http://example-.com",
        "http://example..com",
        "http://xn--bcher-kva.xn--p1ai",  // digits and hyphens in the top-level label
        "http://example.com..",
        "http://10.0.0.1",
        "http://10.255.255.255/x",
        "http://127.0.0.1:8080",
        "http://169.254.1.1",
        "http://192.168.0.1",
        "http://172.16.0.1",
        "http://172.31.255.1",
        "http://0.1.2.3",              // first number 0
        "http://224.0.0.1",            // above 223
        "http://1.2.3.0",              // last number 0
        "http://1.2.3.255",            // last number 255
        "http://1.256.3.4",
        "http://1.2.3",
        "http://1.2.3.4.5",
        "http://01.2.3.4",
        "http://user@",
        "http:// @example.com",
        "http://@example.com",
        "http://example.com\n",
        // U+00A0 is C2 A0 in UTF-8: its byte A0 is outside 0xA1..0xFF.
        "http://a\xc2\xa0.example",
        "http://caf\xc3\x80.example",  // "À" is C3 80
    };
    for (const char* url : rejected) EXPECT_FALSE(validateUrl(url)) << url;
}

// Texts of any length are decided without deep recursion or backtracking blow-up (the
// classic expression needs exponential time on the second one).
TEST(ValidateUrl, DecidesLongTextsWithoutRecursion) {
    const std::string labels(1 << 20, 'a');
    EXPECT_FALSE(validateUrl("http://" + labels + "!"));
    EXPECT_TRUE(validateUrl("http://" + labels + ".com/" + labels));
    EXPECT_FALSE(validateUrl("http://" + std::string(1 << 16, '@') + "example.com x"));
    std::string manyUsers = "http://";
    for (int i = 0; i < 50000; ++i) manyUsers += "a@b.cc/";
    EXPECT_TRUE(validateUrl(manyUsers));
    EXPECT_FALSE(validateUrl(manyUsers + " "));
}

TEST(ValidateUrl, AgreesWithTheRegularExpressionOnShortTexts) {
    const std::vector<std::string> pieces = {
        "a", "b1", "z", "-", ".", "..", "@", ":", "/", "?", "#", " ", "\t", "co", "com", "q9",
        "0", "1", "10", "12", "16", "25", "31", "127", "169", "172", "192", "168", "254", "255",
        "256", "223", "224", "01", "\xa1", "\xff", "\xa0", "\x80", "A", "80", "443", "65535",
        "123456", "x:y@", "%",
    };
    const std::vector<std::string> schemes = {"http://", "https://", "ftp://", "htp://", ""};
    std::mt19937 random(1738);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text = schemes[random() % schemes.size()];
        const int count = 1 + random() % 9;
        for (int k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
        const bool expected = testing::matchesReferenceExpression(text);
        accepted += expected;
        ASSERT_EQ(validateUrl(text), expected) << text;
    }
    // Addresses, too, with every kind of octet.
    const std::vector<std::string> octets = {"0", "1", "9", "10", "16", "31", "99", "100", "127",
                                             "168", "169", "172", "192", "199", "200", "223",
                                             "224", "249", "250", "254", "255", "256", "00",
                                             "01", "010", "1000"};
    for (int i = 0; i < 20000; ++i) {
        std::string text = "http://";
        const int count = 3 + random() % 3;
        for (int k = 0; k < count; ++k) {
            if (k > 0) text += ".";
            text += octets[random() % octets.size()];
        }
        if (random() % 4 == 0) text += pieces[random() % pieces.size()];
        const bool expected = testing::matchesReferenceExpression(text);
        accepted += expected;
        ASSERT_EQ(validateUrl(text), expected) << text;
    }
    EXPECT_GT(accepted, 500);  // the generator reaches both answers
}

}  // namespace
}  // namespace norvaso::common_code
