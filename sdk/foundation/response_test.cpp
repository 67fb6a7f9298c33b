#include "sdk/foundation/response.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sdk/foundation/network_test_peers.h"
#include "testsupport/files.h"

using norvaso::testing::bytesOf;

namespace norvaso::common_code {
namespace {

Header headerOf(const std::string& block) {
    Header header;
    std::istringstream stream(block);
    while (stream.peek() != EOF) header.parse(stream);
    return header;
}

TEST(Response, StatusCodeFromTheStatusLine) {
    const struct {
        const char* block;
        long status;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n", 200},
        {"HTTP/1.1 404 Not Found\r\n", 404},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 503 Busy\r\n", 503},  // the last one wins
        {"HTTP/1.0 200 OK\r\n", -1},
        {"HTTP/1.1 OK\r\n", -1},
        {"Content-Type: text/plain\r\n", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(Response(headerOf(c.block), {}).getStatusCode(), c.status);
    }
}

TEST(Response, PartsFollowTheContentType) {
    const auto parts = [](const std::string& contentType) {
        Header header;
        if (!contentType.empty()) header.write("Content-Type: " + contentType);
        return Response(header, bytesOf("x=1")).getBodyParts();
    };
    EXPECT_EQ(parts("").at("text").content, bytesOf("x=1"));
    EXPECT_EQ(parts("text/plain; charset=utf-8").at("text").kind, Response::BodyPart::Json);
    EXPECT_EQ(parts("application/json").at("json").content, bytesOf("x=1"));
    EXPECT_TRUE(parts("text/html").empty());
    EXPECT_TRUE(parts("image/png").empty());
}

TEST(Response, MultipartPartsWhereTheLastOfANameWins) {
    const Header header = headerOf(
        "HTTP/1.1 200 OK\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n");
    const std::string body =
        "--b\nContent-Type: application/json\nContent-Description: P\n\n{\n}\n"
        "--b\nContent-Type: application/octet-stream\nContent-Description: P\n"
        "Content-Description: Q\nContent-Length: 4\n\nAQID\n"
        "--b\nContent-Type: text/plain\n\nignored\n--b--\n";
    const Response response(header, bytesOf(body));
    EXPECT_EQ(response.getStatusCode(), 200);
    const auto& parts = response.getBodyParts();
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts.at("P").kind, Response::BodyPart::Json);
    EXPECT_EQ(parts.at("Q").kind, Response::BodyPart::Binary);
    EXPECT_EQ(parts.at("Q").content, (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(parts.at("unnamed-0").kind, Response::BodyPart::Other);
    EXPECT_TRUE(parts.at("unnamed-1").content.empty());
}

TEST(Response, ReadsABodyWrittenByPythonsEmailPackage) {
    const testing::EmailMultipart email = testing::emailMultipart("recognition");
    Header header;
    header.write("Content-Type: " + email.contentType + "\r\n");
    const Response response(header, email.body);
    const auto& parts = response.getBodyParts();
    ASSERT_EQ(parts.count("NVC"), 1u);
    EXPECT_EQ(parts.at("NVC").kind, Response::BodyPart::Binary);
    EXPECT_EQ(parts.at("NVC").content, testing::peerPattern(3000, 7));
    EXPECT_EQ(parts.at("Pose").kind, Response::BodyPart::Json);
}

}  // namespace
}  // namespace norvaso::common_code
