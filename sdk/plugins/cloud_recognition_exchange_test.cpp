// Cloud recognition requests and answers against the recognition server of the loopback peer
// (sdk/foundation/testdata/http_peer.py), started on 127.0.0.1 by the tests: what the server
// receives (checked by Python: json for the SDK description, PIL for the uploaded JPEG) and how
// its scripted answers read.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>

#include "sdk/plugins/cloud_recognition_answer.h"
#include "sdk/plugins/cloud_recognition_protocol.h"
#include "sdk/plugins/cloud_recognition_testing.h"
#include "sdk/plugins/collection_file_testing.h"
#include "testsupport/files.h"
#include "testsupport/global_locale.h"
#include "vision/base/image_test_material.h"
#include "vision/recognition/nvc_serialization.h"

namespace norvaso::universal_sdk {
namespace {

using cloud_testing::header;
using cloud_testing::OwnedFrame;
using cloud_testing::perform;
using cloud_testing::plainAnswer;
using cloud_testing::positiveAnswer;
using cloud_testing::recordedRequests;
using cloud_testing::setScript;
using testing::HttpPeer;

const std::string kToken = "client-token-0123456789abcdef";
const std::string kCollection = "5e3f1a";
const std::string kPose12 = "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]";

const cloud_testing::ImageLibrary kImageLibrary;


class CloudRecognitionExchange : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        peer_ = new HttpPeer();
        photo_ = new ostrel::Image<unsigned char>(
            ostrel::testing::skimagePng("camera.png", true).value_or(ostrel::Image<unsigned char>()));
        if (const auto file = collection_testing::cameramanCloudStreamFile()) {
            collectionPath_ = file->string();
            collectionBytes_ = testing::readFileText(*file);
        }
    }
    static void TearDownTestSuite() {
        delete photo_;
        delete peer_;
    }

    static const std::string& collectionPath() { return collectionPath_; }

    void SetUp() override {
        ASSERT_TRUE(peer_->running()) << "the loopback peer did not start";
        ASSERT_GT(photo_->width, 0) << "camera.png of python3-skimage is missing";
        ASSERT_FALSE(collectionBytes_.empty()) << "no collection file was made";
    }

    static CloudRecognitionProtocol protocolFor(const HttpPeer& peer, const std::string& groupId = "") {
        return CloudRecognitionProtocol(peer.url(""), kToken, groupId, kCollection,
                                        createSDKDescription("Linux", "6.1", "none", "9.10.0"));
    }

    static std::unique_ptr<OwnedFrame> frame(int width, int height, sdk::ColorSpace colorSpace, float fov = 60.0f) {
        std::vector<unsigned char> photo(photo_->data, photo_->data + std::size_t(photo_->width) * photo_->height);
        return std::make_unique<OwnedFrame>(width, height, colorSpace, fov, photo, photo_->width, photo_->height);
    }

    // One recognition of a 640 x 480 grey frame with `answer` scripted; the answer as read.
    CloudRecognitionAnswer recognize(const Json::Value& answer) {
        EXPECT_TRUE(setScript(*peer_, {}, {answer}));
        CloudRecognitionProtocol protocol = protocolFor(*peer_);
        const auto cameraFrame = frame(640, 480, sdk::ColorSpace::YUV_420_NV21);
        auto request = protocol.createRecognitionRequest(cameraFrame->managed());
        EXPECT_TRUE(request.isSuccess()) << request.status.error;
        const cloud_testing::Exchange exchange = perform(request.value);
        EXPECT_TRUE(exchange.answer.has_value()) << (exchange.error ? exchange.error->getMessage() : "no answer");
        if (!exchange.answer) return CloudRecognitionAnswer::read(common_code::HTTPResponse(0, fields_, nullptr));
        return CloudRecognitionAnswer::read(*exchange.answer);
    }

    static inline HttpPeer* peer_ = nullptr;
    static inline ostrel::Image<unsigned char>* photo_ = nullptr;
    static inline std::string collectionPath_;
    static inline std::string collectionBytes_;
    std::unordered_map<std::string, std::string> fields_;
};

TEST_F(CloudRecognitionExchange, InitializationRequestAsTheServerReceivesIt) {
    ASSERT_TRUE(setScript(*peer_, {}, {}));
    const CloudRecognitionProtocol ungrouped = protocolFor(*peer_);
    const CloudRecognitionProtocol grouped = protocolFor(*peer_, "group 7");
    for (const CloudRecognitionProtocol* protocol : {&ungrouped, &grouped}) {
        auto request = protocol->createInitializationRequest();
        ASSERT_TRUE(request.isSuccess());
        EXPECT_EQ(request.value->getConnectTimeout(), std::chrono::seconds(10));
        const cloud_testing::Exchange exchange = perform(request.value);
        ASSERT_TRUE(exchange.answer.has_value());
        EXPECT_TRUE(protocol->readInitializationAnswer(*exchange.answer).success);
    }
    const Json::Value requests = recordedRequests(*peer_);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["path"].asString(), "/cloudrecognition/targetCollection/5e3f1a/initialization");
    EXPECT_EQ(requests[1]["path"].asString(), "/v4/g/group%207/i/5e3f1a/initialization");
    EXPECT_EQ(header(requests[0], "X-Version"), "1");
    EXPECT_EQ(header(requests[1], "X-Version"), std::nullopt);
    for (const Json::Value& request : requests) {
        EXPECT_EQ(request["method"].asString(), "POST");
        EXPECT_EQ(request["body_length"].asInt(), 0);
        EXPECT_EQ(header(request, "X-Token"), kToken);
        EXPECT_EQ(header(request, "X-Horizontal-FOV"), std::nullopt);
        // Python's json.dumps(sort_keys=True, separators=(",", ":")) writes the same text.
        EXPECT_EQ(header(request, "X-SDK-VERSION"), request["sdk_version_canonical"].asString());
        EXPECT_EQ(header(request, "X-SDK-VERSION"),
                  R"({"device":{"os":{"name":"Linux","version":"6.1"}},"sdk":{"extension":"none","type":"universal","version":"9.10.0"}})");
    }
}

// Texts that JSON must escape, and characters outside ASCII, come out as Python writes them.
TEST_F(CloudRecognitionExchange, SDKDescriptionMatchesPythonsCanonicalJson) {
    const std::string description =
        createSDKDescription("Te\"st\\OS \xc3\xbc", "1.0\t\x7f", "fr\xf0\x9f\x98\x80mework", "9.10.0");
    EXPECT_EQ(description, peer_->post("/canonical-json", description));
}

TEST_F(CloudRecognitionExchange, InitializationStatusesFromTheServer) {
    const std::string unable = "Unable to load target collection with id '5e3f1a'. The server responded with code '";
    const struct {
        Json::Value answer;
        bool success;
        std::string message;
    } cases[] = {
        {plainAnswer(200, "application/json", "{}"), true, ""},
        {plainAnswer(204, "text/html", ""), true, ""},
        {plainAnswer(205, "text/html", "reset"), false, unable + "205'."},
        {plainAnswer(302, "text/html", "moved"), false, unable + "302'."},
        {plainAnswer(503, "text/html", "<h1>Down for maintenance</h1>"), false, "<h1>Down for maintenance</h1>"},
        {plainAnswer(400, "application/json", "[\"not an object\"]"), false,
         "CloudTracker target collection initialization received invalid JSON response. Please contact "
         "Norvaso support for more information."},
        {plainAnswer(400, "text/plain", "plain"), false,
         "Received unknown server response while initializing the target collection"},
        {plainAnswer(401, "application/json",
                     R"({"code": 7, "reason": "r", "message": "m", "cause": [{"item": "a", "value": "b"}, 5, {}], "moreInfo": "u"})"),
         false,
         "CloudTracker could not initialize target collection '5e3f1a' with client token '****cdef'.  --  "
         "Underlaying error: 7 - r. mCauses:  -- cause 0 - a: b -- -- cause 2 - missing item: no value -- See u "
         "for more information."},
        {plainAnswer(403, "application/json", R"({"reason": "expired", "moreInfo": "https://example.org/x"})"), false,
         "CloudTracker could not initialize target collection '5e3f1a' with client token '****cdef'.  --  "
         "Underlaying error: 0 - expired. Causes:  See https://example.org/x for more information."},
    };
    const CloudRecognitionProtocol protocol = protocolFor(*peer_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.toStyledString());
        ASSERT_TRUE(setScript(*peer_, {c.answer}, {}));
        const cloud_testing::Exchange exchange = perform(protocol.createInitializationRequest().value);
        ASSERT_TRUE(exchange.answer.has_value()) << exchange.error->getMessage();
        const sdk::CallStatus outcome = protocol.readInitializationAnswer(*exchange.answer);
        EXPECT_EQ(outcome.success, c.success);
        if (!c.success) {
            EXPECT_EQ(outcome.error.getCode(), 1001);
            EXPECT_EQ(outcome.error.getDomain(), "com.norvaso.cloud_recognition_service");
            EXPECT_EQ(outcome.error.getMessage(), c.message);
        }
    }
}

// A refused port, a server that closes the connection without answering, a final status 199
// (which HTTP only has as an interim answer) and a server that stalls past the transfer's speed
// limit all end as network failures; the stalled one says the server did not answer in time.
TEST_F(CloudRecognitionExchange, NetworkFailures) {
    Json::Value closing;
    closing["close"] = true;
    Json::Value stalling = plainAnswer(200, "application/json", "{}");
    stalling["delay_ms"] = 4000;
    Json::Value interim = plainAnswer(199, "text/html", "interim");
    ASSERT_TRUE(setScript(*peer_, {closing, interim, stalling}, {closing}));

    const HttpPeer& peer = *peer_;
    const CloudRecognitionProtocol refused(
        "http://127.0.0.1:" + std::to_string(testing::refusedPort()), kToken, "", kCollection, "{}");
    const CloudRecognitionProtocol served = protocolFor(peer);
    std::vector<std::shared_ptr<common_code::NetworkRequest>> requests;
    for (const CloudRecognitionProtocol* protocol : {&refused, &served, &served, &served})
        requests.push_back(protocol->createInitializationRequest().value);
    common_code::TransferLimits quick;
    quick.lowSpeedSeconds = 1;
    requests.back()->setTransferLimits(quick);

    for (const auto& request : requests) {
        SCOPED_TRACE(request->getURL());
        const bool stalled = request == requests.back();
        const cloud_testing::Exchange exchange = perform(request);
        ASSERT_TRUE(exchange.error.has_value());
        const sdk::Error failure = served.initializationNetworkFailure(*exchange.error);
        EXPECT_EQ(failure.getCode(), 1001);
        EXPECT_EQ(failure.getDomain(), "com.norvaso.cloud_recognition_service");
        EXPECT_EQ(failure.getMessage(), (stalled ? "The cloud recognition server did not answer in time. "
                                                 : "Network connection could not be established. ") +
                                            exchange.error->getMessage());
        ASSERT_NE(failure.getUnderlyingError(), nullptr);
        EXPECT_EQ(failure.getUnderlyingError()->getCode(), exchange.error->getCode());
        EXPECT_EQ(failure.getUnderlyingError()->getDomain(), "com.norvaso.network");
        EXPECT_EQ(failure.getUnderlyingError()->getMessage(), exchange.error->getMessage());
    }

    CloudRecognitionProtocol recognizing = protocolFor(peer);
    const auto cameraFrame = frame(640, 480, sdk::ColorSpace::YUV_420_NV21);
    const cloud_testing::Exchange exchange = perform(recognizing.createRecognitionRequest(cameraFrame->managed()).value);
    ASSERT_TRUE(exchange.error.has_value());
    const sdk::Error failure = CloudRecognitionProtocol::recognitionNetworkFailure(*exchange.error);
    EXPECT_EQ(failure.getCode(), 1001);
    EXPECT_EQ(failure.getMessage(), exchange.error->getMessage());
    ASSERT_NE(failure.getUnderlyingError(), nullptr);
    EXPECT_EQ(failure.getUnderlyingError()->getDomain(), "com.norvaso.network");
}

// A token that would end the header line and start another is never sent.
TEST_F(CloudRecognitionExchange, TokenWithALineBreakSendsNothing) {
    ASSERT_TRUE(setScript(*peer_, {}, {}));
    CloudRecognitionProtocol protocol(peer_->url(""), "token\r\nX-Injected: yes", "", kCollection, "{}");
    const auto cameraFrame = frame(640, 480, sdk::ColorSpace::YUV_420_NV21);
    const auto initialization = protocol.createInitializationRequest();
    const auto recognition = protocol.createRecognitionRequest(cameraFrame->managed());
    for (const sdk::CallStatus* status : {&initialization.status, &recognition.status}) {
        EXPECT_FALSE(status->success);
        EXPECT_EQ(status->error.getCode(), 1001);
        EXPECT_EQ(status->error.getDomain(), "com.norvaso.cloud_recognition_service");
    }
    EXPECT_EQ(recordedRequests(*peer_).size(), 0u);
}

// The uploaded picture as PIL reads it: 640 wide, trunc(640 / aspect) high in single precision,
// grey from luma frames and colour from RGBA frames; the field of view with six decimals
// although the process runs under a German locale.
TEST_F(CloudRecognitionExchange, RecognitionRequestCarriesA640WideJpegAndTheFieldOfView) {
    const struct {
        int width, height;
        sdk::ColorSpace colorSpace;
        float fov;
        const char* fovText;
        const char* mode;
    } cases[] = {
        {1920, 1080, sdk::ColorSpace::YUV_420_NV21, 63.5f, "63.500000", "L"},
        {1280, 720, sdk::ColorSpace::RGBA, 58.123456f, "58.123455", "RGB"},
        {640, 480, sdk::ColorSpace::YUV_420_NV21, 60.0f, "60.000000", "L"},
        {480, 640, sdk::ColorSpace::RGBA, 45.25f, "45.250000", "RGB"},
        {1000, 1000, sdk::ColorSpace::YUV_420_888, 0.0f, "0.000000", "L"},
        {1001, 333, sdk::ColorSpace::YUV_420_NV21, 1234.5f, "1234.500000", "L"},
        {321, 97, sdk::ColorSpace::RGBA, -1.0f, "-1.000000", "RGB"},
    };
    ASSERT_TRUE(setScript(*peer_, {}, {}));
    CloudRecognitionProtocol protocol = protocolFor(*peer_);
    {
        const testing::GlobalLocale german("de_DE.UTF-8");
        for (const auto& c : cases) {
            const auto cameraFrame = frame(c.width, c.height, c.colorSpace, c.fov);
            auto request = protocol.createRecognitionRequest(cameraFrame->managed());
            ASSERT_TRUE(request.isSuccess()) << request.status.error;
            EXPECT_EQ(protocol.getRecognitionHeaderFields().at("X-Horizontal-FOV"), c.fovText);
            const cloud_testing::Exchange exchange = perform(request.value);
            ASSERT_TRUE(exchange.answer.has_value());
            EXPECT_EQ(exchange.answer->getStatusCode(), 204);
        }
    }
    const Json::Value requests = recordedRequests(*peer_);
    ASSERT_EQ(requests.size(), std::size(cases));
    for (Json::ArrayIndex i = 0; i < requests.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const Json::Value& request = requests[i];
        EXPECT_EQ(request["path"].asString(), "/cloudrecognition/targetCollection/5e3f1a/recognition");
        EXPECT_EQ(header(request, "Content-Type"), "image/jpeg");
        EXPECT_EQ(header(request, "X-Version"), "1");
        EXPECT_EQ(header(request, "X-Token"), kToken);
        EXPECT_EQ(header(request, "X-Horizontal-FOV"), c.fovText);
        EXPECT_EQ(header(request, "X-SDK-VERSION"), request["sdk_version_canonical"].asString());
        const float aspect = static_cast<float>(c.width) / static_cast<float>(c.height);
        const int height = static_cast<int>(640.0f / aspect);
        EXPECT_EQ(request["jpeg"]["format"].asString(), "JPEG") << request["jpeg"].toStyledString();
        EXPECT_EQ(request["jpeg"]["width"].asInt(), 640);
        EXPECT_EQ(request["jpeg"]["height"].asInt(), height);
        EXPECT_EQ(request["jpeg"]["mode"].asString(), c.mode);
    }
}

TEST_F(CloudRecognitionExchange, FramesThatCannotBeEncodedBuildNoRequest) {
    CloudRecognitionProtocol protocol = protocolFor(*peer_);
    // 100000 x 1: 640 / aspect is below one row. 1 x 200: far more rows than JPEG can hold.
    for (const auto& [width, height] : {std::pair{100000, 1}, {1, 200}}) {
        const auto cameraFrame = frame(width, height, sdk::ColorSpace::YUV_420_NV21);
        const auto request = protocol.createRecognitionRequest(cameraFrame->managed());
        EXPECT_FALSE(request.isSuccess());
        EXPECT_EQ(request.status.error.getCode(), 1001);
    }
    // Sizes that are not positive, and a plane shorter than its size claims.
    const std::vector<unsigned char> pixels(16);
    for (const auto& [width, height] : {std::pair{0, 480}, {640, 0}, {-640, 480}, {640, 480}}) {
        const sdk::CameraFrame cameraFrame(
            1, 1, {60.0f, {width, height}, sdk::CameraPosition::Back, sdk::ColorSpace::YUV_420_NV21, 1},
            {sdk::CameraFramePlane(pixels.data(), 16, 1, 4)});
        sdk::ManagedCameraFrame managed(cameraFrame);
        EXPECT_FALSE(protocol.createRecognitionRequest(managed).isSuccess()) << width << "x" << height;
    }
    sdk::ManagedCameraFrame empty;
    EXPECT_FALSE(protocol.createRecognitionRequest(empty).isSuccess());
}

TEST_F(CloudRecognitionExchange, PositiveAnswerCarriesPoseCollectionAndRecognitionData) {
    const std::string recognitionData =
        R"({"targetInfo": {"name": "cameraman", "rating": 3}, "metadata": {"b": 1, "a": 2}})";
    CloudRecognitionAnswer answer = recognize(positiveAnswer(kPose12, collectionPath(), recognitionData));
    ASSERT_EQ(answer.getKind(), CloudRecognitionAnswer::Kind::Recognized);

    const auto response = answer.createResponse();
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->isRecognized());
    EXPECT_EQ(response->getTargetInformations().getName(), "cameraman");
    EXPECT_EQ(response->getTargetInformations().getRating(), 3);
    EXPECT_EQ(response->getMetadata(), "{\"a\":2,\"b\":1}\n");
    EXPECT_EQ(answer.createError(), nullptr);

    const CloudRecognitionData data = answer.createData(false);
    EXPECT_TRUE(data.wasRecognized());
    EXPECT_FALSE(data.isInContinuousRecognitionMode());
    EXPECT_EQ(data.getMetaInformation(), recognitionData);
    EXPECT_EQ(data.getPose()[3], 4.0f);
    EXPECT_EQ(data.getPose()[7], 8.0f);
    EXPECT_EQ(data.getPose()[11], 12.0f);

    // The collection's bytes arrive unchanged and load as the collection they are: the server
    // streams it without the compression of a collection file.
    const std::string bytes = data.getCloudTargetCollection().str();
    ASSERT_EQ(bytes, collectionBytes_);
    ostrel::NVC collection;
    collection.configure(ostrel::CCfg());
    data.getCloudTargetCollection() >> collection;
    ASSERT_TRUE(collection.isGood());
    ASSERT_EQ(collection.getTargets().size(), 1u);
    EXPECT_EQ(collection.getTargets()[0].name, "cameraman");
}

// Metadata of every JSON kind is handed on as Python writes it compactly with sorted keys.
TEST_F(CloudRecognitionExchange, MetadataIsCompactSortedJson) {
    const std::string metadata =
        R"({"zeta": [1, -2, 2.5, true, null, "t\u00e9xt \"q\"\n"], "alpha": {"y": {}, "x": []}, "Mid": 1e3})";
    {
        const testing::GlobalLocale german("de_DE.UTF-8");  // the numbers read and write the same here
        CloudRecognitionAnswer answer = recognize(
            positiveAnswer(kPose12, collectionPath(), R"({"metadata": )" + metadata + "}"));
        ASSERT_EQ(answer.getKind(), CloudRecognitionAnswer::Kind::Recognized);
        EXPECT_EQ(answer.createResponse()->getMetadata(), peer_->post("/canonical-json", metadata) + "\n");
    }
    for (const char* scalar : {"\"just text\"", "42", "[]"}) {
        CloudRecognitionAnswer answer = recognize(
            positiveAnswer(kPose12, collectionPath(), std::string(R"({"metadata": )") + scalar + "}"));
        EXPECT_EQ(answer.createResponse()->getMetadata(), peer_->post("/canonical-json", scalar) + "\n");
    }
}

TEST_F(CloudRecognitionExchange, EmptyOrUnreadableRecognitionDataLeavesTheResponseEmpty) {
    for (const char* text : {"", "not json", "{\"other\": 1}"}) {
        SCOPED_TRACE(text);
        CloudRecognitionAnswer answer = recognize(positiveAnswer(kPose12, collectionPath(), std::string(text)));
        ASSERT_EQ(answer.getKind(), CloudRecognitionAnswer::Kind::Recognized);
        const auto response = answer.createResponse();
        EXPECT_EQ(response->getTargetInformations().getName(), "");
        EXPECT_EQ(response->getTargetInformations().getRating(), 0);
        EXPECT_EQ(response->getMetadata(), "");
        EXPECT_EQ(answer.getMetaInformation(), *text ? text : "{}");
    }
}

// A pose that is not 12 numbers gives zeros (the engine's identity), not indeterminate values.
TEST_F(CloudRecognitionExchange, UnreadablePoseGivesZeros) {
    for (const char* pose : {"[1, 2, 3]", "{}", "", "pose"}) {
        CloudRecognitionAnswer answer = recognize(positiveAnswer(std::string(pose), collectionPath(), "{}"));
        ASSERT_EQ(answer.getKind(), CloudRecognitionAnswer::Kind::Recognized) << pose;
        for (std::size_t i = 0; i < Pose::kElementCount; ++i) EXPECT_EQ(answer.getPose()[i], 0.0f) << pose;
    }
}

// What the service cannot use is the "not parsable" error over the status, with what was wrong.
TEST_F(CloudRecognitionExchange, UnusablePositiveAnswersAreNotParsable) {
    const std::string path = collectionPath();
    const Json::Value cases[] = {
        positiveAnswer(std::nullopt, path, "{}"),
        positiveAnswer(kPose12, std::nullopt, "{}"),
        positiveAnswer(kPose12, path, std::nullopt),
        positiveAnswer("[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, \"12\"]", path, "{}"),
        positiveAnswer(kPose12, path, "[1]"),
        positiveAnswer(kPose12, path, R"({"targetInfo": "cameraman"})"),
        positiveAnswer(kPose12, path, R"({"targetInfo": {"name": ["cameraman"]}})"),
        positiveAnswer(kPose12, path, R"({"targetInfo": {"rating": "3"}})"),
        positiveAnswer(kPose12, path, R"({"targetInfo": {"rating": 3000000000}})"),
    };
    for (const Json::Value& c : cases) {
        SCOPED_TRACE(c.toStyledString());
        CloudRecognitionAnswer answer = recognize(c);
        ASSERT_EQ(answer.getKind(), CloudRecognitionAnswer::Kind::ServerError);
        const std::unique_ptr<sdk::Error> error = answer.createError();
        EXPECT_EQ(error->getCode(), 1001);
        EXPECT_EQ(error->getDomain(), "com.norvaso.cloud_recognition_service");
        EXPECT_EQ(error->getMessage(),
                  "Received server response is not parsable. Please contact Norvaso support for more information.");
        ASSERT_NE(error->getUnderlyingError(), nullptr);
        EXPECT_EQ(error->getUnderlyingError()->getCode(), 200);
        EXPECT_EQ(error->getUnderlyingError()->getDomain(), "com.norvaso.cloud_recognition_server");
        EXPECT_FALSE(error->getUnderlyingError()->getMessage().empty());
    }
}

TEST_F(CloudRecognitionExchange, OtherRecognitionAnswers) {
    using Kind = CloudRecognitionAnswer::Kind;
    const std::string kUnread = "The cloud recognition server's answer could not be read (status ";
    const struct {
        Json::Value answer;
        Kind kind;
        std::string message;
        int underlyingCode;
        std::string underlyingMessage;
    } cases[] = {
        {plainAnswer(204, "text/html", ""), Kind::NotRecognized, "", 0, ""},
        {plainAnswer(500, "text/html", "Internal Server Error"), Kind::ServerError,
         kUnread + "500, content type 'text/html').", 500, ""},
        {plainAnswer(500, "text/plain", "Internal Server Error"), Kind::ServerError,
         kUnread + "500, content type 'text/plain').", 500, ""},
        {plainAnswer(500, "application/json", "{\"error\": \"overloaded\"}"), Kind::ServerError,
         "Internal cloud recognition server error occured", 500, "{\"error\": \"overloaded\"}"},
        {plainAnswer(500, "application/json", "[1]"), Kind::ServerError,
         "Received server response is not parsable. Please contact Norvaso support for more information.", 500, ""},
        {plainAnswer(200, "application/json", "{\"recognized\": true}"), Kind::ServerError,
         kUnread + "200, content type 'application/json').", 200, ""},
        {plainAnswer(201, "text/html", "created"), Kind::ServerError, kUnread + "201, content type 'text/html').",
         201, ""},
        {plainAnswer(302, "text/html", "moved"), Kind::ServerError, kUnread + "302, content type 'text/html').", 302,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.toStyledString());
        CloudRecognitionAnswer answer = recognize(c.answer);
        ASSERT_EQ(answer.getKind(), c.kind);
        if (c.kind == Kind::NotRecognized) {
            EXPECT_FALSE(answer.createResponse()->isRecognized());
            EXPECT_EQ(answer.createData(false).getMetaInformation(), "{}");
        }
        if (c.kind != Kind::ServerError) continue;
        const std::unique_ptr<sdk::Error> error = answer.createError();
        EXPECT_EQ(error->getCode(), 1001);
        EXPECT_EQ(error->getMessage(), c.message);
        ASSERT_NE(error->getUnderlyingError(), nullptr);
        EXPECT_EQ(error->getUnderlyingError()->getCode(), c.underlyingCode);
        EXPECT_EQ(error->getUnderlyingError()->getDomain(), "com.norvaso.cloud_recognition_server");
        EXPECT_EQ(error->getUnderlyingError()->getMessage(), c.underlyingMessage);
    }
}

// Over TLS the server's certificate is trusted through the request's certificate-authority
// file; without that file the same exchange fails verification.
TEST_F(CloudRecognitionExchange, OverTlsWithAPrivateCertificateAuthority) {
    HttpPeer tls(HttpPeer::Transport::Tls);
    ASSERT_TRUE(tls.running()) << "the TLS peer did not start";
    ASSERT_TRUE(setScript(tls, {plainAnswer(200, "application/json", "{}")},
                          {positiveAnswer(kPose12, collectionPath(), R"({"targetInfo": {"name": "cameraman", "rating": 1}})")}));
    CloudRecognitionProtocol protocol = protocolFor(tls);

    const cloud_testing::Exchange unverified = perform(protocol.createInitializationRequest().value);
    ASSERT_TRUE(unverified.error.has_value());

    protocol.setCertificateAuthorityFile(tls.certificate().string());
    const cloud_testing::Exchange initialization = perform(protocol.createInitializationRequest().value);
    ASSERT_TRUE(initialization.answer.has_value()) << initialization.error->getMessage();
    EXPECT_TRUE(protocol.readInitializationAnswer(*initialization.answer).success);

    const auto cameraFrame = frame(1280, 720, sdk::ColorSpace::YUV_420_NV21);
    const cloud_testing::Exchange recognition =
        perform(protocol.createRecognitionRequest(cameraFrame->managed()).value);
    ASSERT_TRUE(recognition.answer.has_value()) << recognition.error->getMessage();
    CloudRecognitionAnswer answer = CloudRecognitionAnswer::read(*recognition.answer);
    ASSERT_EQ(answer.getKind(), CloudRecognitionAnswer::Kind::Recognized);
    EXPECT_EQ(answer.createResponse()->getTargetInformations().getName(), "cameraman");
    EXPECT_EQ(answer.createData(true).getCloudTargetCollection().str(), collectionBytes_);

    const Json::Value requests = recordedRequests(tls);
    ASSERT_EQ(requests.size(), 2u);  // the unverified attempt never reached the server
    EXPECT_EQ(requests[1]["jpeg"]["height"].asInt(), 360);
}

}  // namespace
}  // namespace norvaso::universal_sdk
