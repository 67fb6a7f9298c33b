#include "sdk/foundation/response_body.h"

#include <gtest/gtest.h>

#include <json/value.h>

#include "sdk/foundation/network_test_peers.h"
#include "sdk/foundation/response.h"
#include "testsupport/files.h"

using norvaso::testing::bytesOf;

namespace norvaso::common_code {
namespace {

std::shared_ptr<ResponseBody> bodyFor(const std::string& contentType, const std::string& text) {
    std::unordered_map<std::string, std::string> fields{{"Content-Type", contentType}};
    return ResponseBody::create(fields, std::make_shared<std::vector<unsigned char>>(bytesOf(text)));
}

std::map<std::string, BodyPart> partsOf(const std::string& boundary, const std::string& text) {
    return MultipartFormResponseBody(bytesOf(text), boundary).getBodyParts();
}

std::string contentOf(const BodyPart& part) {
    return std::string(part.getContent().begin(), part.getContent().end());
}

TEST(ResponseBody, TypeFollowsTheContentType) {
    const struct {
        const char* contentType;
        ResponseBody::ResponseType type;
    } cases[] = {
        {"multipart/mixed; boundary=abc", ResponseBody::MultipartForm},
        {"application/json", ResponseBody::JSON},
        {"application/json; charset=utf-8", ResponseBody::JSON},
        {"text/html; charset=utf-8", ResponseBody::Text},
        {"text/plain", ResponseBody::Other},
        {"image/jpeg", ResponseBody::Other},
        {"multipart/form-data; boundary=abc", ResponseBody::Other},
        {"Application/Json", ResponseBody::Other},
        {"", ResponseBody::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        EXPECT_EQ(bodyFor(c.contentType, "{}")->getResponseType(), c.type);
    }
    EXPECT_EQ(std::dynamic_pointer_cast<TextResponseBody>(bodyFor("text/html", "<p>hi</p>"))
                  ->getTextAsString(),
              "<p>hi</p>");
}

TEST(ResponseBody, MissingContentTypeGivesABareBodyAndAnEmptyEntry) {
    std::unordered_map<std::string, std::string> fields{{"content-type", "application/json"}};
    const auto body = ResponseBody::create(fields, nullptr);
    EXPECT_EQ(body->getResponseType(), ResponseBody::Other);
    ASSERT_EQ(fields.count("Content-Type"), 1u);
    EXPECT_EQ(fields["Content-Type"], "");
}

TEST(ResponseBody, BodiesCopyTheirBytes) {
    auto bytes = std::make_shared<std::vector<unsigned char>>(bytesOf("{\"a\":1}"));
    std::unordered_map<std::string, std::string> fields{{"Content-Type", "application/json"}};
    const auto body = std::dynamic_pointer_cast<JSONResponseBody>(ResponseBody::create(fields, bytes));
    bytes->clear();
    EXPECT_EQ(body->getJsonString(), "{\"a\":1}");
}

TEST(ResponseBody, BoundaryLineFromTheContentType) {
    const struct {
        const char* contentType;
        const char* boundary;
    } cases[] = {
        {"multipart/mixed; boundary=abc", "--abc"},
        {"multipart/mixed;boundary=abc;charset=x", "--abc"},
        {"multipart/mixed; charset=utf-8; boundary=abc  ", "--abc"},
        {"multipart/mixed; boundary = abc ", "--abc"},
        {"multipart/mixed; boundary=\"abc\"", "--abc"},
        {"multipart/mixed; boundary=\"===============0763663650728324510==\"",
         "--===============0763663650728324510=="},
        {"multipart/mixed; boundary=\" a b\"", "-- a b"},   // quoted blanks stay
        {"multipart/mixed; boundary=\"\"", "--"},
        {"multipart/mixed; boundary=\"abc", "--\"abc"},    // no closing quote: kept as is
        {"multipart/mixed; boundary=a=b", "--a=b"},
        {"multipart/mixed; Boundary=abc", ""},
        {"multipart/mixed; xboundary=abc", ""},
        {"multipart/mixed", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        EXPECT_EQ(ResponseBody::getBoundaryFromHeaderField(c.contentType), c.boundary);
    }
}

TEST(ResponseBody, JsonIsParsedStrictlyOnFirstUse) {
    const auto json = [](const std::string& text) {
        return std::dynamic_pointer_cast<JSONResponseBody>(bodyFor("application/json", text));
    };
    const auto good = json("{\"status\": \"ok\", \"codes\": [1, 2]}");
    // What the first call parsed is kept: later calls hand out the same tree, so values taken
    // from the first stay valid (a second parse would free them; ASan reads freed memory).
    const Json::Value& status = good->getJsonRepresentation()["status"];
    const Json::Value* codes = &good->getJsonRepresentation()["codes"];
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(&good->getJsonRepresentation()["codes"], codes);
    }
    EXPECT_EQ(status.asString(), "ok");
    EXPECT_EQ((*codes)[1].asInt(), 2);

    for (const std::string& bad : std::vector<std::string>{"", "{\"a\": 1,}", "// comment\n{}", "{\"a\": 1", "'x'", "42",
                                  std::string(100000, '[')}) {
        SCOPED_TRACE(bad.substr(0, 20));
        EXPECT_TRUE(json(bad)->getJsonRepresentation().isNull());
    }
}

TEST(MultipartFormResponseBody, ReadsDescribedPartsAndTheEmptyPartAfterTheEnd) {
    const std::string text =
        "preamble line\n"
        "--abc\n"
        "Content-Type: application/json\n"
        "Content-Description: Pose\n"
        "\n"
        "{\"a\":\n"
        " [1,\n"
        " 2]}\n"
        "--abc\n"
        "Content-Type: application/octet-stream\n"
        "Content-Description: NVC\n"
        "Content-Length: 8\n"
        "\n"
        "AQIDBAUG\n"
        "--abc--\n";
    const auto parts = partsOf("--abc", text);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(contentOf(parts.at("Pose")), "{\"a\": [1, 2]}");
    EXPECT_EQ(parts.at("NVC").getContent(), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(parts.at("NVC").getHeaderFields().at("Content-Length"), "8");
    EXPECT_TRUE(parts.at("unnamed-0").getContent().empty());
    // Without the final line feed the text ends with the delimiter: no empty part.
    EXPECT_EQ(partsOf("--abc", text.substr(0, text.size() - 1)).size(), 2u);
}

TEST(MultipartFormResponseBody, EdgeCasesOfTheFormat) {
    // Header lines ending in CR never give an empty line, so the header block runs to the end.
    const auto crlf = partsOf("--abc",
                              "--abc\r\nContent-Type: application/json\r\n"
                              "Content-Description: Pose\r\n\r\n{}\r\n--abc--\r\n");
    ASSERT_EQ(crlf.size(), 1u);
    EXPECT_TRUE(crlf.begin()->second.getContent().empty());

    // The first part of a name wins. Parts of other types have no content and their lines are
    // not read, so they run on as the next part's header block.
    const auto duplicate = partsOf("--b",
                                   "--b\nContent-Type: application/json\nContent-Description: P\n"
                                   "\n1\n--b\nContent-Type: application/json\nContent-Description:"
                                   " P\n\n2\n--b\nContent-Type: image/png\n\nPNG\n--b--");
    ASSERT_EQ(duplicate.size(), 3u);
    EXPECT_EQ(contentOf(duplicate.at("P")), "1");
    EXPECT_TRUE(duplicate.at("unnamed-0").getContent().empty());
    EXPECT_EQ(duplicate.at("unnamed-1").getHeaderFields().at("status-line"), "PNG");

    // The first value of a header name in a part wins.
    const auto firstValue = partsOf("--b",
                                    "--b\nContent-Description: one\nContent-Description: two\n"
                                    "\n--b--");
    EXPECT_EQ(firstValue.count("one"), 1u);

    // No delimiter at all, or an empty body: no parts.
    EXPECT_TRUE(partsOf("--abc", "just text\nand more\n").empty());
    EXPECT_TRUE(partsOf("--abc", "").empty());
}

TEST(MultipartFormResponseBody, OctetStreamLengthsBeyondTheText) {
    const auto part = [](const std::string& length, const std::string& data) {
        const auto parts = partsOf("--b", "--b\nContent-Type: application/octet-stream\n"
                                          "Content-Description: D\nContent-Length: " +
                                              length + "\n\n" + data);
        return parts.at("D").getContent();
    };
    const std::vector<unsigned char> six{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(part("8", "AQIDBAUG\n--b--"), six);
    EXPECT_EQ(part("-8", "AQIDBAUG\n--b--"), std::vector<unsigned char>{});
    EXPECT_EQ(part("-2147483649", "AQIDBAUG\n--b--"), std::vector<unsigned char>{});
    EXPECT_EQ(part("2147483647", "AQIDBAUG"), six);      // the bytes that are there
    EXPECT_EQ(part("99999999999999999999", "AQIDBAUG"), six);
    EXPECT_EQ(part("not a number", "AQIDBAUG\n--b--"), std::vector<unsigned char>{});
    EXPECT_EQ(part("4", "AQIDBAUG\n--b--"), (std::vector<unsigned char>{1, 2, 3}));
}

// Every part costs bookkeeping whatever its size: the parts a body may make are bounded by
// their number and by what the body's size can justify. The parts before the first refused one
// are kept.
TEST(MultipartFormResponseBody, PartsPastTheLimitsAreRefused) {
    const auto described = [](int count) {
        std::string text = "--b\n";
        for (int i = 0; i < count; ++i) {
            text += "Content-Type: application/json\nContent-Description: p" + std::to_string(i) +
                    "\n\n{}\n--b\n";
        }
        return text;
    };
    std::string manyFields = "--b\nContent-Description: fields\n";
    for (int i = 0; i < 5000; ++i) manyFields += "h" + std::to_string(i) + ":v\n";
    MultipartLimits two;
    two.maxParts = 2;
    MultipartLimits small;
    small.overheadAllowanceBytes = 0;
    small.overheadBytesPerBodyByte = 4;
    const struct {
        const char* name;
        std::string text;
        MultipartLimits limits;
        std::size_t parts;
    } cases[] = {
        // One line feed each: without a bound, a megabyte of them made a million parts.
        {"empty parts", "--b" + std::string(100000, '\n'), MultipartLimits(),
         MultipartLimits().maxParts},
        {"more parts than allowed", described(3), two, 2},
        {"within the limits", described(3), MultipartLimits(), 4},  // and the empty last one
        {"header fields past the bookkeeping allowed", manyFields, small, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MultipartFormResponseBody body(bytesOf(c.text), "--b", c.limits);
        EXPECT_EQ(body.getBodyParts().size(), c.parts);
        if (c.parts == 2) {
            EXPECT_EQ(body.getBodyParts().count("p0"), 1u);
            EXPECT_EQ(body.getBodyParts().count("p1"), 1u);
        }
        Header header;
        header.write("Content-Type: multipart/mixed; boundary=b");
        EXPECT_EQ(Response(header, bytesOf(c.text), c.limits).getBodyParts().size(), c.parts);
    }
}

struct EmailCase {
    const char* kind;
    std::map<std::string, std::vector<unsigned char>> parts;
};

// Bodies written by Python's email package: LF line ends, a quoted boundary, Base64 wrapped at
// 76 columns, JSON spread over many lines.
TEST(MultipartFormResponseBody, ReadsBodiesWrittenByPythonsEmailPackage) {
    using testing::peerPattern;
    const std::string pose =
        "{  \"pose\": [    1.5,    0,    0,    0,    0,    1,    0,    0  ],  \"target\": \"poster\"}";
    const std::string first = "{  \"first\": true}";
    const EmailCase cases[] = {
        {"recognition",
         {{"Pose", std::vector<unsigned char>(pose.begin(), pose.end())},
          {"NVC", peerPattern(3000, 7)},
          {"RecognitionData", peerPattern(5, 1)},
          {"unnamed-0", {}}}},
        {"duplicate", {{"Pose", peerPattern(10, 3)}, {"unnamed-0", {}}}},
        {"unnamed",
         {{"unnamed-0", std::vector<unsigned char>(first.begin(), first.end())},
          {"unnamed-1", peerPattern(64, 9)},
          {"unnamed-2", {}}}},
    };
    for (const EmailCase& c : cases) {
        SCOPED_TRACE(c.kind);
        const testing::EmailMultipart email = testing::emailMultipart(c.kind);
        ASSERT_FALSE(email.body.empty());
        std::unordered_map<std::string, std::string> fields{{"Content-Type", email.contentType}};
        const auto body = std::dynamic_pointer_cast<MultipartFormResponseBody>(ResponseBody::create(
            fields, std::make_shared<std::vector<unsigned char>>(email.body)));
        ASSERT_NE(body, nullptr);
        std::map<std::string, std::vector<unsigned char>> parts;
        for (const auto& [name, part] : body->getBodyParts()) parts[name] = part.getContent();
        EXPECT_EQ(parts, c.parts);
    }
}

}  // namespace
}  // namespace norvaso::common_code
