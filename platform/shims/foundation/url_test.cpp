#include "platform/shims/foundation/url.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace norvaso::foundation {
namespace {

// Runs Python's URL library once over all texts; `program` writes one result per argument,
// each ended by a zero byte.
std::vector<std::string> python(const std::string& program, const std::vector<std::string>& texts) {
    std::string command = "python3 -c '" + program + "'";
    for (const std::string& text : texts) command += " '" + text + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 256> buffer{};
    std::size_t read = 0;
    while (pipe && (read = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
        out.append(buffer.data(), read);
    }
    std::vector<std::string> results;
    std::size_t start = 0;
    for (std::size_t zero; (zero = out.find('\0', start)) != std::string::npos; start = zero + 1) {
        results.push_back(out.substr(start, zero - start));
    }
    return results;
}

// Scheme, host, decoded path and query, one per line.
std::vector<std::string> pythonReads(const std::vector<std::string>& texts) {
    return python(
        "import sys, urllib.parse as u\n"
        "for t in sys.argv[1:]:\n"
        "    p = u.urlsplit(t)\n"
        "    sys.stdout.buffer.write(b\"\\n\".join([p.scheme.encode(), (p.hostname or \"\").encode(), "
        "u.unquote_to_bytes(p.path), p.query.encode()]) + b\"\\0\")",
        texts);
}

std::vector<std::string> pythonDecodes(const std::vector<std::string>& texts) {
    return python(
        "import sys, urllib.parse as u\n"
        "for t in sys.argv[1:]:\n"
        "    sys.stdout.buffer.write(u.unquote_to_bytes(t) + b\"\\0\")",
        texts);
}

TEST(Url, PartsAgreeWithAnIndependentParser) {
    const std::vector<std::string> texts = {
        "http://example.com/a/b%20c.html?x=1&y=two%20words#top",
        "https://user@host.example:8443/path/to/world.html?lang=de",
        "file:///home/someone/www/index.html",
        "file:///tmp/with%20space/%C3%A4.json",
        "http://example.com",
        "custom-scheme://open/world?id=%2F%3F",
        "http://example.com/%zz/percent",
    };
    const std::vector<std::string> theirs = pythonReads(texts);
    ASSERT_EQ(theirs.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        auto url = Url::fromString(text);
        ASSERT_TRUE(url.has_value()) << text;
        const std::string mine = url->scheme() + "\n" + url->host() + "\n" + url->path() + "\n" +
                                 url->query().value_or("");
        // curl writes an empty path as "/".
        const std::string expected =
            text == "http://example.com" ? "http\nexample.com\n/\n" : theirs[i];
        EXPECT_EQ(mine, expected) << text;
    }
    auto withPort = Url::fromString("https://host.example:8443/x");
    EXPECT_EQ(withPort->port(), 8443);
}

TEST(Url, InvalidTextsGiveNoUrl) {
    for (const char* text : {"", "not a url", "http://exa mple.com/", "://missing", "http://[::1",
                             "/just/a/path", "http://host:99999/"}) {
        EXPECT_FALSE(Url::fromString(text).has_value()) << text;
    }
    EXPECT_FALSE(Url::fromString(std::string("http://a\0b/", 11)).has_value());
    // Parses, but the parser refuses the form it writes for it.
    EXPECT_FALSE(Url::fromString("file:+ser@ho\xcast.ex3ttp://[::1%A4.json").has_value());
    EXPECT_FALSE(Url::fileURLWithPath("").has_value());
}

TEST(Url, FileUrlsQueryAppendAndPathComponents) {
    auto file = Url::fileURLWithPath("/srv/app/www/a b#c.html");
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(file->isFileURL());
    EXPECT_EQ(file->absoluteString(), "file:///srv/app/www/a%20b%23c.html");
    EXPECT_EQ(file->path(), "/srv/app/www/a b#c.html");

    auto base = Url::fromString("http://example.com/world.html?first=1#frag");
    auto appended = base->appendingQueryItem({"second key", std::string("a&b=c")});
    ASSERT_TRUE(appended.has_value());
    EXPECT_EQ(appended->fragment(), "frag");
    const std::vector<Url::QueryItem> expected = {
        {"first", std::string("1")}, {"second key", std::string("a&b=c")}};
    EXPECT_EQ(appended->queryItems(), expected);
    auto flag = Url::fromString("http://h/p")->appendingQueryItem({"flag", std::nullopt});
    EXPECT_EQ(flag->absoluteString(), "http://h/p?flag");
    EXPECT_EQ(flag->queryItems(), (std::vector<Url::QueryItem>{{"flag", std::nullopt}}));

    auto component = Url::fromString("http://h/dir")->appendingPathComponent("x/y z");
    ASSERT_TRUE(component.has_value());
    EXPECT_EQ(component->absoluteString(), "http://h/dir/x%2Fy%20z");
}

TEST(Url, PercentCodingAgreesWithAnIndependentDecoder) {
    const std::vector<std::string> texts = {"a%20b", "%C3%A4%c3%b6", "100%", "%4",
                                            "%zz%41", "plain", "%2525"};
    const std::vector<std::string> theirs = pythonDecodes(texts);
    ASSERT_EQ(theirs.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(Url::percentDecode(texts[i]), theirs[i]) << texts[i];
    }
    const std::string raw = "a b/c?d&e=f\xc3\xa4~_.-";
    EXPECT_EQ(Url::percentEncode(raw), "a%20b%2Fc%3Fd%26e%3Df%C3%A4~_.-");
    EXPECT_EQ(Url::percentDecode(Url::percentEncode(raw)), raw);
}

}  // namespace
}  // namespace norvaso::foundation
