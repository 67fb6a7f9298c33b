// The value types of cloud recognition: configuration, pose, and how answers read when they are
// handed over already parsed (the same answers from a server: cloud_recognition_exchange_test).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sdk/plugins/cloud_recognition_answer.h"
#include "sdk/plugins/cloud_recognition_pose.h"
#include "sdk/plugins/cloud_recognition_protocol.h"
#include "sdk/plugins/cloud_recognition_service_configuration.h"
#include "testsupport/global_locale.h"

namespace norvaso::universal_sdk {
namespace {

using common_code::HTTPResponse;
using common_code::ResponseBody;

HTTPResponse answerOf(long status, const std::string& contentType, const std::string& body) {
    std::unordered_map<std::string, std::string> fields{{"Content-Type", contentType}};
    auto bytes = std::make_shared<std::vector<unsigned char>>(body.begin(), body.end());
    return HTTPResponse(status, fields, ResponseBody::create(fields, bytes));
}

std::array<float, 12> elementsOf(const Pose& pose) {
    std::array<float, 12> elements{};
    for (std::size_t i = 0; i < elements.size(); ++i) elements[i] = pose[i];
    return elements;
}

TEST(CloudRecognitionServiceConfiguration, StartsInEuropeWithoutSolver) {
    EXPECT_EQ(sdk::CloudRecognitionServiceConfiguration::CloudRecognitionServerURL_Europe,
              "CloudRecognitionServerURL_Europe");
    EXPECT_EQ(sdk::CloudRecognitionServiceConfiguration::CloudRecognitionServerURL_Americas,
              "CloudRecognitionServerURL_Americas");
    CloudRecognitionServiceConfigurationInternal configuration;
    EXPECT_EQ(configuration.getCloudRecognitionServerURL(), "CloudRecognitionServerURL_Europe");
    EXPECT_FALSE(configuration.getTargetConflictSolver());

    int calls = 0;
    configuration.setCloudRecognitionServerURL("https://example.org");
    configuration.setTargetConflictSolver([&](auto current, auto, auto resolve) {
        ++calls;
        resolve(current);
    });
    EXPECT_EQ(configuration.getCloudRecognitionServerURL(), "https://example.org");
    const sdk::TargetConflictSolver copy = configuration.getTargetConflictSolver();
    std::shared_ptr<sdk::TargetInformations> kept;
    copy(std::make_shared<TargetInformationsInternal>("tracked", 1),
         std::make_shared<TargetInformationsInternal>("new", 2), [&](auto chosen) { kept = chosen; });
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->getName(), "tracked");
}

TEST(Pose, TwelveNumbersFillTheMatrixRowByRow) {
    Pose pose("[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]");
    EXPECT_EQ(pose[3], 4.0f);
    EXPECT_EQ(pose[7], 8.0f);
    EXPECT_EQ(pose[11], 12.0f);
    EXPECT_EQ(pose[0], 1.0f);
    EXPECT_EQ(pose[1], 2.0f);
    EXPECT_EQ(pose[2], 3.0f);
    const std::unique_ptr<Pose> copy = pose.create_unique();
    EXPECT_EQ(elementsOf(*copy), elementsOf(pose));
    EXPECT_NE(copy->get(), pose.get());
}

TEST(Pose, OtherTextsWriteNothing) {
    const struct {
        const char* text;
        Pose::Reading reading;
    } cases[] = {
        {"[1,2,3,4,5,6,7,8,9,10,11]", Pose::Reading::Refused},
        {"[1,2,3,4,5,6,7,8,9,10,11,12,13]", Pose::Reading::Refused},
        {"{\"pose\": [1,2,3,4,5,6,7,8,9,10,11,12]}", Pose::Reading::Refused},
        {"", Pose::Reading::Refused},
        {"pose", Pose::Reading::Refused},
        {"[1,2,3,4,5,6,7,8,9,10,11,", Pose::Reading::Refused},
        {"[1,2,3,4,5,6,7,8,9,10,11,\"12\"]", Pose::Reading::Malformed},
        {"[1,2,3,4,5,6,7,8,9,10,11,null]", Pose::Reading::Malformed},
        {"[1,2,3,4,5,6,7,8,9,10,11,[12]]", Pose::Reading::Malformed},
        {"[1,2,3,4,5,6,7,8,9,10,11,1e39]", Pose::Reading::Malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Pose fresh;
        EXPECT_EQ(fresh.read(c.text), c.reading);
        EXPECT_EQ(elementsOf(fresh), (std::array<float, 12>{}));  // zeros, never indeterminate
        // A pose read before keeps its elements.
        Pose read("[1,2,3,4,5,6,7,8,9,10,11,12]");
        read.read(c.text);
        EXPECT_EQ(read[11], 12.0f);
    }
}

TEST(Pose, ReadsFractionsUnderAGermanProcessLocale) {
    const testing::GlobalLocale german("de_DE.UTF-8");
    Pose pose;
    ASSERT_EQ(pose.read("[0.5, -0.25, 1e-3, 12345.75, 0, 1, 2, 3.125, /* comment */ 4, 5, 6, 7]"),
              Pose::Reading::Read);
    EXPECT_EQ(pose[0], 0.5f);
    EXPECT_EQ(pose[1], -0.25f);
    EXPECT_EQ(pose[2], 1e-3f);
    EXPECT_EQ(pose[3], 12345.75f);
    EXPECT_EQ(pose[7], 3.125f);
}

TEST(CloudRecognitionURL, WithAndWithoutGroup) {
    const std::string base = "https://cloud.example:8443/base";
    EXPECT_EQ(createTargetCollectionInitializationURL(base, "", "5f3a", "initialization"),
              base + "/cloudrecognition/targetCollection/5f3a/initialization");
    EXPECT_EQ(createTargetCollectionInitializationURL(base, "g-1", "5f3a", "recognition"),
              base + "/v4/g/g-1/i/5f3a/recognition");
    EXPECT_EQ(createTargetCollectionInitializationURL(base + "/", "", "c", "recognition"),
              base + "//cloudrecognition/targetCollection/c/recognition");
}

// Ids from a world stay one path segment each.
TEST(CloudRecognitionURL, IdsArePercentEncodedAsOneSegment) {
    const struct {
        const char* id;
        const char* segment;
    } cases[] = {
        {"Ab9-._~", "Ab9-._~"},
        {"a/../b", "a%2F..%2Fb"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"...x", "...x"},
        {"x y?z#w%", "x%20y%3Fz%23w%25"},
        {"\xc3\xbc\r\n", "%C3%BC%0D%0A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(createTargetCollectionInitializationURL("b", "", c.id, "recognition"),
                  std::string("b/cloudrecognition/targetCollection/") + c.segment + "/recognition");
        EXPECT_EQ(createTargetCollectionInitializationURL("b", c.id, "c", "recognition"),
                  std::string("b/v4/g/") + c.segment + "/i/c/recognition");
    }
}

TEST(CloudRecognitionProtocol, HeaderSetsCarryVersionOnlyWithoutGroup) {
    const CloudRecognitionProtocol ungrouped("b", "token", "", "c", "{}");
    EXPECT_EQ(ungrouped.getInitializationHeaderFields(),
              (CloudRecognitionProtocol::HeaderFields{
                  {"X-Token", "token"}, {"X-Version", "1"}, {"X-SDK-VERSION", "{}"}}));
    EXPECT_EQ(ungrouped.getRecognitionHeaderFields(),
              (CloudRecognitionProtocol::HeaderFields{{"X-Token", "token"},
                                                      {"X-Version", "1"},
                                                      {"X-SDK-VERSION", "{}"},
                                                      {"X-Horizontal-FOV", "-1"},
                                                      {"Content-Type", "image/jpeg"}}));
    const CloudRecognitionProtocol grouped("b", "token", "g", "c", "{}");
    EXPECT_EQ(grouped.getInitializationHeaderFields().count("X-Version"), 0u);
    EXPECT_EQ(grouped.getRecognitionHeaderFields().count("X-Version"), 0u);
    EXPECT_EQ(grouped.getRecognitionHeaderFields().size(), 4u);
}

TEST(CloudRecognitionProtocol, MaskedSecretShowsTheLastFourCharacters) {
    EXPECT_EQ(maskedSecret("0123456789abcdef"), "****cdef");
    EXPECT_EQ(maskedSecret("abcde"), "****bcde");
    EXPECT_EQ(maskedSecret("abcd"), "****");
    EXPECT_EQ(maskedSecret(""), "****");
    EXPECT_EQ(maskedSecret("token-\xc3\xbc\xc3\xa4\xc3\xb6\xc3\x9f"), "****\xc3\xbc\xc3\xa4\xc3\xb6\xc3\x9f");
}

// Every status an initialization answer can have, the bodies of the error statuses included.
// (Statuses below 200 never arrive from a server as a final answer: curl takes them for
// interim answers.)
TEST(CloudRecognitionProtocol, InitializationAnswersByStatusAndBody) {
    const CloudRecognitionProtocol protocol("b", "secret-token-1234", "", "col", "{}");
    const std::string unable = "Unable to load target collection with id 'col'. The server responded with code '";
    const std::string invalidJson =
        "CloudTracker target collection initialization received invalid JSON response. Please "
        "contact Norvaso support for more information.";
    const struct {
        long status;
        const char* contentType;
        const char* body;
        bool success;
        std::string message;
    } cases[] = {
        {200, "application/json", "{}", true, ""},
        {202, "text/plain", "", true, ""},
        {204, "text/html", "", true, ""},
        {199, "text/html", "", false, unable + "199'."},
        {100, "text/html", "", false, unable + "100'."},
        {205, "text/html", "", false, unable + "205'."},
        {302, "text/html", "", false, unable + "302'."},
        {399, "application/json", "{\"code\": 1}", false, unable + "399'."},
        {400, "application/json", "[1]", false, invalidJson},
        {500, "application/json", "{broken", false, invalidJson},
        {404, "text/html", "<p>no such collection</p>", false, "<p>no such collection</p>"},
        {503, "image/png", "x", false, "Received unknown server response while initializing the target collection"},
        {401, "application/json", "{\"code\": \"7\"}", false, invalidJson},
        {401, "application/json", "{\"reason\": [1]}", false, invalidJson},
        {401, "application/json", "{\"cause\": [{\"item\": {}}]}", false, invalidJson},
        {401, "application/json", "{\"code\": 4294967296}", false, invalidJson},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        const sdk::CallStatus outcome = protocol.readInitializationAnswer(answerOf(c.status, c.contentType, c.body));
        EXPECT_EQ(outcome.success, c.success);
        if (c.success) continue;
        EXPECT_EQ(outcome.error.getCode(), 1001);
        EXPECT_EQ(outcome.error.getDomain(), "com.norvaso.cloud_recognition_service");
        EXPECT_EQ(outcome.error.getMessage(), c.message);
        EXPECT_EQ(outcome.error.getUnderlyingError(), nullptr);
    }
}

TEST(CloudRecognitionProtocol, ComposedInitializationFailure) {
    const CloudRecognitionProtocol protocol("b", "secret-token-1234", "", "col", "{}");
    const std::string head = "CloudTracker could not initialize target collection 'col' with client token '****1234'.  --  Underlaying error: ";
    const struct {
        const char* body;
        std::string message;
    } cases[] = {
        {R"({"code": 7, "reason": "r", "message": "m", "cause": [{"item": "a", "value": "b"}, 5, {}], "moreInfo": "u"})",
         head + "7 - r. mCauses:  -- cause 0 - a: b -- -- cause 2 - missing item: no value -- See u for more information."},
        {R"({"reason": "r"})", head + "0 - r. Causes:  See  for more information."},
        {R"({"code": 3.9, "cause": "not a list", "moreInfo": null})", head + "3 - . Causes:  See  for more information."},
        {R"({"cause": null})", head + "0 - . Causes:  See  for more information."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const sdk::CallStatus outcome =
            protocol.readInitializationAnswer(answerOf(422, "application/json", c.body));
        ASSERT_FALSE(outcome.success);
        EXPECT_EQ(outcome.error.getMessage(), c.message);
        EXPECT_EQ(outcome.error.getMessage().find("secret-token"), std::string::npos);
    }
}

TEST(CloudRecognitionProtocol, TokenThatWouldSplitAHeaderIsRefused) {
    for (const std::string& token : {std::string("tok\r\nX-Evil: 1"), std::string("tok\n"),
                                    std::string("to\0k", 4)}) {
        const CloudRecognitionProtocol protocol("http://127.0.0.1:1", token, "", "c", "{}");
        const auto request = protocol.createInitializationRequest();
        EXPECT_FALSE(request.isSuccess());
        EXPECT_EQ(request.value, nullptr);
        EXPECT_EQ(request.status.error.getCode(), 1001);
        EXPECT_EQ(request.status.error.getDomain(), "com.norvaso.cloud_recognition_service");
    }
    const CloudRecognitionProtocol ordinary("http://127.0.0.1:1", "tok\t en", "", "c", "{}");
    EXPECT_TRUE(ordinary.createInitializationRequest().isSuccess());
}

// The recognition answers that need no server to show (the others come from one).
TEST(CloudRecognitionAnswer, StatusesAndBodiesDecideTheKind) {
    using Kind = CloudRecognitionAnswer::Kind;
    const struct {
        long status;
        const char* contentType;
        const char* body;
        Kind kind;
    } cases[] = {
        {204, "text/html", "", Kind::NotRecognized},
        {204, "application/json", "{\"ignored\": 1}", Kind::NotRecognized},
        {500, "text/html", "oops", Kind::ServerError},
        {500, "image/png", "oops", Kind::ServerError},
        {500, "application/json", "{\"error\": 1}", Kind::ServerError},
        {404, "application/json", "[1]", Kind::ServerError},
        {400, "application/json", "not json", Kind::ServerError},
        {200, "application/json", "{}", Kind::ServerError},
        {200, "text/html", "", Kind::ServerError},
        {201, "multipart/mixed; boundary=x", "--x\n", Kind::ServerError},
        {302, "text/html", "", Kind::ServerError},
        {200, "multipart/mixed; boundary=x", "", Kind::ServerError},  // no parts at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.contentType + " " + c.body);
        CloudRecognitionAnswer answer = CloudRecognitionAnswer::read(answerOf(c.status, c.contentType, c.body));
        EXPECT_EQ(answer.getKind(), c.kind);
        EXPECT_EQ(answer.createError() != nullptr, c.kind == Kind::ServerError);
        EXPECT_EQ(answer.createResponse() != nullptr, c.kind == Kind::Recognized || c.kind == Kind::NotRecognized);
    }
}

TEST(CloudRecognitionAnswer, NegativeAnswerHasEmptyValues) {
    CloudRecognitionAnswer answer = CloudRecognitionAnswer::read(answerOf(204, "text/html", ""));
    const auto response = answer.createResponse();
    ASSERT_TRUE(response);
    EXPECT_FALSE(response->isRecognized());
    EXPECT_EQ(response->getTargetInformations().getName(), "");
    EXPECT_EQ(response->getTargetInformations().getRating(), 0);
    EXPECT_EQ(response->getMetadata(), "");
    const CloudRecognitionData data = answer.createData(true);
    EXPECT_FALSE(data.wasRecognized());
    EXPECT_TRUE(data.isInContinuousRecognitionMode());
    EXPECT_EQ(data.getMetaInformation(), "{}");
    EXPECT_EQ(data.getCloudTargetCollection().str(), "");
    EXPECT_EQ(elementsOf(data.getPose()), (std::array<float, 12>{}));
}

}  // namespace
}  // namespace norvaso::universal_sdk
