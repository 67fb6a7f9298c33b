#include "sdk/foundation/resource_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "sdk/foundation/network_test_peers.h"
#include "sdk/foundation/quorvel_resource_manager_worker.h"
#include "sdk/foundation/resource_test_receiver.h"
#include "testsupport/temp_dir.h"
#include "testsupport/files.h"

using norvaso::testing::bytesOf;
using norvaso::testing::readFileBytes;

namespace norvaso::universal_sdk {
namespace {

using testing::ResourceAnswer;

constexpr const char* kDomain = "com.norvaso.resource_manager";
constexpr const char* kUnderlyingDomain = "com.norvaso.network_implementation";
constexpr const char* kOffline = " - Your Internet connection appears to be offline.";

// Requestor tokens.
const char tokens[4] = {};
const void* const A = &tokens[0];
const void* const B = &tokens[1];
const void* const C = &tokens[2];
const void* const D = &tokens[3];

class CountingWorker : public ResourceManagerWorker {
public:
    explicit CountingWorker(std::string directory) : directory_(std::move(directory)) {}
    std::string getCacheDirectoryURL() override { return directory_; }
    void resourceManagerShutsDown() override { ++shutdowns; }
    std::atomic<int> shutdowns{0};

private:
    std::string directory_;
};

class ResourceManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = new testing::HttpPeer(); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(peer_->running()); }

    static std::string url(const std::string& path) { return peer_->url(path); }
    // Asks for /gate/<name> and waits until the peer is sending it; it stays unfinished until
    // the gate is opened.
    std::string holdDownload(const std::string& name, const void* requestor, unsigned long flags) {
        const std::string held = url("/gate/" + name);
        manager_.newRequest(held, requestor, recorder_, flags);
        EXPECT_TRUE(peer_->waitForHits("/gate/" + name, 1));
        return held;
    }
    std::string cacheDirectory() const { return (folder_ / "caches" / "resources").string(); }

    static testing::HttpPeer* peer_;
    std::atomic<long> now_{1700000000};
    testing::TempDir folder_;
    testing::ResourceRecorder recorder_;  // outlives the manager
    sdk_core::QuorvelResourceManagerWorker worker_{cacheDirectory()};
    ResourceManager manager_{worker_, [this] { return now_.load(); }};
};

testing::HttpPeer* ResourceManagerTest::peer_ = nullptr;

TEST_F(ResourceManagerTest, RefusesBadUrlsAtOnceThenBlocksThemForFiveSeconds) {
    struct Case {
        std::string url;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"no-colon", 3003,
         "The given URL ('no-colon') is missing a protocol definition. The Norvaso SDK only supports "
         "URLs that have one of the following protocols: 'file', 'http', 'https', 'www'."},
        {"ftp://127.0.0.1/a.png", 3004, "Protocol 'ftp' is not supported."},
        {"HTTP://127.0.0.1/a.png", 3004, "Protocol 'HTTP' is not supported."},
        {":a.png", 3004, "Protocol '' is not supported."},
    };
    const std::thread::id self = std::this_thread::get_id();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const long start = now_;
        const auto request = [&] {
            const std::size_t before = recorder_.count();
            manager_.newRequest(c.url, A, recorder_, 2);
            // Answered before newRequest returned, on this thread.
            const auto answers = recorder_.answers();
            EXPECT_EQ(answers.size(), before + 1);
            EXPECT_EQ(answers.back().thread, self);
            return answers.back();
        };
        ResourceAnswer first = request();
        EXPECT_EQ(first.kind, ResourceAnswer::Error);
        EXPECT_EQ(first.code, c.code);
        EXPECT_EQ(first.domain, kDomain);
        EXPECT_EQ(first.message, c.message);
        EXPECT_FALSE(first.hasUnderlying);

        for (const int elapsed : {0, 4}) {
            now_ = start + elapsed;
            ResourceAnswer blocked = request();
            EXPECT_EQ(blocked.code, 3005);
            EXPECT_EQ(blocked.message, "Requested URL (" + c.url + ") is blocked for another " +
                                           std::to_string(5 - elapsed) +
                                           " seconds because it was previously unreachable. Please "
                                           "check previous errors for more information.");
        }
        now_ = start + 5;
        EXPECT_EQ(request().code, c.code);
    }

    manager_.newRequest("test://dummy", B, recorder_, 2);
    manager_.newRequest("test://dummy", B, recorder_, 4);
    EXPECT_TRUE(recorder_.answersFor(B).empty());
}

TEST_F(ResourceManagerTest, DownloadsOnceThenAnswersFromMemoryWithTheSameBytes) {
    const std::string echo = url("/echo");
    manager_.newRequest(echo, A, recorder_, 2);
    const auto fetched = recorder_.waitFor(1);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].kind, ResourceAnswer::Data);
    EXPECT_NE(fetched[0].thread, std::this_thread::get_id());
    EXPECT_EQ(fetched[0].timestamp, now_);
    const std::string body(fetched[0].data->begin(), fetched[0].data->end());
    EXPECT_NE(body.find("\"version\": \"HTTP/1.1\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"GET\""), std::string::npos) << body;

    now_ += 30;
    manager_.newRequest(echo, B, recorder_, 2);  // memory request
    manager_.newRequest(echo, C, recorder_, 0);  // no flags: a memory lookup too
    const auto hits = recorder_.answers();
    ASSERT_EQ(hits.size(), 3u);
    for (int i : {1, 2}) {
        EXPECT_EQ(hits[i].data.get(), fetched[0].data.get());  // shared, not copied
        EXPECT_EQ(hits[i].timestamp, fetched[0].timestamp);    // the time it was fetched
        EXPECT_EQ(hits[i].thread, std::this_thread::get_id());
    }
    EXPECT_EQ(peer_->hits("/echo"), 1);
    EXPECT_EQ(manager_.memoryCacheSize(), 1);
    EXPECT_EQ(manager_.memoryCacheSizeInBytes(), static_cast<long>(body.size()));

    // Reload fetches again.
    manager_.newRequest(echo, D, recorder_, 2 | 8);
    const auto reloaded = recorder_.waitFor(4);
    ASSERT_EQ(reloaded.size(), 4u);
    EXPECT_NE(reloaded[3].data.get(), fetched[0].data.get());
    EXPECT_EQ(peer_->hits("/echo"), 2);

    // Only bits 1 or 8: nothing is fetched or answered.
    manager_.newRequest(url("/large/11"), A, recorder_, 1 | 8);
    manager_.newRequest(url("/large/12"), B, recorder_, 2);
    recorder_.waitFor(5);
    EXPECT_EQ(recorder_.count(), 5u);
    EXPECT_EQ(peer_->hits("/large/11"), 0);
}

TEST_F(ResourceManagerTest, JoinsRequestorsOfARunningDownload) {
    const std::string held = holdDownload("join", A, 2);
    manager_.newRequest(held, B, recorder_, 4);
    peer_->openGate("join");
    const auto answers = recorder_.waitFor(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].requestor, A);
    EXPECT_EQ(answers[0].kind, ResourceAnswer::Data);
    EXPECT_EQ(*answers[0].data, testing::peerPattern(2000, 0));
    EXPECT_EQ(answers[1].requestor, B);
    EXPECT_EQ(answers[1].kind, ResourceAnswer::File);
    EXPECT_EQ(std::filesystem::path(answers[1].path).parent_path(), cacheDirectory());
    EXPECT_EQ(readFileBytes(answers[1].path), testing::peerPattern(2000, 0));
    EXPECT_EQ(peer_->hits("/gate/join"), 1);

    // Both caches hold it now: flags 6 answer bytes, then the path, at once.
    manager_.newRequest(held, C, recorder_, 6);
    const auto cached = recorder_.answersFor(C);
    ASSERT_EQ(cached.size(), 2u);
    EXPECT_EQ(cached[0].kind, ResourceAnswer::Data);
    EXPECT_EQ(cached[0].data.get(), answers[0].data.get());
    EXPECT_EQ(cached[1].kind, ResourceAnswer::File);
    EXPECT_EQ(cached[1].path, answers[1].path);
    EXPECT_EQ(peer_->hits("/gate/join"), 1);
}

TEST_F(ResourceManagerTest, FailedDownloadIsReportedThenBlockedForFiveSeconds) {
    const std::string missing = url("/status/404");
    const long start = now_;
    manager_.newRequest(missing, A, recorder_, 2);
    auto answers = recorder_.waitFor(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].kind, ResourceAnswer::Error);
    EXPECT_EQ(answers[0].code, 3002);
    EXPECT_EQ(answers[0].domain, kDomain);
    EXPECT_EQ(answers[0].message, std::string("Failed to load requested resource") + kOffline);
    ASSERT_TRUE(answers[0].hasUnderlying);
    EXPECT_EQ(answers[0].underlyingCode, 22);  // CURLE_HTTP_RETURNED_ERROR
    EXPECT_EQ(answers[0].underlyingDomain, kUnderlyingDomain);
    EXPECT_EQ(answers[0].underlyingMessage, "The requested URL returned error: 404");

    now_ = start + 2;
    manager_.newRequest(missing, A, recorder_, 2);
    answers = recorder_.answers();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].code, 3005);
    EXPECT_NE(answers[1].message.find("is blocked for another 3 seconds"), std::string::npos);

    // Past the block it is fetched again; a reachable network drops the offline hint.
    now_ = start + 6;
    manager_.setInternetConnectivityInformations(InternetConnectivityInformation(false, NetworkStatus(1)));
    manager_.newRequest(missing, A, recorder_, 4);
    answers = recorder_.waitFor(3);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2].code, 3002);
    EXPECT_EQ(answers[2].message, "Failed to load requested resource");
    EXPECT_EQ(peer_->hits("/status/404"), 2);

    manager_.newRequest("http://127.0.0.1:" + std::to_string(testing::refusedPort()) + "/a.png", B,
                        recorder_, 2);
    answers = recorder_.waitFor(4);
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[3].code, 3002);
    EXPECT_EQ(answers[3].underlyingCode, 7);  // CURLE_COULDNT_CONNECT
    EXPECT_FALSE(answers[3].underlyingMessage.empty());
}

TEST_F(ResourceManagerTest, FollowsWebRedirectsAndFailsOnAnyOtherFinalStatus) {
    struct Case {
        std::string path;
        int underlyingCode;  // 0: success
        std::string body;
    };
    const Case cases[] = {
        {"/redirect/3", 0, "landed"},
        {"/redirect/10", 0, "landed"},
        {"/redirect/11", 47, ""},  // CURLE_TOO_MANY_REDIRECTS
        {"/status/204", 0, ""},
        {"/status/300", 22, ""},  // a final redirect status without a place to go
        {"/status/500", 22, ""},
        {"/redirect-to/file%3A%2F%2F%2Fetc%2Fhostname", 1, ""},  // CURLE_UNSUPPORTED_PROTOCOL
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::size_t before = recorder_.count();
        manager_.newRequest(url(c.path), A, recorder_, 6);
        // Two answers each: bytes then the path, or an error for each of the two.
        const auto answers = recorder_.waitFor(before + 2);
        ASSERT_EQ(answers.size(), before + 2);
        const ResourceAnswer& first = answers[before];
        if (c.underlyingCode == 0) {
            ASSERT_EQ(first.kind, ResourceAnswer::Data) << first.underlyingMessage;
            EXPECT_EQ(*first.data, bytesOf(c.body));
            EXPECT_EQ(answers.back().kind, ResourceAnswer::File);
        } else {
            ASSERT_EQ(first.kind, ResourceAnswer::Error);
            EXPECT_EQ(answers.back().kind, ResourceAnswer::Error);
            EXPECT_EQ(first.code, 3002);
            EXPECT_EQ(first.underlyingCode, c.underlyingCode) << first.underlyingMessage;
            if (c.underlyingCode == 22) {
                EXPECT_EQ(first.underlyingMessage,
                          "The requested URL returned error: " + c.path.substr(c.path.rfind('/') + 1));
            }
        }
    }
    // A failure is never cached.
    EXPECT_EQ(manager_.memoryCacheSize(), 3);
    EXPECT_EQ(manager_.fileCacheSize(), 3);
}

TEST_F(ResourceManagerTest, VerifiesTheServersCertificate) {
    testing::TlsPeer tls("IP:127.0.0.1");
    ASSERT_TRUE(tls.running());
    manager_.newRequest(tls.url("/a.png"), A, recorder_, 2);
    const auto answers = recorder_.waitFor(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].code, 3002);
    EXPECT_EQ(answers[0].underlyingCode, 60) << answers[0].underlyingMessage;  // peer not verified
}

// Downloads ask for HTTP/1.1 alone: the TLS peer records what the loader offers, although the
// loader then refuses the peer's certificate.
TEST_F(ResourceManagerTest, OffersOnlyHttp11) {
    testing::TlsPeer tls("IP:127.0.0.1");
    ASSERT_TRUE(tls.running());
    manager_.newRequest(tls.url("/b.png"), A, recorder_, 2);
    ASSERT_EQ(recorder_.waitFor(1).size(), 1u);
    EXPECT_EQ(tls.nextOfferedProtocols(), std::optional<std::string>("http/1.1"));
}

// A body past the size limit, announced or not, and a download that stalls after its headers
// fail with 3002 and libcurl's code underneath; the loader then serves the next request.
TEST_F(ResourceManagerTest, TransferLimitsEndLongAndStalledDownloads) {
    common_code::TransferLimits tight;
    tight.maxBodyBytes = 1 << 20;
    // Only where the peer stalls: a loaded machine may be slower than this anywhere else.
    common_code::TransferLimits impatient;
    impatient.lowSpeedBytesPerSecond = 1;
    impatient.lowSpeedSeconds = 1;
    const struct {
        const char* path;
        common_code::TransferLimits limits;
        int underlyingCode;
    } cases[] = {
        {"/large/3000000", tight, CURLE_FILESIZE_EXCEEDED},
        {"/unannounced/50000000", tight, CURLE_FILESIZE_EXCEEDED},
        {"/stall/20000", impatient, CURLE_OPERATION_TIMEDOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        manager_.setTransferLimits(c.limits);
        EXPECT_EQ(manager_.getTransferLimits().lowSpeedSeconds, c.limits.lowSpeedSeconds);
        const std::size_t before = recorder_.count();
        manager_.newRequest(url(c.path), A, recorder_, 2);
        const auto answers = recorder_.waitFor(before + 1);
        ASSERT_EQ(answers.size(), before + 1);
        EXPECT_EQ(answers[before].code, 3002);
        EXPECT_EQ(answers[before].underlyingCode, c.underlyingCode)
            << answers[before].underlyingMessage;
        if (c.underlyingCode == CURLE_FILESIZE_EXCEEDED) {
            EXPECT_EQ(answers[before].underlyingMessage,
                      curl_easy_strerror(CURLE_FILESIZE_EXCEEDED));
        }
    }
    manager_.setTransferLimits(tight);
    const std::size_t before = recorder_.count();
    manager_.newRequest(url("/unannounced/1000000"), B, recorder_, 2);
    const auto answers = recorder_.waitFor(before + 1);
    ASSERT_EQ(answers.size(), before + 1);
    ASSERT_EQ(answers[before].kind, ResourceAnswer::Data);
    EXPECT_EQ(answers[before].data->size(), 1000000u);
}

TEST_F(ResourceManagerTest, CancellingTheOnlyRequestorAbortsWithoutAnswers) {
    const std::string held = holdDownload("cancel", A, 6);
    manager_.cancelRequest(held, A);
    manager_.cancelRequest(url("/never-asked"), A);  // nothing to cancel: nothing happens
    peer_->openGate("cancel");
    // Requests run in order: once the next one is answered the cancelled one is done.
    manager_.newRequest(url("/large/21"), B, recorder_, 2);
    recorder_.waitFor(1);
    EXPECT_TRUE(recorder_.answersFor(A).empty());
    EXPECT_EQ(manager_.memoryCacheSize(), 1);
    EXPECT_EQ(manager_.fileCacheSize(), 0);

    // Asked again, it is fetched again.
    manager_.newRequest(held, A, recorder_, 2);
    recorder_.waitFor(2);
    ASSERT_EQ(recorder_.answersFor(A).size(), 1u);
    EXPECT_EQ(peer_->hits("/gate/cancel"), 2);
}

TEST_F(ResourceManagerTest, CancellingOneRequestorLeavesTheOthersAnswered) {
    const std::string held = holdDownload("others", A, 2);
    manager_.newRequest(held, B, recorder_, 4);
    manager_.newRequest(held, C, recorder_, 6);  // two entries, both withdrawn by one cancel
    manager_.newRequest(held, A, recorder_, 4);
    manager_.cancelRequest(held, A);
    manager_.cancelRequest(held, C);
    peer_->openGate("others");
    const auto answers = recorder_.waitFor(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].requestor, B);
    EXPECT_EQ(answers[0].kind, ResourceAnswer::File);
    manager_.newRequest(url("/large/22"), D, recorder_, 2);
    recorder_.waitFor(2);
    EXPECT_EQ(recorder_.count(), 2u);
    EXPECT_TRUE(recorder_.answersFor(A).empty());
    EXPECT_TRUE(recorder_.answersFor(C).empty());
}

// A receiver that withdraws may go at once: an answer to it that the loader is making at that
// moment has ended when cancelRequest returns (answers to it from its own callback do not wait).
TEST_F(ResourceManagerTest, CancelWaitsForAnAnswerBeingMadeOnAnotherThread) {
    std::atomic<bool> entered{false};
    std::atomic<bool> ended{false};
    recorder_.setOnAnswer([&](const ResourceAnswer& answer) {
        if (answer.requestor != A) return;
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        manager_.cancelRequest(url("/large/23"), A);  // from its own callback: no wait
        ended = true;
    });
    manager_.newRequest(url("/large/23"), A, recorder_, 2);
    for (int i = 0; i < 20000 && !entered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(entered);
    manager_.cancelRequest(url("/large/23"), A);
    EXPECT_TRUE(ended);
    recorder_.setOnAnswer(nullptr);
}

TEST_F(ResourceManagerTest, NewRequestAfterCancelIsFetchedAfresh) {
    const std::string held = holdDownload("afresh", A, 2);
    manager_.cancelRequest(held, A);
    // The cancelled download is still being written by the loader; this one must not join it.
    manager_.newRequest(held, B, recorder_, 2);
    peer_->openGate("afresh");
    const auto answers = recorder_.waitFor(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].requestor, B);
    EXPECT_EQ(*answers[0].data, testing::peerPattern(2000, 0));
    EXPECT_EQ(peer_->hits("/gate/afresh"), 2);
    // Nothing of the URL is left active: a reload is fetched and answered.
    manager_.newRequest(held, C, recorder_, 2 | 8);
    recorder_.waitFor(2);
    EXPECT_EQ(recorder_.answersFor(C).size(), 1u);
    EXPECT_EQ(peer_->hits("/gate/afresh"), 3);
    EXPECT_TRUE(recorder_.answersFor(A).empty());
}

TEST_F(ResourceManagerTest, ReceiversMayCallTheManagerFromTheirCallbacks) {
    const std::string cached = url("/large/31");
    manager_.newRequest(cached, D, recorder_, 2);
    ASSERT_EQ(recorder_.waitFor(1).size(), 1u);

    // On the loader thread, after a download.
    recorder_.setOnAnswer([&](const ResourceAnswer& answer) {
        if (answer.requestor == A) {
            manager_.newRequest(cached, B, recorder_, 2);
            manager_.cancelRequest(url("/large/32"), C);
        }
        if (answer.requestor == C && answer.kind == ResourceAnswer::Error)
            manager_.newRequest(cached, D, recorder_, 6);
    });
    manager_.newRequest(url("/large/33"), A, recorder_, 2);
    auto answers = recorder_.waitFor(3);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[1].requestor, A);
    EXPECT_EQ(answers[2].requestor, B);
    EXPECT_EQ(answers[2].thread, answers[1].thread);

    // On this thread, from a refusal.
    manager_.newRequest("nothing", C, recorder_, 2);
    // C's refusal and D's first answer arrive before newRequest returns; the file lookup of D
    // misses and is queued, so its second answer may come at any time after.
    answers = recorder_.answers();
    ASSERT_GE(answers.size(), 5u);
    EXPECT_EQ(answers[3].requestor, C);
    EXPECT_EQ(answers[4].requestor, D);
    EXPECT_EQ(recorder_.waitFor(6).size(), 6u);
    recorder_.setOnAnswer(nullptr);
}

TEST_F(ResourceManagerTest, ReadsLocalFilesOnlyBelowTheRoots) {
    testing::TempDir content;
    std::ofstream(content / "a b.png") << "picture";
    std::ofstream(content / "plain.bin") << "plain";
    std::filesystem::create_directories(content / "folder");
    manager_.setLocalFileRoots({content.str()});
    EXPECT_EQ(manager_.getLocalFileRoots(), std::vector<std::string>{content.str()});
    const std::string root = std::filesystem::canonical(content.path()).string();

    struct Case {
        std::string url;
        unsigned long flags;
        std::vector<ResourceAnswer::Kind> kinds;
        std::string bytes = {};  // of the data answer
        std::string path = {};   // of the file answer
        int underlyingCode = 0;
        std::string underlyingMessage = {};
    };
    const std::vector<Case> cases = {
        {"file://" + root + "/a%20b.png?size=2", 2, {ResourceAnswer::Data}, "picture"},
        {"file://" + root + "/a%20b.png", 4, {ResourceAnswer::File}, "", root + "/a b.png"},
        {"file:" + root + "/plain.bin", 0, {ResourceAnswer::Data}, "plain"},
        {"file://localhost" + root + "/plain.bin", 6, {ResourceAnswer::Data, ResourceAnswer::File},
         "plain", root + "/plain.bin"},
        {"file://" + root + "/folder/../plain.bin", 4, {ResourceAnswer::File}, "", root + "/plain.bin"},
        {"file://server" + root + "/plain.bin", 2, {ResourceAnswer::Error}, "", "", EACCES,
         "Permission denied: file://server" + root + "/plain.bin"},
        {"file:///etc/hostname", 2, {ResourceAnswer::Error}, "", "", EACCES,
         "Permission denied: /etc/hostname"},
        // Outside the roots a missing file answers like an existing one.
        {"file://" + root + "/../etc/x", 2, {ResourceAnswer::Error}, "", "", EACCES,
         "Permission denied: " + root + "/../etc/x"},
        {"file:///no-such-folder/x", 2, {ResourceAnswer::Error}, "", "", EACCES,
         "Permission denied: /no-such-folder/x"},
        {"file://" + root + "/missing.png", 4, {ResourceAnswer::Error}, "", "", ENOENT,
         "No such file or directory: " + root + "/missing.png"},
        {"file://" + root + "/folder", 2, {ResourceAnswer::Error}, "", "", EISDIR,
         "Is a directory: " + root + "/folder"},
        {"file://" + root + "/a%00b.png", 2, {ResourceAnswer::Error}, "", "", EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::size_t before = recorder_.count();
        manager_.newRequest(c.url, A, recorder_, c.flags);
        const auto answers = recorder_.waitFor(before + c.kinds.size());
        ASSERT_EQ(answers.size(), before + c.kinds.size());
        for (std::size_t i = 0; i < c.kinds.size(); ++i) {
            const ResourceAnswer& answer = answers[before + i];
            ASSERT_EQ(answer.kind, c.kinds[i]) << answer.message << " " << answer.underlyingMessage;
            if (answer.kind == ResourceAnswer::Data) {
                EXPECT_EQ(*answer.data, bytesOf(c.bytes));
            } else if (answer.kind == ResourceAnswer::File) {
                EXPECT_EQ(answer.path, c.path);
            } else {
                EXPECT_EQ(answer.code, 3002);
                EXPECT_EQ(answer.message, "Failed to load requested resource");  // no offline hint
                EXPECT_EQ(answer.underlyingCode, c.underlyingCode);
                if (!c.underlyingMessage.empty()) {
                    EXPECT_EQ(answer.underlyingMessage, c.underlyingMessage);
                }
            }
        }
    }
    // Local files are never copied into the caches.
    EXPECT_EQ(manager_.memoryCacheSize(), 0);
    EXPECT_EQ(manager_.fileCacheSize(), 0);
}

// A FIFO (or any other file that is not a regular one) below a root is refused without the
// loader waiting for a writer: the requests after it are served.
TEST_F(ResourceManagerTest, ANonRegularFileIsRefusedWithoutHoldingTheLoader) {
    testing::TempDir content;
    const std::filesystem::path fifo = content / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(content / "after.png") << "after";
    manager_.setLocalFileRoots({content.str()});
    const std::string root = std::filesystem::canonical(content.path()).string();

    manager_.newRequest("file://" + root + "/pipe.png", A, recorder_, 2);
    manager_.newRequest("file://" + root + "/after.png", B, recorder_, 2);
    const auto answers = recorder_.waitFor(2);
    // Should the loader be stuck in the open, a writer lets it go, so the test ends.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    ASSERT_EQ(answers.size(), 2u) << "the loader waited for a writer";
    EXPECT_EQ(answers[0].requestor, A);
    EXPECT_EQ(answers[0].kind, ResourceAnswer::Error);
    EXPECT_EQ(answers[0].code, 3002);
    EXPECT_EQ(answers[0].underlyingCode, EACCES);
    EXPECT_EQ(answers[1].requestor, B);
    ASSERT_EQ(answers[1].kind, ResourceAnswer::Data);
    EXPECT_EQ(*answers[1].data, bytesOf("after"));
}

// The loader reads a local file only when somebody wants bytes. A bytes requestor joining after
// it looked and before it finished must still get them. The join is made from the clock, which
// the loader reads in exactly that gap.
TEST_F(ResourceManagerTest, BytesRequestorJoiningALocalFileAfterTheLookGetsItsBytes) {
    testing::TempDir content;
    std::ofstream(content / "image.png") << "image bytes";
    const std::string image = "file://" + std::filesystem::canonical(content / "image.png").string();
    const std::thread::id self = std::this_thread::get_id();
    std::atomic<bool> armed{false};
    ResourceManager* joining = nullptr;
    sdk_core::QuorvelResourceManagerWorker worker((folder_ / "joining").string());
    ResourceManager manager(worker, [&] {
        if (std::this_thread::get_id() != self && armed.exchange(false))
            joining->newRequest(image, B, recorder_, 2);
        return now_.load();
    });
    joining = &manager;
    manager.setLocalFileRoots({content.str()});
    armed = true;
    manager.newRequest(image, A, recorder_, 4);
    const auto answers = recorder_.waitFor(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(armed);
    EXPECT_EQ(answers[0].requestor, A);
    EXPECT_EQ(answers[0].kind, ResourceAnswer::File);
    EXPECT_EQ(answers[1].requestor, B);
    ASSERT_EQ(answers[1].kind, ResourceAnswer::Data);
    EXPECT_EQ(*answers[1].data, bytesOf("image bytes"));
}

TEST_F(ResourceManagerTest, DefaultRootsAreTheApplicationFolderAndTheCache) {
    const auto roots = manager_.getLocalFileRoots();
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(std::filesystem::path(roots[0]), std::filesystem::canonical("/proc/self/exe").parent_path());
    EXPECT_EQ(roots[1], cacheDirectory());
    // The missing cache folder was made, private to the user.
    EXPECT_EQ(std::filesystem::status(cacheDirectory()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

// An existing cache folder is made private when it is ours, and not used at all when another
// user owns it and others may write into it: files with predictable names would be theirs to
// swap or read.
TEST_F(ResourceManagerTest, AnExistingCacheFolderIsMadePrivateOrRefused) {
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        bool ours;
    } cases[] = {{"ours, open to everybody", true}, {"another user's, open to everybody", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = folder_ / (c.ours ? "open-ours" : "open-theirs");
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        if (!c.ours) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0) << std::strerror(errno);
        }

        testing::ResourceRecorder recorder;
        sdk_core::QuorvelResourceManagerWorker worker(folder.string());
        {
            ResourceManager manager(worker, [this] { return now_.load(); });
            const std::string resource = url(c.ours ? "/large/10" : "/large/11");
            manager.newRequest(resource, A, recorder, 4);
            manager.newRequest(resource, B, recorder, 2);
            const auto answers = recorder.waitFor(2);
            ASSERT_EQ(answers.size(), 2u);
            const auto roots = manager.getLocalFileRoots();
            const bool cacheIsRoot =
                std::find(roots.begin(), roots.end(), folder.string()) != roots.end();
            if (c.ours) {
                EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
                EXPECT_EQ(answers[0].kind, ResourceAnswer::File);
                EXPECT_TRUE(cacheIsRoot);
            } else {
                EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::all);
                ASSERT_EQ(answers[0].kind, ResourceAnswer::Error);
                EXPECT_EQ(answers[0].code, 3006);
                EXPECT_EQ(fs::directory_iterator(folder), fs::directory_iterator())
                    << "wrote into it";
                EXPECT_FALSE(cacheIsRoot);
            }
            ASSERT_EQ(answers[1].kind, ResourceAnswer::Data);
            EXPECT_EQ(*answers[1].data, testing::peerPattern(c.ours ? 10 : 11, 0));
        }
    }
}

TEST_F(ResourceManagerTest, FileCacheKeepsOneFilePerUrlAndClearCacheKeepsOtherContent) {
    const std::string large = url("/large/3000000");
    manager_.newRequest(large, A, recorder_, 4);
    auto answers = recorder_.waitFor(1);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(answers[0].kind, ResourceAnswer::File);
    EXPECT_EQ(readFileBytes(answers[0].path), testing::peerPattern(3000000, 0));
    EXPECT_EQ(manager_.fileCacheSizeInBytes(), 3000000);
    EXPECT_EQ(manager_.memoryCacheSize(), 0);

    manager_.newRequest(large, A, recorder_, 4 | 8);
    answers = recorder_.waitFor(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].path, answers[0].path);
    EXPECT_EQ(manager_.fileCacheSize(), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cacheDirectory()), {}), 1);

    std::filesystem::create_directories(std::filesystem::path(cacheDirectory()) / "plugins");
    std::ofstream(std::filesystem::path(cacheDirectory()) / "plugins" / "kept") << "x";
    manager_.clearCache();
    EXPECT_EQ(manager_.fileCacheSize(), 0);
    EXPECT_EQ(manager_.fileCacheSizeInBytes(), 0);
    EXPECT_FALSE(std::filesystem::exists(answers[0].path));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(cacheDirectory()) / "plugins" / "kept"));
}

TEST_F(ResourceManagerTest, FileThatCannotBeCachedFailsOnlyTheFileRequestor) {
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &limited);
    manager_.newRequest(url("/large/5000"), A, recorder_, 6);
    const auto answers = recorder_.waitFor(2);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].kind, ResourceAnswer::Data);
    EXPECT_EQ(answers[0].data->size(), 5000u);
    EXPECT_EQ(answers[1].kind, ResourceAnswer::Error);
    EXPECT_EQ(answers[1].code, 3006);
    EXPECT_EQ(answers[1].message, "Caching to file failed.");
    EXPECT_EQ(manager_.fileCacheSize(), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cacheDirectory()), {}), 0);
}

TEST_F(ResourceManagerTest, DestructionJoinsTheLoaderAndAnswersNothingPending) {
    CountingWorker worker((folder_ / "other").string());
    testing::ResourceRecorder recorder;
    {
        ResourceManager manager(worker);
        manager.newRequest(url("/gate/destroy"), A, recorder, 2);
        ASSERT_TRUE(peer_->waitForHits("/gate/destroy", 1));
        manager.newRequest(url("/large/41"), B, recorder, 2);
        manager.newRequest(url("/large/42"), C, recorder, 4);
    }
    EXPECT_EQ(worker.shutdowns, 1);
    peer_->openGate("destroy");
    EXPECT_EQ(recorder.count(), 0u);
    EXPECT_EQ(peer_->hits("/large/41"), 0);
}

}  // namespace
}  // namespace norvaso::universal_sdk
