#include "sdk/foundation/network_manager.h"

#include <gtest/gtest.h>

#include <json/reader.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "sdk/foundation/network_test_peers.h"
#include "testsupport/capture.h"
#include "testsupport/material.h"
#include "testsupport/threads.h"

namespace norvaso::common_code {
namespace {

using namespace std::chrono_literals;

// What the handlers of a session saw, in the order they ran.
struct Outcome {
    std::string request;  // the label given to `load`
    std::thread::id thread;
    std::optional<long> status;
    std::optional<NetworkError> error;
    std::shared_ptr<ResponseBody> body;
    double totalDuration = 0;
    std::int64_t date = -1;
};

class Recorder {
public:
    NetworkSession::SuccessHandler success(const std::string& label) {
        return [this, label](NetworkSession*, const HTTPResponse& response) {
            Outcome outcome;
            outcome.request = label;
            outcome.thread = std::this_thread::get_id();
            outcome.status = response.getStatusCode();
            outcome.body = response.getBody();
            outcome.totalDuration = response.getTotalDuration();
            outcome.date = response.getDate();
            add(std::move(outcome));
        };
    }
    NetworkSession::ErrorHandler error(const std::string& label) {
        return [this, label](const NetworkError& error) {
            Outcome outcome;
            outcome.request = label;
            outcome.thread = std::this_thread::get_id();
            outcome.error = error;
            add(std::move(outcome));
        };
    }
    // Waits (bounded) until `count` handlers ran.
    std::vector<Outcome> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 20s, [&] { return outcomes_.size() >= count; });
        return outcomes_;
    }

private:
    void add(Outcome outcome) {
        std::lock_guard lock(mutex_);
        outcomes_.push_back(std::move(outcome));
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Outcome> outcomes_;
};

// With a connect time-out that leaves a loaded machine room.
std::shared_ptr<NetworkRequest> get(const std::string& url) {
    auto request = std::make_shared<NetworkRequest>(url, NetworkRequest::GET, nullptr, nullptr);
    request->setConnectTimeout(60s);
    return request;
}

// Loads a request whose handlers only note that they ran and hold a token, which expires when
// the session drops the request's item, whether or not a handler ran.
struct DropWatch {
    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    std::atomic<bool> called{false};

    void load(NetworkSession& session, const std::string& url) {
        session.load(
            get(url),
            [this, token = token](NetworkSession*, const HTTPResponse&) { called = true; },
            [this, token = token](const NetworkError&) { called = true; });
        token.reset();
    }
    bool waitDropped() {
        for (int i = 0; i < 4000 && !watch.expired(); ++i) std::this_thread::sleep_for(5ms);
        return watch.expired();
    }
};

Json::Value jsonOf(const std::shared_ptr<ResponseBody>& body) {
    const auto json = std::dynamic_pointer_cast<JSONResponseBody>(body);
    return json ? json->getJsonRepresentation() : Json::Value();
}

class NetworkSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = new testing::HttpPeer(); }
    static void TearDownTestSuite() { delete peer_; }
    void SetUp() override { ASSERT_TRUE(peer_->running()) << "python3 peer did not start"; }

    static testing::HttpPeer* peer_;
    NetworkManager manager_;
    Recorder recorder_;
};
testing::HttpPeer* NetworkSessionTest::peer_ = nullptr;

TEST_F(NetworkSessionTest, RunsRequestsInLoadingOrderOnItsWorkerOverOneConnection) {
    auto session = manager_.openNetworkSession();
    constexpr int kRequests = 8;
    // The count asked for first opens the session's connection; all later requests reuse it.
    session->load(get(peer_->url("/connections")), recorder_.success("before"), recorder_.error("e"));
    for (int i = 0; i < kRequests; ++i)
        session->load(get(peer_->url("/echo")), recorder_.success(std::to_string(i)),
                      recorder_.error("error"));
    session->load(get(peer_->url("/connections")), recorder_.success("after"), recorder_.error("e"));
    const auto outcomes = recorder_.waitFor(kRequests + 2);
    ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(kRequests + 2));
    for (int i = 1; i <= kRequests; ++i) {
        EXPECT_EQ(outcomes[i].request, std::to_string(i - 1));
        EXPECT_NE(outcomes[i].thread, std::this_thread::get_id());
        EXPECT_EQ(outcomes[i].thread, outcomes[0].thread);
        EXPECT_EQ(outcomes[i].status, 200);
        EXPECT_GT(outcomes[i].totalDuration, 0.0);
    }
    EXPECT_EQ(outcomes.back().request, "after");
    EXPECT_EQ(jsonOf(outcomes.back().body)["count"], jsonOf(outcomes.front().body)["count"]);
    manager_.closeNetworkSession(session);
}

TEST_F(NetworkSessionTest, ErrorStatusesReachTheSuccessHandlerWithTheirBodies) {
    auto session = manager_.openNetworkSession();
    session->load(get(peer_->url("/status/500")), recorder_.success("500"), recorder_.error("e"));
    session->load(get(peer_->url("/status/404")), recorder_.success("404"), recorder_.error("e"));
    session->load(get(peer_->url("/date")), recorder_.success("date"), recorder_.error("e"));
    session->load(get(peer_->url("/multipart/recognition")), recorder_.success("multipart"),
                  recorder_.error("e"));
    const auto outcomes = recorder_.waitFor(4);
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes[0].status, 500);
    const auto text = std::dynamic_pointer_cast<TextResponseBody>(outcomes[0].body);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getTextAsString(), "status 500");
    EXPECT_EQ(outcomes[1].status, 404);
    EXPECT_EQ(outcomes[2].date, 784111777);
    const auto multipart = std::dynamic_pointer_cast<MultipartFormResponseBody>(outcomes[3].body);
    ASSERT_NE(multipart, nullptr);
    EXPECT_EQ(multipart->getBodyParts().at("NVC").getContent(), testing::peerPattern(3000, 7));
    EXPECT_EQ(multipart->getBodyParts().at("RecognitionData").getContent(),
              testing::peerPattern(5, 1));
}

TEST_F(NetworkSessionTest, RefusedConnectionReachesTheErrorHandlerWithLibcurlsCode) {
    auto session = manager_.openNetworkSession();
    const std::string url = "http://127.0.0.1:" + std::to_string(testing::refusedPort()) + "/";
    testing::CapturedFd standardError(2);
    session->load(get(url), recorder_.success("success"), recorder_.error("refused"));
    session->load(get(url), recorder_.success("success"), nullptr);  // dropped silently
    session->load(get(peer_->url("/echo")), recorder_.success("after"), recorder_.error("e"));
    const auto outcomes = recorder_.waitFor(2);
    const std::string logged = standardError.text();
    ASSERT_EQ(outcomes.size(), 2u);
    ASSERT_EQ(outcomes[0].request, "refused");
    ASSERT_TRUE(outcomes[0].error.has_value());
    const NetworkError& error = *outcomes[0].error;
    EXPECT_EQ(error.getCode(), 1002);
    EXPECT_EQ(error.getDomain(), "com.norvaso.network");
    EXPECT_EQ(error.getMessage(), "Error executing network session request");
    ASSERT_NE(error.getUnderlyingError(), nullptr);
    EXPECT_EQ(error.getUnderlyingError()->getCode(), 7);  // CURLE_COULDNT_CONNECT
    EXPECT_EQ(error.getUnderlyingError()->getDomain(), "com.norvaso.network_implementation");
    EXPECT_FALSE(error.getUnderlyingError()->getMessage().empty());
    EXPECT_EQ(outcomes[1].request, "after");
    // Both errors logged themselves at level 8.
    EXPECT_NE(logged.find("Error executing network session request (code 1002)"), std::string::npos);
    EXPECT_NE(logged.find(error.getUnderlyingError()->getMessage() + " (code 7)"), std::string::npos);
}

TEST_F(NetworkSessionTest, UnverifiedCertificateReachesTheErrorHandler) {
    ASSERT_TRUE(testing::haveProgram("openssl"));
    testing::TlsPeer tls("IP:127.0.0.1");
    ASSERT_TRUE(tls.running());
    auto session = manager_.openNetworkSession();
    session->load(get(tls.url("/")), recorder_.success("untrusted"), recorder_.error("untrusted"));
    auto trusted = get(tls.url("/"));
    trusted->setCertificateAuthorityFile(tls.certificate().string());
    session->load(trusted, recorder_.success("trusted"), recorder_.error("trusted"));
    const auto outcomes = recorder_.waitFor(2);
    ASSERT_EQ(outcomes.size(), 2u);
    ASSERT_TRUE(outcomes[0].error.has_value());
    EXPECT_EQ(outcomes[0].error->getCode(), 1002);
    ASSERT_NE(outcomes[0].error->getUnderlyingError(), nullptr);
    EXPECT_EQ(outcomes[0].error->getUnderlyingError()->getCode(), 60);  // peer verification
    EXPECT_EQ(outcomes[1].status, 200);
}

TEST_F(NetworkSessionTest, PausedSessionDropsRequestsWithoutHandlersUntilResumed) {
    auto session = manager_.openNetworkSession();
    session->pause();
    EXPECT_TRUE(session->isPaused());
    DropWatch dropped;
    dropped.load(*session, peer_->url("/echo"));
    ASSERT_TRUE(dropped.waitDropped());
    EXPECT_FALSE(dropped.called);

    session->resume();
    EXPECT_FALSE(session->isPaused());
    session->load(get(peer_->url("/echo")), recorder_.success("resumed"), recorder_.error("e"));
    const auto outcomes = recorder_.waitFor(1);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].status, 200);
    EXPECT_FALSE(dropped.called);
}

TEST_F(NetworkSessionTest, PauseAbortsTheTransferInProgress) {
    auto session = manager_.openNetworkSession();
    DropWatch dropped;
    // Held by the peer half-way until its gate opens, however slow the machine.
    dropped.load(*session, peer_->url("/gate/pause"));
    ASSERT_TRUE(peer_->waitForHits("/gate/pause", 1));
    ASSERT_TRUE(session->isWorking());
    session->pause();
    ASSERT_TRUE(dropped.waitDropped());
    EXPECT_FALSE(dropped.called);
    peer_->openGate("pause");
}

TEST_F(NetworkSessionTest, AnAnswerPastTheBodyLimitReachesTheErrorHandler) {
    auto session = manager_.openNetworkSession();
    auto limited = get(peer_->url("/unannounced/50000000"));
    TransferLimits limits;
    limits.maxBodyBytes = 1 << 20;
    limited->setTransferLimits(limits);
    session->load(limited, recorder_.success("long"), recorder_.error("long"));
    session->load(get(peer_->url("/echo")), recorder_.success("after"), recorder_.error("e"));
    const auto outcomes = recorder_.waitFor(2);
    ASSERT_EQ(outcomes.size(), 2u);
    ASSERT_TRUE(outcomes[0].error.has_value());
    EXPECT_EQ(outcomes[0].error->getCode(), 1002);
    ASSERT_NE(outcomes[0].error->getUnderlyingError(), nullptr);
    EXPECT_EQ(outcomes[0].error->getUnderlyingError()->getCode(), CURLE_FILESIZE_EXCEEDED);
    EXPECT_EQ(outcomes[0].error->getUnderlyingError()->getMessage(),
              curl_easy_strerror(CURLE_FILESIZE_EXCEEDED));
    EXPECT_EQ(outcomes[1].request, "after");
    EXPECT_EQ(outcomes[1].status, 200);
}

TEST_F(NetworkSessionTest, HandlerThatThrowsIsLoggedAndTheWorkerGoesOn) {
    auto session = manager_.openNetworkSession();
    testing::CapturedFd standardError(2);
    session->load(
        get(peer_->url("/echo")),
        [](NetworkSession*, const HTTPResponse&) { throw std::runtime_error("handler failed"); },
        nullptr);
    session->load(get(peer_->url("/echo")), recorder_.success("next"), recorder_.error("e"));
    const auto outcomes = recorder_.waitFor(1);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].status, 200);
    EXPECT_NE(standardError.text().find("handler failed"), std::string::npos);
}

TEST_F(NetworkSessionTest, ClosingOneSessionLeavesAnotherWorking) {
    auto first = manager_.openNetworkSession();
    auto second = manager_.openNetworkSession();
    first->load(get(peer_->url("/echo")), recorder_.success("first"), recorder_.error("e"));
    ASSERT_EQ(recorder_.waitFor(1).size(), 1u);
    manager_.closeNetworkSession(first);
    EXPECT_FALSE(first->isWorking());

    // A closed session performs nothing more.
    DropWatch never;
    never.load(*first, peer_->url("/echo"));
    second->load(get(peer_->url("/echo")), recorder_.success("second"), recorder_.error("e"));
    const auto outcomes = recorder_.waitFor(2);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].request, "second");
    EXPECT_EQ(outcomes[1].status, 200);
    EXPECT_FALSE(never.watch.expired());  // still queued, never taken
}

// A handler that closes its own session cannot wait for the worker running it: the close
// neither throws nor blocks, nothing more is performed there, and the next close on another
// thread ends that worker.
TEST_F(NetworkSessionTest, SessionClosedFromItsOwnHandlerEndsAtTheNextClose) {
    const std::size_t before = testing::processThreadCount();
    auto session = manager_.openNetworkSession();
    std::atomic<bool> closed{false};
    session->load(
        get(peer_->url("/echo")),
        [&](NetworkSession* self, const HTTPResponse&) {
            manager_.closeNetworkSession(session);
            EXPECT_TRUE(self->isPaused());
            closed = true;
        },
        recorder_.error("e"));
    DropWatch after;
    after.load(*session, peer_->url("/echo"));
    for (int i = 0; i < 4000 && !closed; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(closed);
    EXPECT_TRUE(after.waitDropped());
    EXPECT_FALSE(after.called);
    EXPECT_EQ(testing::processThreadCount(), before + 1);  // its worker waits until someone can end it

    manager_.closeNetworkSession(manager_.openNetworkSession());
    EXPECT_EQ(testing::processThreadCount(), before);
}

// Sessions left open when the manager or their last reference goes are closed, not left to
// end the process.
TEST_F(NetworkSessionTest, DestroyingOpenSessionsClosesThem) {
    std::shared_ptr<NetworkSession> kept;
    {
        NetworkManager manager;
        kept = manager.openNetworkSession();
        manager.openNetworkSession()->load(get(peer_->url("/slow/100")), nullptr, nullptr);
        kept->load(get(peer_->url("/echo")), recorder_.success("kept"), recorder_.error("e"));
        ASSERT_EQ(recorder_.waitFor(1).size(), 1u);
    }
    EXPECT_FALSE(kept->isWorking());
    kept.reset();

    NetworkManager manager;
    auto session = manager.openNetworkSession();
    manager.closeNetworkSession(session);
    session.reset();
}

}  // namespace
}  // namespace norvaso::common_code
