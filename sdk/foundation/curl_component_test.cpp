#include "sdk/foundation/curl_component.h"

#include <gtest/gtest.h>

#include <json/reader.h>
#include <json/value.h>

#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "sdk/foundation/base64.h"
#include "sdk/foundation/network_manager.h"
#include "sdk/foundation/network_test_peers.h"
#include "testsupport/material.h"

namespace norvaso::common_code {
namespace {

using Fields = NetworkRequest::HeaderFields;

// A component with callables that collect what arrives, as a session's do.
struct Transfer {
    std::string body;
    std::vector<std::string> headerLines;
    int progressResult = 0;
    int progressCalls = 0;
    CurlComponent component{
        nullptr,
        [this](char* data, std::size_t size, std::size_t count) {
            body.append(data, size * count);
            return size * count;
        },
        [this](char* data, std::size_t size, std::size_t count) {
            headerLines.emplace_back(data, size * count);
            return size * count;
        },
        [this](double, double, double, double) {
            ++progressCalls;
            return progressResult;
        }};

    CURLcode run(std::shared_ptr<NetworkRequest> request, long* status) {
        body.clear();
        headerLines.clear();
        component.setRequest(std::move(request));
        component.prepareExecution();
        const CURLcode result = component.execute(status);
        component.reset(false);
        return result;
    }

    Json::Value echo() const {
        Json::Value value;
        Json::Reader().parse(body, value);
        return value;
    }
};

// A connect time-out that leaves a loaded machine (and a peer's TLS handshake on it) room.
constexpr std::chrono::seconds kPatientConnect{60};

std::shared_ptr<NetworkRequest> request(const std::string& url, NetworkRequest::HTTPMethod method,
                                        Fields headers = {},
                                        std::shared_ptr<std::vector<BodyPart>> parts = nullptr) {
    auto made = std::make_shared<NetworkRequest>(url, method,
                                                 std::make_shared<Fields>(std::move(headers)),
                                                 std::move(parts));
    made->setConnectTimeout(kPatientConnect);
    return made;
}

std::string echoedBody(const Json::Value& echo) {
    const std::string encoded = echo["body"].asString();
    std::vector<unsigned char> bytes(encoded.begin(), encoded.end());
    Base64::decode(bytes);
    return std::string(bytes.begin(), bytes.end());
}

// Header values the peer saw, by exact name; "" when absent.
std::string echoedHeader(const Json::Value& echo, const std::string& name) {
    for (const Json::Value& pair : echo["headers"])
        if (pair[0].asString() == name) return pair[1].asString();
    return std::string();
}

bool echoedHeaderPresent(const Json::Value& echo, const std::string& name) {
    for (const Json::Value& pair : echo["headers"])
        if (pair[0].asString() == name) return true;
    return false;
}

class CurlComponentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        manager_ = new NetworkManager();  // process-wide libcurl initialisation
        peer_ = new testing::HttpPeer();
    }
    static void TearDownTestSuite() {
        delete peer_;
        delete manager_;
    }
    void SetUp() override { ASSERT_TRUE(peer_->running()) << "python3 peer did not start"; }

    static NetworkManager* manager_;
    static testing::HttpPeer* peer_;
};
NetworkManager* CurlComponentTest::manager_ = nullptr;
testing::HttpPeer* CurlComponentTest::peer_ = nullptr;

std::shared_ptr<std::vector<BodyPart>> parts(std::initializer_list<std::string> contents) {
    auto result = std::make_shared<std::vector<BodyPart>>();
    for (const std::string& content : contents)
        result->emplace_back(std::vector<unsigned char>(content.begin(), content.end()));
    return result;
}

// A part with header fields; its content is read the way a JSON part of an answer is.
BodyPart jsonPart(const std::string& text, BodyPart::HeaderFields fields) {
    fields["Content-Type"] = "application/json";
    std::istringstream stream(text + "\n");
    return BodyPart(std::move(fields), stream, "--never");
}

TEST_F(CurlComponentTest, SendsExactlyTheRequestBody) {
    const struct {
        const char* name;
        NetworkRequest::HTTPMethod method;
        std::shared_ptr<std::vector<BodyPart>> parts;
        std::string expectedBody;
        const char* expectedLength;  // nullptr: no Content-Length header
    } cases[] = {
        {"GET", NetworkRequest::GET, nullptr, "", nullptr},
        {"GET ignores body parts", NetworkRequest::GET, parts({"x"}), "", nullptr},
        {"POST without parts", NetworkRequest::POST, nullptr, "", "0"},
        {"POST with an empty vector", NetworkRequest::POST, parts({}), "", "0"},
        {"POST with one part", NetworkRequest::POST, parts({"{\"q\": 1}"}), "{\"q\": 1}", "8"},
        {"POST with zero bytes inside", NetworkRequest::POST,
         parts({std::string("a\0b\0", 4)}), std::string("a\0b\0", 4), "4"},
        {"POST with one empty part", NetworkRequest::POST, parts({""}), "", "0"},
    };
    Transfer transfer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        long status = 0;
        ASSERT_EQ(transfer.run(request(peer_->url("/echo"), c.method, {}, c.parts), &status),
                  CURLE_OK);
        EXPECT_EQ(status, 200);
        const Json::Value echo = transfer.echo();
        EXPECT_EQ(echo["method"].asString(), c.method == NetworkRequest::POST ? "POST" : "GET");
        EXPECT_EQ(echo["version"].asString(), "HTTP/1.1");
        EXPECT_EQ(echoedBody(echo), c.expectedBody);
        EXPECT_EQ(echoedHeader(echo, "Content-Length"), c.expectedLength ? c.expectedLength : "");
        EXPECT_FALSE(echoedHeaderPresent(echo, "User-Agent"));  // the empty user agent
    }

    // A single part's own header fields are not sent.
    auto one = std::make_shared<std::vector<BodyPart>>();
    one->push_back(jsonPart("{}", {{"X-Part", "1"}}));
    long status = 0;
    ASSERT_EQ(transfer.run(request(peer_->url("/echo"), NetworkRequest::POST, {}, one), &status),
              CURLE_OK);
    EXPECT_FALSE(echoedHeaderPresent(transfer.echo(), "X-Part"));
    EXPECT_EQ(echoedBody(transfer.echo()), "{}");
}

TEST_F(CurlComponentTest, SendsCustomHeadersAsGiven) {
    Transfer transfer;
    long status = 0;
    ASSERT_EQ(transfer.run(request(peer_->url("/echo"), NetworkRequest::POST,
                                   {{"X-Client-Token", "abc"}, {"X-Horizontal-FOV", "60.5"}},
                                   parts({"jpeg"})),
                           &status),
              CURLE_OK);
    const Json::Value echo = transfer.echo();
    EXPECT_EQ(echoedHeader(echo, "X-Client-Token"), "abc");
    EXPECT_EQ(echoedHeader(echo, "X-Horizontal-FOV"), "60.5");
    // Answer header lines reach the header callable with their case and line ends.
    bool contentType = false;
    for (const std::string& line : transfer.headerLines)
        contentType |= line == "Content-Type: application/json\r\n";
    EXPECT_TRUE(contentType);
}

TEST_F(CurlComponentTest, PostsTwoOrMorePartsAsAMultipartBody) {
    auto body = std::make_shared<std::vector<BodyPart>>();
    body->emplace_back(std::vector<unsigned char>{'J', 'P', 'G', 0});
    body->push_back(jsonPart("{}", {{"X-Part", "2"}}));
    ASSERT_TRUE(request("", NetworkRequest::POST, {}, body)->isMultipartFormPostRequest());
    ASSERT_FALSE(request("", NetworkRequest::POST, {}, parts({"x"}))->isMultipartFormPostRequest());

    Transfer transfer;
    long status = 0;
    ASSERT_EQ(transfer.run(request(peer_->url("/echo"), NetworkRequest::POST, {{"X-Id", "7"}}, body),
                           &status),
              CURLE_OK);
    const Json::Value echo = transfer.echo();
    const std::string contentType = echoedHeader(echo, "Content-Type");
    ASSERT_EQ(contentType.rfind("multipart/form-data; boundary=", 0), 0u) << contentType;
    const std::string boundary = "--" + contentType.substr(contentType.find('=') + 1);
    const std::string sent = echoedBody(echo);
    EXPECT_EQ(sent.rfind(boundary + "\r\n", 0), 0u);
    EXPECT_NE(sent.find(std::string("\r\n\r\nJPG\0\r\n", 10) + boundary), std::string::npos);
    EXPECT_NE(sent.find("\r\n\r\n{}\r\n" + boundary + "--"), std::string::npos);
    // Each part carries its own header fields.
    EXPECT_NE(sent.find("X-Part: 2\r\n"), std::string::npos);
    EXPECT_NE(sent.find("Content-Type: application/json\r\n"), std::string::npos);
    EXPECT_EQ(echoedHeader(echo, "X-Id"), "7");
}

TEST_F(CurlComponentTest, ErrorStatusesAreAnswersNotFailures) {
    Transfer transfer;
    for (long expected : {404L, 500L, 302L}) {
        long status = 0;
        EXPECT_EQ(transfer.run(request(peer_->url("/status/" + std::to_string(expected)),
                                       NetworkRequest::GET),
                               &status),
                  CURLE_OK);
        EXPECT_EQ(status, expected);
        EXPECT_EQ(transfer.body, "status " + std::to_string(expected));
    }
}

TEST_F(CurlComponentTest, RefusedConnectionGivesLibcurlsCodeAndText) {
    Transfer transfer;
    long status = -1;
    const std::string url = "http://127.0.0.1:" + std::to_string(testing::refusedPort()) + "/";
    EXPECT_EQ(transfer.run(request(url, NetworkRequest::GET), &status), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(transfer.component.getErrorMessage().empty());
}

TEST_F(CurlComponentTest, ProgressCallableAbortsTheTransfer) {
    Transfer transfer;
    transfer.progressResult = 1;
    long status = 0;
    EXPECT_EQ(transfer.run(request(peer_->url("/echo"), NetworkRequest::GET), &status),
              CURLE_ABORTED_BY_CALLBACK);
    EXPECT_GT(transfer.progressCalls, 0);
}

TEST_F(CurlComponentTest, ResetDropsTheHeaderListAndKeepsTheFixedOptions) {
    Transfer transfer;
    transfer.component.setRequest(
        request(peer_->url("/echo"), NetworkRequest::GET, {{"X-Dropped", "1"}}));
    transfer.component.prepareExecution();
    ASSERT_NE(transfer.component.getHeaderListHandle(), nullptr);
    long status = 0;
    ASSERT_EQ(transfer.component.execute(&status), CURLE_OK);
    EXPECT_EQ(echoedHeader(transfer.echo(), "X-Dropped"), "1");

    transfer.component.reset(false);
    EXPECT_EQ(transfer.component.getHeaderListHandle(), nullptr);
    // The same request again without preparing: the handle no longer points at the freed
    // list, and the body still goes to the component's callable.
    transfer.body.clear();
    ASSERT_EQ(transfer.component.execute(&status), CURLE_OK);
    EXPECT_FALSE(echoedHeaderPresent(transfer.echo(), "X-Dropped"));
    EXPECT_EQ(transfer.echo()["method"].asString(), "GET");  // the request's options stay
    EXPECT_EQ(transfer.echo()["version"].asString(), "HTTP/1.1");

    // The same after a multipart POST: its body is freed and unhooked by reset.
    auto body = parts({"a", "b"});
    transfer.component.setRequest(request(peer_->url("/echo"), NetworkRequest::POST, {}, body));
    transfer.component.prepareExecution();
    ASSERT_EQ(transfer.component.execute(&status), CURLE_OK);
    transfer.component.reset(false);
    transfer.body.clear();
    ASSERT_EQ(transfer.component.execute(&status), CURLE_OK);
    EXPECT_EQ(echoedBody(transfer.echo()), "");
}

TEST_F(CurlComponentTest, ReusesTheConnectionAndReportsTimings) {
    Transfer transfer;
    std::set<int> connections;
    for (int i = 0; i < 5; ++i) {
        long status = 0;
        ASSERT_EQ(transfer.run(request(peer_->url("/echo"), i % 2 ? NetworkRequest::POST
                                                                  : NetworkRequest::GET),
                               &status),
                  CURLE_OK);
        connections.insert(transfer.echo()["connection"].asInt());
        const auto timing = transfer.component.getExecutionDurationInformation();
        EXPECT_GT(timing.totalDuration, 0.0);
        EXPECT_GE(timing.totalDuration, timing.startTransferDuration);
        EXPECT_GE(timing.startTransferDuration, timing.connectionDuration);
    }
    EXPECT_EQ(connections.size(), 1u);
}

// An answer past the request's body limit fails with libcurl's own code and text, whether its
// length is announced or not; one that stalls after its headers is given up by the speed
// limit, although no overall time-out is set.
TEST_F(CurlComponentTest, TransferLimitsEndLongAndStalledAnswers) {
    TransferLimits tight;
    tight.maxBodyBytes = 1 << 20;
    TransferLimits impatient;
    impatient.lowSpeedBytesPerSecond = 1;
    impatient.lowSpeedSeconds = 1;
    const struct {
        const char* name;
        std::string path;
        TransferLimits limits;
        CURLcode result;
        std::size_t bodyBytes;  // of a completed transfer
    } cases[] = {
        {"announced length past the limit", "/large/3000000", tight, CURLE_FILESIZE_EXCEEDED, 0},
        {"unannounced body past the limit", "/unannounced/50000000", tight,
         CURLE_FILESIZE_EXCEEDED, 0},
        {"unannounced body within the limit", "/unannounced/1000000", tight, CURLE_OK, 1000000},
        {"stalled after its headers", "/stall/20000", impatient, CURLE_OPERATION_TIMEDOUT, 0},
    };
    Transfer transfer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto limited = request(peer_->url(c.path), NetworkRequest::GET);
        limited->setTransferLimits(c.limits);
        long status = 0;
        EXPECT_EQ(transfer.run(limited, &status), c.result);
        if (c.result == CURLE_OK) {
            EXPECT_EQ(transfer.body.size(), c.bodyBytes);
        } else {
            EXPECT_LE(transfer.body.size(), static_cast<std::size_t>(tight.maxBodyBytes));
        }
        if (c.result == CURLE_FILESIZE_EXCEEDED) {
            EXPECT_EQ(transfer.component.getErrorMessage(), curl_easy_strerror(c.result));
        }
    }
}

// The component asks for HTTP/1.1 alone: a TLS peer records the protocols it offers.
TEST_F(CurlComponentTest, OffersOnlyHttp11) {
    testing::TlsPeer peer("IP:127.0.0.1");
    ASSERT_TRUE(peer.running());
    auto trusted = request(peer.url("/"), NetworkRequest::GET);
    trusted->setCertificateAuthorityFile(peer.certificate().string());
    Transfer transfer;
    long status = 0;
    EXPECT_EQ(transfer.run(trusted, &status), CURLE_OK);
    EXPECT_EQ(peer.nextOfferedProtocols(), std::optional<std::string>("http/1.1"));
}

// Verification stays on: a self-signed server fails unless its certificate is given as the
// trusted authority, and then only for the names the certificate holds.
TEST_F(CurlComponentTest, VerifiesTheServerCertificate) {
    ASSERT_TRUE(testing::haveProgram("openssl"));
    testing::TlsPeer peer("IP:127.0.0.1");
    ASSERT_TRUE(peer.running());
    testing::TlsPeer otherName("DNS:other.test");
    ASSERT_TRUE(otherName.running());

    Transfer transfer;
    long status = 0;
    EXPECT_EQ(transfer.run(request(peer.url("/"), NetworkRequest::GET), &status),
              CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_FALSE(transfer.component.getErrorMessage().empty());

    auto trusted = request(peer.url("/"), NetworkRequest::GET);
    trusted->setCertificateAuthorityFile(peer.certificate().string());
    EXPECT_EQ(transfer.run(trusted, &status), CURLE_OK);
    EXPECT_EQ(status, 200);

    auto mismatch = request(otherName.url("/"), NetworkRequest::GET);
    mismatch->setCertificateAuthorityFile(otherName.certificate().string());
    EXPECT_EQ(transfer.run(mismatch, &status), CURLE_PEER_FAILED_VERIFICATION);

    // Back to the system's store on the same handle.
    EXPECT_EQ(transfer.run(request(peer.url("/"), NetworkRequest::GET), &status),
              CURLE_PEER_FAILED_VERIFICATION);
}

}  // namespace
}  // namespace norvaso::common_code
