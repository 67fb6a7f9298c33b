#include "scene/core/json_converter.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "scene/core/request_arguments.h"
#include "testsupport/global_locale.h"

namespace norvaso::sdk_core {
namespace {

TEST(JsonConverterTest, RepliesAreTheTextsThePageParses) {
    struct Case {
        JsonString reply;
        const char* text;
    };
    Json::Value object(Json::objectValue);
    object["a"] = 1;
    object["b"] = Json::Value(Json::arrayValue);
    object["b"].append("x");
    const Case cases[] = {
        {JsonConverter::toJsonString(0.1f), "0.1"},
        {JsonConverter::toJsonString(1e-7f), "1e-07"},
        {JsonConverter::toJsonString(1234567.0f), "1.23457e+06"},
        {JsonConverter::toJsonString(123456789.0f), "1.23457e+08"},
        {JsonConverter::toJsonString(0.5f), "0.5"},
        {JsonConverter::toJsonString(2.0f), "2"},
        {JsonConverter::toJsonString(123456789.0), "1.2345679e+08"},
        {JsonConverter::toJsonString(true), "true"},
        {JsonConverter::toJsonString(false), "false"},
        {JsonConverter::toJsonString(-5L), "-5"},
        {JsonConverter::toJsonString(-7), "-7"},
        {JsonConverter::toJsonString(4294967295u), "4294967295"},
        {JsonConverter::toJsonString(object), "{\"a\":1,\"b\":[\"x\"]}"},
        {JsonConverter::toJsonString(std::string("plain text")), "\"plain text\""},
        // Escaped, so the page's JSON.parse accepts it.
        {JsonConverter::toJsonString(std::string("say \"hi\"\\\n")), "\"say \\\"hi\\\"\\\\\\n\""},
        {JsonConverter::toJsonString(std::numeric_limits<float>::quiet_NaN()), "null"},
        {JsonConverter::toJsonString(std::numeric_limits<float>::infinity()), "null"},
        {JsonConverter::toJsonString(-std::numeric_limits<double>::infinity()), "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.reply.getText(), c.text);
    }
}

TEST(JsonConverterTest, EveryTextReplyParsesBackToTheText) {
    std::string all;
    for (int c = 1; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    for (const std::string& text : {std::string(), std::string("\x01\x1f\"\\/"), all}) {
        Json::Value parsed;
        std::string errors;
        Json::CharReaderBuilder builder;
        const std::string reply = JsonConverter::toJsonString(text).getText();
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        ASSERT_TRUE(reader->parse(reply.data(), reply.data() + reply.size(), &parsed, &errors))
            << errors;
        EXPECT_EQ(parsed.asString(), text);
    }
}

TEST(JsonConverterTest, NumbersKeepThePointUnderAGermanLocale) {
    norvaso::testing::GlobalLocale german("de_DE.UTF-8");
    EXPECT_EQ(JsonConverter::toJsonString(1.5f).getText(), "1.5");
    EXPECT_EQ(JsonConverter::toJsonString(1234.5678).getText(), "1234.5678");
    EXPECT_EQ(JsonConverter::toJsonString(1234567L).getText(), "1234567");
    Json::Value value(2.25);
    EXPECT_EQ(JsonConverter::toJsonString(value).getText(), "2.25");
    EXPECT_EQ(JsonConverter::fromString<double>("1.5"), 1.5);
}

TEST(JsonConverterTest, FromStringReadsTheTargetType) {
    EXPECT_EQ(JsonConverter::fromString<int>("-42"), -42);
    EXPECT_EQ(JsonConverter::fromString<long>("9000000000"), 9000000000L);
    EXPECT_EQ(JsonConverter::fromString<unsigned int>("7"), 7u);
    EXPECT_FLOAT_EQ(JsonConverter::fromString<float>("0.25"), 0.25f);
    EXPECT_EQ(JsonConverter::fromString<int>("x"), 0);
    EXPECT_FALSE(JsonConverter::fromString<bool>("false"));
    EXPECT_TRUE(JsonConverter::fromString<bool>(""));
    EXPECT_TRUE(JsonConverter::fromString<bool>("FALSE"));
    EXPECT_EQ(JsonConverter::fromString<std::string>("as is"), "as is");
}

TEST(BridgeConverterTest, ColourTexts) {
    struct Case {
        const char* text;
        uint32_t colour;
        bool ok;
    };
    const Case cases[] = {
        {"#ff0000", 0xFF0000FFu, true},
        {"#FF000080", 0xFF000080u, true},
        {"#00aBcD", 0x00ABCDFFu, true},
        {"#12345678", 0x12345678u, true},
        {"red", 255, false},
        {"#FFF", 255, false},
        {"", 255, false},
        {"0ff00000", 255, false},  // eight characters without "#"
        {"ff00000", 255, false},   // 7 characters without "#"
        {"#zz0000", 255, false},   // a bad digit: not a valid colour
        {"#ff00zz", 255, false},
        {"#ff000", 255, false},
        {"#ff0000 ", 255, false},
    };
    for (const Case& c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(BridgeConverter::colorToInt(c.text, ok), c.colour) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
}

Json::Value parsed(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
    return value;
}

TEST(RequestArgumentsTest, WrongTypesTakeTheDefaultAndNeverThrow) {
    const Json::Value request = parsed(R"({"text":"5","big":1e300,"neg":-3.9,"flag":true,
        "nil":null,"obj":{},"arr":[1],"num":12.5,"huge":18446744073709551615,"minus":-1})");
    EXPECT_EQ(readInt(request, "text", 9), 9);
    EXPECT_EQ(readInt(request, "big", 9), 9);
    EXPECT_EQ(readInt(request, "neg", 9), -3);
    EXPECT_EQ(readInt(request, "flag", 9), 1);
    EXPECT_EQ(readInt(request, "nil", 9), 0);
    EXPECT_EQ(readInt(request, "obj", 9), 9);
    EXPECT_EQ(readInt(request, "absent", 9), 9);
    EXPECT_EQ(readLong(request, "huge", 9), 9);
    EXPECT_EQ(readUnsigned(request, "minus", 9), 9u);
    EXPECT_EQ(readDouble(request, "text", 2.5), 2.5);
    EXPECT_EQ(readDouble(request, "num", 0.0), 12.5);
    EXPECT_TRUE(readBool(request, "num"));
    EXPECT_FALSE(readBool(request, "nil", true));
    EXPECT_TRUE(readBool(request, "text", true));
    EXPECT_FALSE(readBool(request, "absent"));
    EXPECT_EQ(readString(request, "num"), "12.5");
    EXPECT_EQ(readString(request, "flag"), "true");
    EXPECT_EQ(readString(request, "arr", "d"), "d");
    EXPECT_EQ(readString(request, "absent", "d"), "d");
    EXPECT_EQ(readInt(parsed("[1]"), "x", 4), 4);
}

TEST(RequestArgumentsTest, ObjectIdsOutside64BitsMatchNothing) {
    struct Case {
        const char* request;
        std::optional<int64_t> id;
    };
    const Case cases[] = {
        {R"({"objectId":7})", 7},
        {R"({"objectId":-7.9})", -7},
        {R"({})", 0},
        {R"({"objectId":null})", 0},
        {R"({"objectId":9223372036854775807})", INT64_MAX},
        {R"({"objectId":-9223372036854775808})", INT64_MIN},
        {R"({"objectId":9223372036854775808})", std::nullopt},
        {R"({"objectId":1e300})", std::nullopt},
        {R"({"objectId":-1e19})", std::nullopt},
        {R"({"objectId":"7"})", std::nullopt},
        {R"({"objectId":[7]})", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readObjectId(parsed(c.request)), c.id) << c.request;
    }
}

}  // namespace
}  // namespace norvaso::sdk_core
