#include "sdk/foundation/header_line_parser.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sdk/foundation/header_field.h"
#include "sdk/foundation/mime_type.h"

namespace norvaso::common_code {
namespace {

struct LineCase {
    std::string line;
    std::string name;
    std::string value;
};

TEST(HeaderLineParser, SplitsAndTrimsLines) {
    const LineCase cases[] = {
        {"Content-Length:   42  \r\n", "Content-Length", "42"},
        {"Content-Type: application/json\r\n", "Content-Type", "application/json"},
        // Only the first colon splits; the time of day keeps its colons.
        {"Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n", "Date", "Sun, 06 Nov 1994 08:49:37 GMT"},
        {"X-Empty:", "X-Empty", ""},
        // Nothing to keep after the colon: the value stays as it is, carriage return included.
        {"X-Empty:\r\n", "X-Empty", "\r"},
        // Only blanks are cut at the start, so a tab stays.
        {"X-Tab:\tvalue\r\n", "X-Tab", "\tvalue"},
        {"x-lower: kept as received", "x-lower", "kept as received"},
        {"HTTP/1.1 200 OK\r\n", "status-line", "HTTP/1.1 200 OK"},
        // The blank line ending a header block: nothing to keep, so it stays as it is.
        {"\r\n", "status-line", "\r"},
        {"   \r\n", "status-line", "   \r"},
        // Anything after the first line feed is ignored.
        {"A: 1\nB: 2\n", "A", "1"},
        {"A:  b  c \r", "A", "b  c"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        const auto [name, value] = HeaderLineParser::parseLine(c.line);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(value, c.value);
        std::string copy = c.line;
        EXPECT_EQ(HeaderLineParser::parseLine(copy.data(), copy.size()),
                  std::make_pair(c.name, c.value));
        std::istringstream stream(c.line);
        EXPECT_EQ(HeaderLineParser::parse(stream), std::make_pair(c.name, c.value));
    }
}

TEST(HeaderLineParser, ZeroLengthInputGivesTwoEmptyTexts) {
    EXPECT_EQ(HeaderLineParser::parseLine(std::string()), std::make_pair(std::string(), std::string()));
    char byte = 'x';
    EXPECT_EQ(HeaderLineParser::parseLine(&byte, 0), std::make_pair(std::string(), std::string()));
}

TEST(HeaderLineParser, StreamParsingReadsOneLineAtATime) {
    std::istringstream stream("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\nbody");
    EXPECT_EQ(HeaderLineParser::parse(stream).second, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(HeaderLineParser::parse(stream).first, "Content-Type");
    EXPECT_EQ(HeaderLineParser::parse(stream).second, "\r");
    EXPECT_EQ(HeaderLineParser::parse(stream).second, "body");
}

TEST(Header, LastValueWinsAndBlankValuesAreNotStored) {
    Header header;
    header.write("HTTP/1.1 100 Continue\r\n");
    header.write("X-Id: first\r\n");
    header.write("X-Id: second\r\n");
    header.write("X-Id:   \r\n");  // blanks only: leaves "second"
    header.write("HTTP/1.1 200 OK\r\n");
    header.write("\r\n");  // end of the block
    header.write(std::string());
    std::string line = "Content-Type: text/plain\r\n";
    header.write(line.data(), line.size());
    std::istringstream stream("Server: peer\r\nignored: line\r\n");
    header.parse(stream);

    EXPECT_EQ(header["X-Id"], "second");
    EXPECT_EQ(header["status-line"], "HTTP/1.1 200 OK");
    EXPECT_EQ(header["Content-Type"], "text/plain");
    EXPECT_EQ(header["Server"], "peer");
    EXPECT_EQ(header["ignored"], "");
    EXPECT_EQ(header["content-type"], "");  // exact names only
}

TEST(HeaderField, MatchesPrefixCaseSensitively) {
    EXPECT_EQ(HeaderField::ContentDescription.asString(), "Content-Description");
    EXPECT_EQ(HeaderField::ContentLength.asString(), "Content-Length");
    EXPECT_EQ(HeaderField::Date.asString(), "Date");
    EXPECT_TRUE(HeaderField::ContentType.matches("Content-Type"));
    EXPECT_TRUE(HeaderField::ContentType.matches("Content-Type: text/html"));
    EXPECT_FALSE(HeaderField::ContentType.matches("content-type"));
    EXPECT_FALSE(HeaderField::ContentType.matches("Content-Typ"));
    EXPECT_TRUE(HeaderField("").matches("anything"));
}

TEST(MimeType, MatchesPrefixCaseSensitively) {
    EXPECT_TRUE(MimeType::Json.matches("application/json"));
    EXPECT_TRUE(MimeType::Json.matches("application/json; charset=utf-8"));
    EXPECT_FALSE(MimeType::Json.matches("Application/JSON"));
    EXPECT_TRUE(MimeType::Multipart.matches("multipart/mixed; boundary=x"));
    EXPECT_FALSE(MimeType::Multipart.matches("multipart/form-data; boundary=x"));
    EXPECT_TRUE(MimeType::Binary.matches("application/octet-stream"));
    EXPECT_EQ(MimeType::UNKNOWN.asString(), "unknown");
    EXPECT_EQ(MimeType::Plaintext.asString(), "text/plain");
    EXPECT_EQ(MimeType::TextHTML.asString(), "text/html");
    EXPECT_EQ(MimeType::Jpeg.asString(), "image/jpeg");
}

}  // namespace
}  // namespace norvaso::common_code
