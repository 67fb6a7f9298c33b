// Foundation hot paths: the camera-frame hand-off copy against a plain memcpy of the same
// bytes, and a log call that is filtered out by level.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/nv21_frame.h"
#include "sdk/foundation/logger.h"
#include "sdk/foundation/managed_camera_frame.h"

namespace {

using namespace norvaso;

using Frame = norvaso::bench::Nv21Frame<1920, 1080>;

void BM_MemcpyNv21(benchmark::State& state) { norvaso::bench::memcpyNv21<1920, 1080>(state); }
BENCHMARK(BM_MemcpyNv21);

void BM_ManagedFrameCopyIfNeeded(benchmark::State& state) {
    Frame source;
    const sdk::CameraFrame frame = source.frame();
    for (auto _ : state) {
        sdk::ManagedCameraFrame managed(frame);
        managed.addRequestor();
        managed.lockForCopy();
        managed.copyIfNeeded();
        managed.unlockAfterCopy();
        benchmark::DoNotOptimize(managed);
    }
    state.SetBytesProcessed(state.iterations() * Frame::kBytes);
}
BENCHMARK(BM_ManagedFrameCopyIfNeeded);

void BM_LogBelowLevel(benchmark::State& state) {
    common_code::Logger::setLevel(common_code::LoggerLevelError);
    for (auto _ : state) {
        common_code::Logger::log(common_code::LoggerLevelDebug, common_code::category::Tracking,
                                 "frame %d", 42);
    }
    common_code::Logger::setLevel(common_code::LoggerLevelInfo);
}
BENCHMARK(BM_LogBelowLevel);

// Prints the ratio the foundation's goal is stated in: copyIfNeeded over memcpy, at most 1.3.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.benchmark_name() == "BM_MemcpyNv21") memcpyNs_ = run.GetAdjustedRealTime();
            if (run.benchmark_name() == "BM_ManagedFrameCopyIfNeeded")
                copyNs_ = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (memcpyNs_ > 0 && copyNs_ > 0)
            std::printf("ratio copyIfNeeded/memcpy (1920x1080 NV21): %.2f (goal <= 1.30)\n",
                        copyNs_ / memcpyNs_);
    }

private:
    double memcpyNs_ = 0, copyNs_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
