// Resource manager: downloads and cache hits.
//
// 100 downloads of 1 MiB from a loopback server in this process, through the resource manager
// (bytes into memory, and files into the file cache; the reload flag makes each one a
// download), against the curl command line (the same libcurl) fetching the same 100 URLs in
// one run, to /dev/null and to files. Both reuse one connection. And 10,000 newRequest calls
// answered from the memory cache with a callback that only counts: the manager's cost per hit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_server.h"
#include "bench/side_ratio_reporter.h"
#include "sdk/foundation/quorvel_resource_manager_worker.h"
#include "sdk/foundation/resource_manager.h"

namespace {

using namespace norvaso::universal_sdk;

constexpr int kDownloads = 100;
constexpr std::size_t kBodySize = 1 << 20;
constexpr int kHits = 10000;

// Every request gets the same 1 MiB body.
LoopbackServer& server() {
    static LoopbackServer instance([] {
        std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                             std::to_string(kBodySize) + "\r\n\r\n";
        for (std::size_t i = 0; i < kBodySize; ++i) answer.push_back(static_cast<char>(i * 31));
        return answer;
    }());
    return instance;
}

std::string resourceUrl(int i) { return server().url("/resource/" + std::to_string(i)); }

std::filesystem::path scratch() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "resource-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// Counts answers; the benchmark thread sleeps until the last of a round arrives.
class Countdown : public ResourceManagerCallbackInterface {
public:
    void arm(int count) {
        std::lock_guard lock(mutex_);
        remaining_ = count;
        failures_ = 0;
    }
    void wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return remaining_ <= 0; });
    }
    int failures() {
        std::lock_guard lock(mutex_);
        return failures_;
    }
    void responseData(const void*, std::shared_ptr<std::vector<unsigned char>> data, long) override {
        finish(data->size() != kBodySize);
    }
    void responseFile(const void*, const std::string&, long) override { finish(false); }
    void responseError(const void*, const norvaso::sdk::Error&) override { finish(true); }

private:
    void finish(bool failed) {
        std::lock_guard lock(mutex_);
        if (failed) ++failures_;
        if (--remaining_ == 0) done_.notify_one();
    }
    std::mutex mutex_;
    std::condition_variable done_;
    int remaining_ = 0;
    int failures_ = 0;
};

void BM_ManagerDownloads(benchmark::State& state, unsigned long flags) {
    norvaso::sdk_core::QuorvelResourceManagerWorker worker((scratch() / "cache").string());
    ResourceManager manager(worker);
    std::vector<std::string> urls;
    for (int i = 0; i < kDownloads; ++i) urls.push_back(resourceUrl(i));
    Countdown countdown;
    for (auto _ : state) {
        countdown.arm(kDownloads);
        for (int i = 0; i < kDownloads; ++i) manager.newRequest(urls[i], &urls[i], countdown, flags | 8);
        countdown.wait();
    }
    if (countdown.failures() > 0) state.SkipWithError("download failed");
    state.SetBytesProcessed(state.iterations() * kDownloads * static_cast<int64_t>(kBodySize));
}
// Timings swing with whatever else the machine runs: each is repeated and compared by its
// fastest repetition. The work runs on other threads and processes, so wall time is measured.
void repeated(benchmark::internal::Benchmark* benchmark) {
    benchmark->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(false);
}
void downloads(benchmark::internal::Benchmark* benchmark) {
    repeated(benchmark->Unit(benchmark::kMillisecond));
}

BENCHMARK_CAPTURE(BM_ManagerDownloads, Memory, 2)->Apply(downloads);
BENCHMARK_CAPTURE(BM_ManagerDownloads, File, 4)->Apply(downloads);

void BM_CurlCommandLine(benchmark::State& state, bool toFiles) {
    if (std::system("curl --version >/dev/null 2>&1") != 0) {
        state.SkipWithError("curl command not found");
        return;
    }
    std::string command = "curl -s -f --http1.1";
    for (int i = 0; i < kDownloads; ++i) {
        const std::string target = toFiles ? (scratch() / ("curl-" + std::to_string(i))).string() : "/dev/null";
        command += " -o " + target + " " + resourceUrl(i);
    }
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    state.SetBytesProcessed(state.iterations() * kDownloads * static_cast<int64_t>(kBodySize));
}
BENCHMARK_CAPTURE(BM_CurlCommandLine, DevNull, false)->Apply(downloads);
BENCHMARK_CAPTURE(BM_CurlCommandLine, Files, true)->Apply(downloads);

class CountingReceiver : public ResourceManagerCallbackInterface {
public:
    void responseData(const void*, std::shared_ptr<std::vector<unsigned char>>, long) override { ++answers; }
    void responseFile(const void*, const std::string&, long) override { ++answers; }
    void responseError(const void*, const norvaso::sdk::Error&) override { ++answers; }
    long answers = 0;
};

void BM_CacheHitNewRequest(benchmark::State& state) {
    norvaso::sdk_core::QuorvelResourceManagerWorker worker((scratch() / "hits").string());
    ResourceManager manager(worker);
    const std::string url = resourceUrl(1000);
    Countdown first;
    first.arm(1);
    manager.newRequest(url, &first, first, 2);
    first.wait();
    CountingReceiver receiver;
    for (auto _ : state)
        for (int i = 0; i < kHits; ++i) manager.newRequest(url, &receiver, receiver, 2);
    if (receiver.answers != state.iterations() * kHits) state.SkipWithError("not answered from the cache");
    state.SetItemsProcessed(state.iterations() * kHits);
}
BENCHMARK(BM_CacheHitNewRequest)->Apply(repeated);

}  // namespace

int main(int argc, char** argv) {
    const int status = norvaso::bench::runWithSideRatios(
        argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
            r.ratio("manager/curl command line, 100 x 1 MiB into memory (curl to /dev/null)",
                    r.time("BM_ManagerDownloads/Memory"), r.time("BM_CurlCommandLine/DevNull"), 0);
            r.ratio("manager/curl command line, 100 x 1 MiB into the file cache (curl to files)",
                    r.time("BM_ManagerDownloads/File"), r.time("BM_CurlCommandLine/Files"), 0);
            // Nanoseconds per call against one microsecond.
            r.ratio("cache-hit newRequest per call/1 microsecond",
                    r.time("BM_CacheHitNewRequest") / kHits, 1000.0, 1.0);
        });
    std::error_code ignored;
    std::filesystem::remove_all(scratch(), ignored);
    return status;
}
