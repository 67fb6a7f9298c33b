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

    // The same nesting as a JSON text inside a member (as a world can send it): the reader gives up
    // by throwing, and the text is kept out whole.
    const std::string deepText = std::string(1000, '[') + std::string(1000, ']');
    Json::Value request(Json::objectValue);
    request["options"] = deepText;
    EXPECT_EQ(norvaso::app::maskSecretMembers(request)["options"].asString(), "***");
    const Json::Value summary = norvaso::app::summarizeBridgeRequests(deepText);
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0]["unreadable"].asUInt64(), deepText.size());
}

TEST(EventRedaction, BridgeRequestsAreSummarisedOnePerRequestInOrderWithoutSecrets) {
    using norvaso::app::kBridgeSummaryTextLimit;
    using norvaso::app::summarizeBridgeRequests;
    // A batch as the page sends it when a synchronous call takes the queued ones along.
    const std::string longText = std::string(kBridgeSummaryTextLimit - 1, 'a') + "\u00e9tail";
    const std::string batch = R"([{"is":"AR.i.cloudRecognitionServiceInterface.createService","objectId":3,)"
                              R"("clientToken":"s3cr3t","options":"{\"password\":\"p\"}","callType":"async"},)"
                              R"("not a request",)"
                              R"({"is":"AR.i.labelInterface.setText","objectId":4,"text":")" + longText +
                              R"(","callType":"sync"}])";
    const Json::Value entries = summarizeBridgeRequests(batch);
    ASSERT_EQ(entries.size(), 3u) << compact(entries);
    EXPECT_EQ(compact(entries[0]),
              compact(parseJson(R"({"method":"AR.i.cloudRecognitionServiceInterface.createService","objectId":3,)"
                                R"("args":{"clientToken":"***","options":"{\"password\":\"***\"}"}})")));
    EXPECT_EQ(compact(entries[1]), R"({"unreadable":true})");
    EXPECT_EQ(entries[2]["method"].asString(), "AR.i.labelInterface.setText");
    // Cut before the two bytes of the accented letter, never inside them.
    EXPECT_EQ(entries[2]["args"]["text"].asString(), std::string(kBridgeSummaryTextLimit - 1, 'a') + "...");
    EXPECT_FALSE(entries[2]["args"].isMember("callType"));

    const Json::Value odd = summarizeBridgeRequests(R"({"is":7})");
    EXPECT_EQ(compact(odd), R"([{"args":{},"method":""}])");
    EXPECT_EQ(compact(summarizeBridgeRequests("12 words")), R"([{"unreadable":8}])");
    EXPECT_EQ(compact(summarizeBridgeRequests("\"AR.i.x\"")), R"([{"unreadable":8}])");

    // A huge batch is summarised up to the limit, with the rest counted.
    std::string many = "[";
    for (Json::ArrayIndex i = 0; i < norvaso::app::kBridgeSummaryRequestLimit + 5; ++i) {
        many += std::string(i == 0 ? "" : ",") + R"({"is":"AR.i.x"})";
    }
    many += "]";
    const Json::Value capped = summarizeBridgeRequests(many);
    ASSERT_EQ(capped.size(), norvaso::app::kBridgeSummaryRequestLimit + 1);
    EXPECT_EQ(capped[norvaso::app::kBridgeSummaryRequestLimit]["omitted"].asUInt(), 5u);
}

// Every line the host writes is bounded, whatever a world put in it: long texts are cut, large
// containers keep their first entries and say how many they left out, and a JSON text is masked
// before it is cut (too large to read, it is left out whole).
TEST(EventRedaction, LogLinesAreBoundedAndStillMasked) {
    using norvaso::app::boundedLogValue;
    using norvaso::app::kLogEntryLimit;
    using norvaso::app::kLogTextLimit;
    const std::string longText(5 * kLogTextLimit, 'x');
    Json::Value line(Json::objectValue);
    line["text"] = longText;
    line["short"] = "kept";
    Json::Value out = boundedLogValue(line);
    EXPECT_EQ(out["text"].asString(), std::string(kLogTextLimit - 3, 'x') + "...");
    EXPECT_EQ(out["short"].asString(), "kept");
    // A character is never split: a cut falls before a two-byte one that would straddle it.
    line["text"] = std::string(kLogTextLimit - 4, 'x') + "\xc3\xa9" + longText;
    EXPECT_EQ(boundedLogValue(line)["text"].asString(), std::string(kLogTextLimit - 4, 'x') + "...");

    Json::Value many(Json::objectValue), list(Json::arrayValue);
    for (int i = 0; i < 1000; ++i) {
        many["k" + std::to_string(1000 + i)] = i;
        list.append(i);
    }
    out = boundedLogValue(many);
    EXPECT_EQ(out.size(), kLogEntryLimit + 1);
    EXPECT_EQ(out["..."].asUInt(), 1000 - kLogEntryLimit);
    out = boundedLogValue(list);
    ASSERT_EQ(out.size(), kLogEntryLimit + 1);
    EXPECT_EQ(out[kLogEntryLimit]["omitted"].asUInt(), 1000 - kLogEntryLimit);

    // A JSON text with a secret beyond the cut: masked first, then cut.
    Json::Value request(Json::objectValue);
    request["json"] = compact(parseJson(R"({"data":")" + longText + R"(","password":"hunter2"})"));
    out = boundedLogValue(request);
    EXPECT_EQ(out["json"].asString().find("hunter2"), std::string::npos);
    EXPECT_LE(out["json"].asString().size(), kLogTextLimit);
    request["json"] = "{\"data\":\"" + std::string(norvaso::app::kLogParseLimit, 'y') + "\",\"password\":\"hunter2\"}";
    EXPECT_EQ(boundedLogValue(request)["json"].asString(), "***");

    // Many texts: the line's text budget holds them all together.
    Json::Value texts(Json::arrayValue);
    for (int i = 0; i < 200; ++i) texts.append(longText);
    EXPECT_LE(compact(boundedLogValue(texts)).size(), norvaso::app::kLogTextBudget + 200 * 8);
}

}  // namespace
