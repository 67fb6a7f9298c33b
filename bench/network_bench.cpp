// HTTP client overhead and Base64 decoding.
//
// 1,000 sequential small POSTs on loopback through a network session, against a bare libcurl
// loop with the same options on its own handle, both talking to the same minimal keep-alive
// server in this process (so the server costs little and the client's share shows). The
// session is measured twice: one request at a time (load, wait for the handler: the thread
// hand-off included) and 1,000 loaded at once. Base64 decoding is measured against OpenSSL's
// EVP_DecodeBlock on the same 1 MiB of text.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef NORVASO_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

#include "bench/loopback_server.h"
#include "bench/side_ratio_reporter.h"
#include "sdk/foundation/base64.h"
#include "sdk/foundation/network_manager.h"
#include "sdk/foundation/transfer_limits.h"

namespace {

using namespace norvaso::common_code;

constexpr int kRequests = 1000;
const std::string kRequestBody = R"({"frame": 17, "fov": 60.5})";

// Every request gets the same small JSON answer.
LoopbackServer& server() {
    static LoopbackServer instance(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 15\r\n"
        "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n{\"status\":\"ok\"}");
    return instance;
}

// Timings swing with whatever else the machine runs: each benchmark is repeated and compared
// by its fastest repetition.
void fastestOfSeven(benchmark::internal::Benchmark* benchmark) {
    benchmark->UseRealTime()->Repetitions(7)->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}
void loopbackRuns(benchmark::internal::Benchmark* benchmark) {
    fastestOfSeven(benchmark->Unit(benchmark::kMillisecond));
}

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}
// The peer keeps the answer's header lines, as the session keeps its header fields.
std::size_t keepHeader(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}
int noAbort(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return 0; }

// The peer: one easy handle with the session's fixed options and the same per-request options
// (a request's default time-outs and transfer limits, its header line, its body copied).
void BM_BareLibcurlPosts(benchmark::State& state) {
    const std::string url = server().url("/recognize");
    const TransferLimits limits;
    CURL* handle = curl_easy_init();
    std::string body, headerLines;
    char errors[CURL_ERROR_SIZE];
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &headerLines);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, keepHeader);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, noAbort);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            curl_slist* headers = curl_slist_append(nullptr, "X-Client-Token: bench");
            curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 2L);
            curl_easy_setopt(handle, CURLOPT_TIMEOUT, 0L);
            curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
            curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, limits.maxBodyBytes);
            curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
            curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(kRequestBody.size()));
            curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, kRequestBody.c_str());
            body.clear();
            headerLines.clear();
            long status = 0;
            if (curl_easy_perform(handle) != CURLE_OK ||
                curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
                state.SkipWithError("transfer failed");
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
            curl_slist_free_all(headers);
        }
    }
    curl_easy_cleanup(handle);
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_BareLibcurlPosts)->Apply(loopbackRuns);

std::shared_ptr<NetworkRequest> recognitionRequest(const std::string& url) {
    auto headers = std::make_shared<NetworkRequest::HeaderFields>();
    (*headers)["X-Client-Token"] = "bench";
    auto parts = std::make_shared<std::vector<BodyPart>>();
    parts->emplace_back(std::vector<unsigned char>(kRequestBody.begin(), kRequestBody.end()));
    return std::make_shared<NetworkRequest>(url, NetworkRequest::POST, headers, parts);
}

// Lets the benchmark thread sleep until the handlers of a round have run; it is woken once,
// by the last of them, so the measurement does not pay for waking it on every answer.
class Countdown {
public:
    void arm(int count) {
        std::lock_guard lock(mutex_);
        remaining_ = count;
    }
    void done() {
        std::lock_guard lock(mutex_);
        if (--remaining_ == 0) changed_.notify_one();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return remaining_ <= 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int remaining_ = 0;
};

// One at a time: load, then wait for the handler (two thread hand-offs per request). At once:
// all 1,000 loaded, then one wait.
void BM_SessionPosts(benchmark::State& state, bool oneAtATime) {
    const std::string url = server().url("/recognize");
    NetworkManager manager;
    auto session = manager.openNetworkSession();
    Countdown done;
    std::atomic<long> failures{0};
    const auto onAnswer = [&](NetworkSession*, const HTTPResponse& response) {
        if (response.getStatusCode() != 200) ++failures;
        done.done();
    };
    const auto onError = [&](const NetworkError&) {
        ++failures;
        done.done();
    };
    for (auto _ : state) {
        if (!oneAtATime) done.arm(kRequests);
        for (int i = 0; i < kRequests; ++i) {
            if (oneAtATime) done.arm(1);
            session->load(recognitionRequest(url), onAnswer, onError);
            if (oneAtATime) done.wait();
        }
        if (!oneAtATime) done.wait();
    }
    if (failures > 0) state.SkipWithError("transfer failed");
    manager.closeNetworkSession(session);
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK_CAPTURE(BM_SessionPosts, OneAtATime, true)->Apply(loopbackRuns);
BENCHMARK_CAPTURE(BM_SessionPosts, LoadedAtOnce, false)->Apply(loopbackRuns);

const std::string& base64Text() {
    static const std::string text = [] {
        static const char alphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::mt19937 random(64);
        std::string encoded(1 << 20, 'A');
        for (char& c : encoded) c = alphabet[random() & 63];
        return encoded;
    }();
    return text;
}

// In place, so each round starts from a fresh copy of the text, made outside the timing.
void BM_Base64Decode(benchmark::State& state) {
    const std::string& text = base64Text();
    std::vector<unsigned char> bytes;
    for (auto _ : state) {
        state.PauseTiming();
        bytes.assign(text.begin(), text.end());
        state.ResumeTiming();
        Base64::decode(bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Base64Decode)->Apply(fastestOfSeven);

#ifdef NORVASO_HAVE_OPENSSL
void BM_OpenSslDecodeBlock(benchmark::State& state) {
    const std::string& text = base64Text();
    std::vector<unsigned char> bytes(text.size());
    for (auto _ : state) {
        const int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                            static_cast<int>(text.size()));
        benchmark::DoNotOptimize(decoded);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_OpenSslDecodeBlock)->Apply(fastestOfSeven);
#endif

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_ALL);
#ifndef NORVASO_HAVE_OPENSSL
    std::printf("EVP_DecodeBlock: OpenSSL not found, Base64 ratio skipped\n");
#endif
    return norvaso::bench::runWithSideRatios(
        argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
            const double bare = r.time("BM_BareLibcurlPosts");
            r.ratio("session/bare libcurl, 1000 POSTs loaded at once",
                    r.time("BM_SessionPosts/LoadedAtOnce"), bare, 1.2);
            r.ratio(
                "session/bare libcurl, 1000 POSTs one at a time, each waited for (two thread "
                "hand-offs per request)",
                r.time("BM_SessionPosts/OneAtATime"), bare, 0);
            r.ratio("Base64::decode/EVP_DecodeBlock time (1 MiB)", r.time("BM_Base64Decode"),
                    r.time("BM_OpenSslDecodeBlock"), 1.0);
        });
}
