#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <string>

#include "app/event_redaction.h"

namespace {

Json::Value parseJson(const std::string& text) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
    return value;
}

std::string compact(const Json::Value& value) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

TEST(EventRedaction, CredentialsAndHeadersNeverReachTheLog) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        // Each credential name, in any case, at any depth, whatever its value's type.
        {R"({"clientToken":"abc","x":1})", R"({"clientToken":"***","x":1})"},
        {R"({"args":[{"Token":{"a":1}}]})", R"({"args":[{"Token":"***"}]})"},
        {R"({"a":{"b":{"AUTHORIZATION":"Bearer q","password":7}}})",
         R"({"a":{"b":{"AUTHORIZATION":"***","password":"***"}}})"},
        {R"({"headers":{"Cookie":"s=1"},"url":"https://x"})", R"({"headers":"***","url":"https://x"})"},
        // A bridge request arrives as a JSON text: masked inside, written back.
        {R"({"request":"{\"clientToken\":\"abc\",\"n\":2}"})", R"({"request":"{\"clientToken\":\"***\",\"n\":2}"})"},
        // Texts without secrets, and texts that only look like JSON, stay exactly as they were.
        {R"({"request":"{ \"n\" : 2 }"})", R"({"request":"{ \"n\" : 2 }"})"},
        {R"({"note":"{not json","tokens":"kept","myPassword":"kept"})",
         R"({"myPassword":"kept","note":"{not json","tokens":"kept"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compact(norvaso::app::maskSecretMembers(parseJson(c.in))), compact(parseJson(c.out))) << c.in;
    }
}

TEST(EventRedaction, HostileNestingIsCutOffNotFollowed) {
    // A page can send a request nested far deeper than any real one: the masking stops at a
    // fixed depth (and masks what lies below) instead of recursing without bound.
    Json::Value deep("leaf");
    for (int i = 0; i < 1000; ++i) {
        Json::Value outer(Json::arrayValue);
        outer.append(deep);
        deep = outer;
    }
    const Json::Value masked = norvaso::app::maskSecretMembers(deep);
    const Json::Value* at = &masked;
    int depth = 0;
    while (at->isArray()) {
        at = &(*at)[0];
        ++depth;
    }
    EXPECT_LT(depth, 100);
    EXPECT_EQ(at->asString(), "***");
    // The same inside a JSON text: the text reader throws past its limit; the text is masked.
    Json::Value text(Json::objectValue);
    text["object"] = std::string(200, '[') + std::string(200, ']');
    EXPECT_EQ(norvaso::app::maskSecretMembers(text)["object"].asString(), "***");
}

}  // namespace
