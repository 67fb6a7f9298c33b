// The cloud recognition service against the scripted recognition server of the loopback peer
// (sdk/foundation/testdata/http_peer.py, plain and TLS), with camera frames that ffmpeg made from
// a photograph going through the runtime's camera service, and continuous recognition on a
// scheduling clock the test moves.
#include "sdk/plugins/cloud_recognition_service_internal.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sdk/plugins/cloud_recognition_service_testing.h"
#include "sdk/plugins/cloud_recognition_testing.h"
#include "sdk/plugins/collection_file_testing.h"
#include "testsupport/files.h"
#include "testsupport/threads.h"

namespace norvaso::universal_sdk {
namespace {

using namespace std::chrono_literals;
using cloud_testing::CloudSdk;
using cloud_testing::describe;
using cloud_testing::header;
using cloud_testing::plainAnswer;
using cloud_testing::positiveAnswer;
using cloud_testing::recordedRequests;
using cloud_testing::RecordingCloudObserver;
using cloud_testing::responseRecorder;
using cloud_testing::setScript;
using plugin_testing::Events;
using testing::HttpPeer;
using Trace = std::vector<std::string>;

const std::string kToken = "client-token-0123456789abcdef";
const std::string kCollection = "5e3f1a";
const std::string kPose12 = "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]";
const std::string kRecognitionData = R"({"targetInfo": {"name": "cameraman", "rating": 2}, "metadata": {"b": 1, "a": 2}})";
const std::string kServiceDomain = "com.norvaso.cloud_recognition_service";
const cloud_testing::ImageLibrary kImageLibrary;

// An answer that holds its request until the test opens `gate` (gate names are unique per
// peer process).
Json::Value held(Json::Value answer, const std::string& gate) {
    answer["gate"] = gate;
    return answer;
}

Json::Value notRecognized() { return plainAnswer(204, "text/html", ""); }

// The process's peak resident memory so far, in bytes.
long peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

class CloudRecognitionServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        peer_ = new HttpPeer();
        if (auto nv21 = cloud_testing::chelseaNv21()) frameBytes_ = new std::vector<unsigned char>(std::move(*nv21));
        if (const auto file = collection_testing::cameramanCloudStreamFile()) {
            collectionPath_ = file->string();
            collectionBytes_ = testing::readFileText(*file);
        }
    }
    static void TearDownTestSuite() {
        delete frameBytes_;
        delete peer_;
    }
    void SetUp() override {
        ASSERT_TRUE(peer_->running()) << "the loopback peer did not start";
        ASSERT_NE(frameBytes_, nullptr) << "no camera frame (ffmpeg, python3-skimage's chelsea.png)";
        ASSERT_FALSE(collectionBytes_.empty()) << "no collection file was made";
        sdk_ = std::make_unique<CloudSdk>();
    }

    std::shared_ptr<CloudRecognitionServiceInternal> makeService(const std::string& token = kToken,
                                                                 const std::string& base = "") {
        return std::make_shared<CloudRecognitionServiceInternal>(*sdk_, token, "", kCollection,
                                                                 base.empty() ? peer_->url("") : base, nullptr);
    }
    // One camera frame through the camera service, on this thread (the camera thread here).
    void frame() {
        sdk_->camera()->newUnmanagedCameraFrameAvailable(cloud_testing::nv21CameraFrame(*frameBytes_, ++frameId_));
    }
    Json::Value positive() const { return positiveAnswer(kPose12, collectionPath_, kRecognitionData); }
    // Waits (bounded) until the server has received `count` requests since its script was set.
    static Json::Value waitForRequests(Json::ArrayIndex count) {
        Json::Value requests;
        for (int i = 0; i < 2000; ++i) {
            requests = recordedRequests(*peer_);
            if (requests.size() >= count) break;
            std::this_thread::sleep_for(5ms);
        }
        return requests;
    }
    // In continuous recognition at 100 ms: a frame at once, then one per 100 ms step until
    // `count` requests are out (on as many sessions while the server holds the answers).
    void sendContinuousFrames(Json::ArrayIndex count) {
        frame();
        ASSERT_EQ(waitForRequests(1).size(), 1u);
        for (Json::ArrayIndex sent = 2; sent <= count; ++sent) {
            sdk_->advance(100ms);
            frame();
            ASSERT_EQ(waitForRequests(sent).size(), sent);
        }
    }
    // A single recognition after everything else: once it is answered, a request that an
    // earlier frame had queued on the main session has been answered too.
    void sentinel(CloudRecognitionServiceInternal& service, std::size_t eventsBefore) {
        service.recognize(responseRecorder("sentinel", events_));
        frame();
        events_.waitFor(eventsBefore + 1);
    }

    static inline HttpPeer* peer_ = nullptr;
    static inline std::vector<unsigned char>* frameBytes_ = nullptr;
    static inline std::string collectionPath_;
    static inline std::string collectionBytes_;
    std::unique_ptr<CloudSdk> sdk_;
    Events events_;
    long frameId_ = 0;
};

const std::string kRecognizedText = "recognized cameraman 2 {\"a\":2,\"b\":1}\n";

sdk::CloudRecognitionService::LoadCompletion loadRecorder(Events& events, const CloudRecognitionServiceInternal& service) {
    return [&events, &service](bool success, std::unique_ptr<sdk::Error> error) {
        events.record(std::string("load ") + (success ? "success" : "failure " + describe(*error)) +
                      " loaded=" + std::to_string(service.isLoaded()));
    };
}

// Observers added before the outcome hear it when it arrives, after the completion; one added
// later hears the last success, or else the last failure; one added before any outcome hears
// nothing at once.
TEST_F(CloudRecognitionServiceTest, InitializationOutcomesReachCompletionThenObservers) {
    const std::string failure =
        "CloudTracker could not initialize target collection '5e3f1a' with client token '****cdef'.  --  "
        "Underlaying error: 7 - r. mCauses:  See u for more information.";
    ASSERT_TRUE(setScript(*peer_,
                          {plainAnswer(401, "application/json", R"({"code": 7, "reason": "r", "message": "m", "moreInfo": "u"})"),
                           notRecognized()},
                          {}));
    const auto service = makeService();
    RecordingCloudObserver early("early", events_), late("late", events_), last("last", events_);
    service->addObserver(early);
    EXPECT_EQ(events_.count(), 0u);
    EXPECT_EQ(service->getState(), CloudRecognitionServiceInternal::Created);

    service->load(loadRecorder(events_, *service));
    EXPECT_EQ(service->getState(), CloudRecognitionServiceInternal::InitializationSent);
    EXPECT_EQ(events_.waitFor(2), (Trace{"load failure 1001 " + kServiceDomain + " '" + failure + "' loaded=0",
                                        "early failed " + failure}));
    EXPECT_EQ(service->getState(), CloudRecognitionServiceInternal::InitializationSent);
    service->addObserver(late);
    EXPECT_EQ(events_.all().back(), "late failed " + failure);

    service->load(loadRecorder(events_, *service));
    EXPECT_EQ(events_.waitFor(6), (Trace{"load failure 1001 " + kServiceDomain + " '" + failure + "' loaded=0",
                                        "early failed " + failure, "late failed " + failure, "load success loaded=1",
                                        "early initialized", "late initialized"}));
    EXPECT_TRUE(service->isLoaded());
    EXPECT_TRUE(service->isInitialized());
    service->addObserver(last);
    EXPECT_EQ(events_.all().back(), "last initialized");
    for (auto* observer : {&early, &late, &last}) service->removeObserver(*observer);

    const Json::Value requests = recordedRequests(*peer_);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["path"].asString(), "/cloudrecognition/targetCollection/5e3f1a/initialization");
}

// The image tracker built on the service loads it when it is set up, and the application loads
// it too: the second load joins the request under way. Against an answer dripped slower than
// the exchange deadline allows, the application hears within that one deadline, and hears that
// the server did not answer in time; the server saw one request. A load after the outcome sends
// its own.
TEST_F(CloudRecognitionServiceTest, ALoadWhileOneIsUnderWayJoinsIt) {
    constexpr auto kDeadline = 3s;
    Json::Value drip = plainAnswer(200, "application/json", std::string(1000, ' '));
    drip["drip_ms"] = 400;
    ASSERT_TRUE(setScript(*peer_, {drip, drip}, {}));
    const auto service = makeService();
    service->setExchangeDeadline(kDeadline);
    RecordingCloudObserver tracker("tracker", events_);
    service->addObserver(tracker);

    service->load({});  // the tracker's own
    const auto asked = std::chrono::steady_clock::now();
    service->load(loadRecorder(events_, *service));
    const Trace told = events_.waitFor(2, 20s);
    const auto waited = std::chrono::steady_clock::now() - asked;
    ASSERT_EQ(told.size(), 2u);
    const std::string late = "The cloud recognition server did not answer in time. ";
    EXPECT_EQ(told[0].rfind("load failure 1001 " + kServiceDomain + " '" + late, 0), 0u) << told[0];
    EXPECT_EQ(told[1].rfind("tracker failed " + late, 0), 0u) << told[1];
    // The slack is for a loaded machine under the sanitizers; two deadlines are 6 s.
    EXPECT_LT(waited, kDeadline + 2s);
    EXPECT_EQ(recordedRequests(*peer_).size(), 1u);

    ASSERT_TRUE(setScript(*peer_, {plainAnswer(200, "application/json", "{}")}, {}));
    service->load(loadRecorder(events_, *service));
    EXPECT_EQ(events_.waitFor(4).back(), "tracker initialized");
    EXPECT_EQ(recordedRequests(*peer_).size(), 1u);
    service->removeObserver(tracker);
}

// A refused connection fails with the network's message under the service's text; a token
// that cannot be sent fails before load returns, on its thread, sending nothing.
TEST_F(CloudRecognitionServiceTest, NetworkFailureAndUnsendableTokenFailTheLoad) {
    ASSERT_TRUE(setScript(*peer_, {}, {}));
    const auto refused = makeService(kToken, "http://127.0.0.1:" + std::to_string(testing::refusedPort()));
    refused->load(loadRecorder(events_, *refused));
    const Trace told = events_.waitFor(1);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("load failure 1001 " + kServiceDomain + " 'Network connection could not be established. "
                            "Error executing network session request' over ",
                            0),
              0u)
        << told[0];

    events_.clear();
    const auto broken = makeService("token\r\nX-Injected: 1");
    RecordingCloudObserver observer("tracker", events_);
    broken->addObserver(observer);
    broken->load(loadRecorder(events_, *broken));
    const Trace calls = events_.all();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rfind("load failure 1001 " + kServiceDomain + " 'The client token contains a line break", 0), 0u);
    EXPECT_EQ(calls[1].rfind("tracker failed The client token contains a line break", 0), 0u);
    broken->removeObserver(observer);
    EXPECT_EQ(recordedRequests(*peer_).size(), 0u);
}

// Also before any load: two recognize calls before a frame send one request, whose answer
// goes to the second handler and to the observers.
TEST_F(CloudRecognitionServiceTest, TwoRecognizeCallsBeforeAFrameSendOneRequest) {
    ASSERT_TRUE(setScript(*peer_, {}, {positive()}));
    const auto service = makeService();
    RecordingCloudObserver tracker("tracker", events_);
    service->addObserver(tracker);
    service->recognize(responseRecorder("first", events_));
    service->recognize(responseRecorder("second", events_));
    frame();
    frame();
    EXPECT_EQ(events_.waitFor(2),
              (Trace{"second " + kRecognizedText, "tracker data recognized single " +
                                                     std::to_string(collectionBytes_.size()) + " bytes " + kRecognitionData}));
    EXPECT_EQ(tracker.collection, collectionBytes_);
    EXPECT_EQ(tracker.translation, (std::vector<float>{4, 8, 12}));
    EXPECT_EQ(service->getState(), CloudRecognitionServiceInternal::Recognized);
    EXPECT_EQ(service->getCurrentlyActiveTarvelleTargetCollectionId(), 1);
    EXPECT_TRUE(service->getUnusedTarvelleTargetCollectionIds().empty());

    sentinel(*service, 2);
    const Json::Value requests = recordedRequests(*peer_);
    ASSERT_EQ(requests.size(), 2u);  // the second frame sent nothing
    EXPECT_EQ(requests[0]["path"].asString(), "/cloudrecognition/targetCollection/5e3f1a/recognition");
    EXPECT_EQ(header(requests[0], "X-Horizontal-FOV"), "63.500000");
    EXPECT_EQ(requests[0]["jpeg"]["format"].asString(), "JPEG");
    EXPECT_EQ(requests[0]["jpeg"]["width"].asInt(), 640);
    EXPECT_EQ(requests[0]["jpeg"]["height"].asInt(), 480);
    service->removeObserver(tracker);
}

TEST_F(CloudRecognitionServiceTest, PositiveAnswersMoveTheActiveIdANegativeOneChangesNothing) {
    ASSERT_TRUE(setScript(*peer_, {}, {positive(), positive(), positive(), notRecognized()}));
    const auto service = makeService();
    RecordingCloudObserver tracker("tracker", events_);
    service->addObserver(tracker);
    for (std::size_t i = 1; i <= 3; ++i) {
        service->recognize(responseRecorder("h", events_));
        frame();
        events_.waitFor(2 * i);
    }
    EXPECT_EQ(service->getCurrentlyActiveTarvelleTargetCollectionId(), 3);
    EXPECT_EQ(service->getUnusedTarvelleTargetCollectionIds(), (std::vector<std::int64_t>{1, 2}));

    events_.clear();
    service->recognize(responseRecorder("h", events_));
    frame();
    EXPECT_EQ(events_.waitFor(2), (Trace{"h not recognized  0 ", "tracker data not recognized single 0 bytes {}"}));
    EXPECT_EQ(service->getState(), CloudRecognitionServiceInternal::Recognized);
    EXPECT_EQ(service->getCurrentlyActiveTarvelleTargetCollectionId(), 3);
    EXPECT_EQ(service->getUnusedTarvelleTargetCollectionIds(), (std::vector<std::int64_t>{1, 2}));
    service->resetUnusedTarvelleTargetCollectionIds();
    EXPECT_TRUE(service->getUnusedTarvelleTargetCollectionIds().empty());
    service->removeObserver(tracker);
}

// Answers the service cannot use or read, server errors and transfer failures reach the
// response handler as error 1001 and no observer.
TEST_F(CloudRecognitionServiceTest, HostileAndUnreadableAnswersReachNoObserver) {
    const std::string notParsable =
        "1001 " + kServiceDomain +
        " 'Received server response is not parsable. Please contact Norvaso support for more information.' over ";
    const std::string path = collectionPath_;
    Json::Value closed;
    closed["close"] = true;
    const struct {
        Json::Value answer;
        std::string told;  // the start of what the handler is told
    } hostile[] = {
        // First, on a fresh connection: one that the server closes unanswered after it was
        // reused is tried again by the transfer library, which would then read the next answer.
        {closed, "1001 " + kServiceDomain + " 'Error executing network session request' over "},
        {positiveAnswer(std::nullopt, path, "{}"), notParsable + "200 com.norvaso.cloud_recognition_server"},
        {positiveAnswer(kPose12, std::nullopt, "{}"), notParsable + "200"},
        {positiveAnswer(kPose12, path, std::nullopt), notParsable + "200"},
        {positiveAnswer("[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, \"12\"]", path, "{}"), notParsable + "200"},
        {positiveAnswer(kPose12, path, "[1]"), notParsable + "200"},
        {positiveAnswer(kPose12, path, R"({"targetInfo": "cameraman"})"), notParsable + "200"},
        {positiveAnswer(kPose12, path, R"({"targetInfo": {"rating": "3"}})"), notParsable + "200"},
        {plainAnswer(500, "application/json", "[1]"), notParsable + "500"},
        {plainAnswer(503, "application/json", R"({"error": "overloaded"})"),
         "1001 " + kServiceDomain + " 'Internal cloud recognition server error occured' over 503 "
                                    "com.norvaso.cloud_recognition_server '{\"error\": \"overloaded\"}'"},
        {plainAnswer(500, "text/html", "Internal Server Error"),
         "1001 " + kServiceDomain + " 'The cloud recognition server's answer could not be read (status 500, "
                                    "content type 'text/html').' over 500 com.norvaso.cloud_recognition_server ''"},
    };
    std::vector<Json::Value> script;
    for (const auto& c : hostile) script.push_back(c.answer);
    script.push_back(notRecognized());
    ASSERT_TRUE(setScript(*peer_, {}, script));

    RecordingCloudObserver tracker("tracker", events_);  // outlives the service
    const auto service = makeService();
    service->addObserver(tracker);
    for (std::size_t i = 0; i < std::size(hostile); ++i) {
        SCOPED_TRACE(hostile[i].answer.toStyledString());
        service->recognize(responseRecorder("h", events_));
        frame();
        const Trace told = events_.waitFor(i + 1);
        ASSERT_EQ(told.size(), i + 1);
        EXPECT_EQ(told[i].rfind("h error " + hostile[i].told, 0), 0u) << told[i];
    }
    sentinel(*service, std::size(hostile));
    const Trace told = events_.waitFor(std::size(hostile) + 2);
    EXPECT_EQ(told.size(), std::size(hostile) + 2);
    EXPECT_EQ(told[std::size(hostile)], "sentinel not recognized  0 ");
    EXPECT_EQ(told.back(), "tracker data not recognized single 0 bytes {}");
    EXPECT_EQ(service->getState(), CloudRecognitionServiceInternal::Created);
    EXPECT_EQ(service->getCurrentlyActiveTarvelleTargetCollectionId(), 0);
    service->removeObserver(tracker);
}

// Whatever the server does, each recognition's handler hears exactly one outcome within the
// exchange deadline, and what it hears stays small: an answer dripped slower than the deadline
// allows, an error document far longer than any message, an answer larger than any recognition
// answer, and answers the service cannot read. The process's peak memory grows by a small
// multiple of the largest body at most.
TEST_F(CloudRecognitionServiceTest, EveryRequestHearsOneBoundedOutcome) {
    constexpr auto kDeadline = 8s;
    constexpr long kErrorDocumentBytes = 20L << 20;
    const std::string cannotRead = "1001 " + kServiceDomain + " 'The cloud recognition server's answer could not be read";
    Json::Value drip = plainAnswer(200, "multipart/mixed; boundary=x", std::string(1000, 'x'));
    drip["drip_ms"] = 400;
    Json::Value longError = plainAnswer(500, "application/json", R"({"error": "FILL"})");
    longError["fill"].append("FILL");
    longError["fill"].append(Json::Int64{kErrorDocumentBytes});
    Json::Value huge = plainAnswer(200, "multipart/mixed; boundary=x", std::string(1 << 20, 'x'));
    huge["repeat"] = 40;
    const struct {
        const char* name;
        Json::Value answer;
        std::string told;  // the start of what the handler is told
    } cases[] = {
        {"dripped", drip, "1001 " + kServiceDomain + " 'The cloud recognition server did not answer in time."},
        {"long error document", longError,
         "1001 " + kServiceDomain + " 'Internal cloud recognition server error occured' over 500 "
                                    "com.norvaso.cloud_recognition_server '{\"error\": \"xxxx"},
        {"larger than any answer", huge,
         "1001 " + kServiceDomain + " 'The cloud recognition server's answer is larger than any recognition answer"},
        {"5xx text", plainAnswer(503, "text/html", "Service Unavailable"),
         cannotRead + " (status 503, content type 'text/html').'"},
        {"redirection", plainAnswer(302, "text/html", "moved"), cannotRead + " (status 302, content type 'text/html').'"},
        {"200 JSON", plainAnswer(200, "application/json", "{}"),
         cannotRead + " (status 200, content type 'application/json').'"},
        {"200 text", plainAnswer(200, "text/plain", "hello"), cannotRead + " (status 200, content type 'text/plain').'"},
        {"form data", plainAnswer(200, "multipart/form-data; boundary=x", "--x--\n"),
         cannotRead + " (status 200, content type 'multipart/form-data; boundary=x').'"},
    };
    std::vector<Json::Value> script;
    for (const auto& c : cases) script.push_back(c.answer);
    script.push_back(notRecognized());
    ASSERT_TRUE(setScript(*peer_, {}, script));

    const long peakBefore = peakResidentBytes();
    const auto service = makeService();
    service->setExchangeDeadline(kDeadline);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto sent = std::chrono::steady_clock::now();
        service->recognize(responseRecorder("h", events_));
        frame();
        const Trace told = events_.waitFor(i + 1, 20s);
        ASSERT_EQ(told.size(), i + 1);
        // The slack is for a loaded machine under the sanitizers; a hang shows as 20 s.
        EXPECT_LT(std::chrono::steady_clock::now() - sent, kDeadline + 5s);
        EXPECT_EQ(told[i].rfind("h error " + cases[i].told, 0), 0u) << told[i].substr(0, 400);
        EXPECT_LT(told[i].size(), 8u * 1024) << "what the handler hears is cut";
    }
    sentinel(*service, std::size(cases));
    const Trace told = events_.waitFor(std::size(cases) + 1);
    EXPECT_EQ(told.size(), std::size(cases) + 1);
    EXPECT_EQ(told.back(), "sentinel not recognized  0 ");
    const long grown = peakResidentBytes() - peakBefore;
    std::printf("peak resident memory grew by %ld MiB\n", grown >> 20);
    EXPECT_LT(grown, 8 * kErrorDocumentBytes);
}

// Frames go at once after the start, then one per 500 ms of unpaused time on the scheduling
// clock.
TEST_F(CloudRecognitionServiceTest, ContinuousRecognitionFollowsTheSchedulingClock) {
    ASSERT_TRUE(setScript(*peer_, {}, {notRecognized()}));
    const auto service = makeService();
    service->startContinuousRecognitionWithInterval(500ms, nullptr, responseRecorder("h", events_));
    EXPECT_TRUE(service->isContinuousRecognitionRunning());
    EXPECT_EQ(service->getContinuousRecognitionInterval(), 500ms);

    std::size_t sent = 0;
    const auto expectSent = [&](bool expected) {
        frame();
        if (!expected) return;
        events_.waitFor(++sent);
    };
    expectSent(true);
    expectSent(false);
    sdk_->advance(300ms);
    expectSent(false);
    sdk_->advance(200ms);
    expectSent(true);
    sdk_->stop();  // a second of pause does not count
    sdk_->clockMilliseconds += 1000;
    sdk_->start();
    sdk_->advance(0ms);
    expectSent(false);
    sdk_->advance(499ms);
    expectSent(false);
    sdk_->advance(1ms);
    expectSent(true);

    service->stopContinuousRecognition();
    EXPECT_FALSE(service->isContinuousRecognitionRunning());
    sdk_->advance(500ms);
    expectSent(false);
    sentinel(*service, sent);
    EXPECT_EQ(events_.all(), (Trace{"h not recognized  0 ", "h not recognized  0 ", "h not recognized  0 ",
                                   "sentinel not recognized  0 "}));
    EXPECT_EQ(recordedRequests(*peer_).size(), 4u);
}

// The main session and three more are busy: the due frame is dropped and the interruption
// handler hears 1000 ms, whatever the interval.
TEST_F(CloudRecognitionServiceTest, AllSessionsBusyDropTheFrameAndInterrupt) {
    std::vector<Json::Value> script;
    for (int i = 0; i < 4; ++i) script.push_back(held(notRecognized(), "busy-" + std::to_string(i)));
    ASSERT_TRUE(setScript(*peer_, {}, script));
    const auto service = makeService();
    service->startContinuousRecognitionWithInterval(
        100ms, [this](std::chrono::milliseconds suggested) { events_.record("interrupted " + std::to_string(suggested.count())); },
        responseRecorder("h", events_));
    ASSERT_NO_FATAL_FAILURE(sendContinuousFrames(4));
    sdk_->advance(100ms);
    frame();
    EXPECT_EQ(events_.all(), Trace{"interrupted 1000"});

    for (int i = 0; i < 4; ++i) peer_->openGate("busy-" + std::to_string(i));
    EXPECT_EQ(events_.waitFor(5).size(), 5u);
    EXPECT_EQ(recordedRequests(*peer_).size(), 4u);
    service->stopContinuousRecognition();
}

// A 200 on an additional session pauses every additional session: the answer still held on
// one of them is never delivered, while the main session's is.
TEST_F(CloudRecognitionServiceTest, PositiveAnswerOnAnAdditionalSessionPausesTheOthers) {
    ASSERT_TRUE(setScript(*peer_, {}, {held(notRecognized(), "main-held"), held(notRecognized(), "side-held"), positive()}));
    const auto service = makeService();
    RecordingCloudObserver tracker("tracker", events_);
    service->addObserver(tracker);
    service->startContinuousRecognitionWithInterval(100ms, nullptr, responseRecorder("h", events_));
    ASSERT_NO_FATAL_FAILURE(sendContinuousFrames(3));
    const std::string data = "tracker data recognized continuous " + std::to_string(collectionBytes_.size()) + " bytes " +
                             kRecognitionData;
    EXPECT_EQ(events_.waitFor(2), (Trace{"h " + kRecognizedText, data}));
    service->stopContinuousRecognition();

    peer_->openGate("side-held");
    peer_->openGate("main-held");
    events_.waitFor(4);
    sentinel(*service, 4);
    events_.waitFor(6);
    EXPECT_EQ(events_.all(), (Trace{"h " + kRecognizedText, data, "h not recognized  0 ",
                                   "tracker data not recognized continuous 0 bytes {}",
                                   "sentinel " + kRecognizedText,
                                   "tracker data recognized single " + std::to_string(collectionBytes_.size()) +
                                       " bytes " + kRecognitionData}));
    EXPECT_EQ(service->getCurrentlyActiveTarvelleTargetCollectionId(), 2);
    EXPECT_EQ(service->getUnusedTarvelleTargetCollectionIds(), (std::vector<std::int64_t>{1}));
    service->removeObserver(tracker);
}

TEST_F(CloudRecognitionServiceTest, StopDoesNotCancelARequestInFlight) {
    ASSERT_TRUE(setScript(*peer_, {}, {held(positive(), "stop-held"), notRecognized()}));
    const auto service = makeService();
    RecordingCloudObserver tracker("tracker", events_);
    service->addObserver(tracker);
    service->startContinuousRecognitionWithInterval(100ms, nullptr, responseRecorder("h", events_));
    frame();
    ASSERT_EQ(waitForRequests(1).size(), 1u);
    service->stopContinuousRecognition();
    sdk_->advance(100ms);
    frame();  // nothing is due any more
    peer_->openGate("stop-held");
    EXPECT_EQ(events_.waitFor(2), (Trace{"h " + kRecognizedText, "tracker data recognized continuous " +
                                                                   std::to_string(collectionBytes_.size()) +
                                                                   " bytes " + kRecognitionData}));
    service->removeObserver(tracker);
    sentinel(*service, 2);
    EXPECT_EQ(recordedRequests(*peer_).size(), 2u);
}

// Observers hear "destroyed" only once every session is closed (their threads ended); the
// answers still held are never delivered.
TEST_F(CloudRecognitionServiceTest, DestructionClosesTheSessionsBeforeObserversHear) {
    ASSERT_TRUE(setScript(*peer_, {}, {held(notRecognized(), "destroy-held")}));
    const std::size_t threads = testing::processThreadCount();
    auto service = makeService();
    RecordingCloudObserver tracker("tracker", events_);
    tracker.onDestroyed = [&] { events_.record("threads " + std::to_string(testing::processThreadCount() - threads)); };
    service->addObserver(tracker);
    service->startContinuousRecognitionWithInterval(100ms, nullptr, responseRecorder("h", events_));
    frame();
    ASSERT_EQ(waitForRequests(1).size(), 1u);
    sdk_->advance(100ms);
    frame();
    ASSERT_EQ(waitForRequests(2).size(), 2u);
    EXPECT_EQ(testing::processThreadCount(), threads + 2);
    service.reset();
    EXPECT_EQ(events_.all(), (Trace{"tracker destroyed", "threads 0"}));
    peer_->openGate("destroy-held");
}

// The response handler lets go of the last reference: the service goes on the session's own
// thread once the answer is handled, without waiting for that thread; the network manager ends
// it at its next close.
TEST_F(CloudRecognitionServiceTest, AResponseHandlerMayDropTheLastReference) {
    ASSERT_TRUE(setScript(*peer_, {}, {notRecognized()}));
    const std::size_t threads = testing::processThreadCount();
    auto service = makeService();
    RecordingCloudObserver tracker("tracker", events_);
    std::thread::id destroyedOn;
    tracker.onDestroyed = [&] { destroyedOn = std::this_thread::get_id(); };
    service->addObserver(tracker);
    service->recognize([&](std::unique_ptr<sdk::CloudRecognitionServiceResponse>, std::unique_ptr<sdk::Error>) {
        events_.record("answered");
        service.reset();
    });
    frame();
    EXPECT_EQ(events_.waitFor(3),
              (Trace{"answered", "tracker data not recognized single 0 bytes {}", "tracker destroyed"}));
    EXPECT_EQ(service, nullptr);
    EXPECT_NE(destroyedOn, std::this_thread::get_id());
    sdk_->network.closeNetworkSession(sdk_->network.openNetworkSession());
    EXPECT_EQ(testing::processThreadCount(), threads);
}

// Refuses to let the camera service go, as a computer vision service with trackers does.
class CameraKeeper : public ServiceManagerObserver {
public:
    bool proceedServiceTermination(const ServiceIdentifier& identifier) override {
        return !(identifier == ServiceIdentifier::Camera);
    }
};

// The service registers the camera service, keeps it while it lives and asks it to go when it
// goes; it leaves a camera service that stays, also a paused one.
TEST_F(CloudRecognitionServiceTest, TheCameraServiceIsKeptWhileTheServiceLives) {
    ServiceManager& manager = sdk_->serviceManager;
    EXPECT_FALSE(manager.isServiceRegistered(ServiceIdentifier::Camera));
    auto service = makeService();
    ASSERT_TRUE(manager.isServiceRegistered(ServiceIdentifier::Camera));
    EXPECT_TRUE(sdk_->camera()->hasObserver(*service));
    manager.unregisterService(ServiceIdentifier::Camera);
    EXPECT_TRUE(manager.isServiceRegistered(ServiceIdentifier::Camera));
    service.reset();
    EXPECT_FALSE(manager.isServiceRegistered(ServiceIdentifier::Camera));

    CameraKeeper keeper;
    manager.addObserver(keeper);
    service = makeService();
    ASSERT_TRUE(sdk_->camera()->hasObserver(*service));
    const std::size_t others = sdk_->camera()->getObserverCount() - 1;  // the runtime's own
    service->recognize(responseRecorder("h", events_));
    sdk_->stop();
    EXPECT_EQ(sdk_->camera()->getState(), ServiceState::Paused);
    service.reset();
    ASSERT_TRUE(manager.isServiceRegistered(ServiceIdentifier::Camera));
    EXPECT_EQ(sdk_->camera()->getObserverCount(), others);
    frame();  // reaches no service
    manager.removeObserver(keeper);
}

// A stop and a start before the scheduling service's next update: the restart sends the next
// frame at once and keeps the trigger running.
TEST_F(CloudRecognitionServiceTest, StopThenStartBeforeTheNextUpdateKeepsTheTrigger) {
    ASSERT_TRUE(setScript(*peer_, {}, {notRecognized()}));
    const auto service = makeService();
    service->startContinuousRecognitionWithInterval(500ms, nullptr, responseRecorder("h", events_));
    frame();
    events_.waitFor(1);
    service->stopContinuousRecognition();
    service->startContinuousRecognitionWithInterval(500ms, nullptr, responseRecorder("h", events_));
    frame();
    events_.waitFor(2);
    sdk_->advance(500ms);
    frame();
    EXPECT_EQ(events_.waitFor(3).size(), 3u);
    EXPECT_EQ(recordedRequests(*peer_).size(), 3u);
    service->stopContinuousRecognition();
}

// A frame the converter refuses is reported to the response handler.
TEST_F(CloudRecognitionServiceTest, AFrameThatCannotBeEncodedIsReported) {
    const auto service = makeService();
    service->recognize(responseRecorder("h", events_));
    const std::vector<unsigned char> pixels(16);
    sdk_->camera()->newUnmanagedCameraFrameAvailable(sdk::CameraFrame(
        1, 1, {60.0f, {0, 480}, sdk::CameraPosition::Back, sdk::ColorSpace::YUV_420_NV21, 1},
        {sdk::CameraFramePlane(pixels.data(), 16, 1, 4)}));
    EXPECT_EQ(events_.all(), (Trace{"h error 1001 " + kServiceDomain +
                                    " 'The camera frame could not be encoded as JPEG for cloud recognition.'"}));
}

TEST_F(CloudRecognitionServiceTest, OverTlsWithAPrivateCertificateAuthority) {
    HttpPeer tls(HttpPeer::Transport::Tls);
    ASSERT_TRUE(tls.running()) << "the TLS peer did not start";
    ASSERT_TRUE(setScript(tls, {plainAnswer(200, "application/json", "{}")}, {positive()}));
    const auto service = makeService(kToken, tls.url(""));
    service->setCertificateAuthorityFile(tls.certificate().string());
    service->load(loadRecorder(events_, *service));
    EXPECT_EQ(events_.waitFor(1), Trace{"load success loaded=1"});
    service->recognize(responseRecorder("h", events_));
    frame();
    EXPECT_EQ(events_.waitFor(2), (Trace{"load success loaded=1", "h " + kRecognizedText}));
}

}  // namespace
}  // namespace norvaso::universal_sdk
