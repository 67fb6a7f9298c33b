// Foundation hot paths: the camera-frame hand-off copy against a plain memcpy of the same
// bytes, and a log call that is filtered out by level.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/nv21_frame.h"
#include "bench/side_ratio_reporter.h"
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

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(
        argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
            r.ratio("copyIfNeeded/memcpy (1920x1080 NV21)", r.time("BM_ManagedFrameCopyIfNeeded"),
                    r.time("BM_MemcpyNv21"), 1.3);
        });
}
