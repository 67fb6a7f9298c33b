// Building an ImageTrackerConfiguration (the patch tracker builds them per power-mode change and
// when it adapts to the frame time) against copying a plain struct of the same 30 fields, both
// with a configuration text in force.
#include <benchmark/benchmark.h>

#include <sstream>

#include "bench/side_ratio_reporter.h"
#include "vision/config/configuration_file_loader.h"
#include "vision/config/image_tracker_configuration.h"

namespace {

using ostrel::ImageTrackerConfiguration;

// The 30 keys of ImageTrackerConfiguration as plain fields.
struct PlainTrackerNumbers {
#define OSTREL_BENCH_PLAIN_FIELD(C, type, name, defaultValue) type name = defaultValue;
    OSTREL_IMAGE_TRACKER_CONFIGURATION_KEYS(OSTREL_BENCH_PLAIN_FIELD, unused)
#undef OSTREL_BENCH_PLAIN_FIELD
};
static_assert(sizeof(PlainTrackerNumbers) == sizeof(ImageTrackerConfiguration));

PlainTrackerNumbers plainSource;

void applyText() {
    std::istringstream text(R"({"Version": 1, "ImageTrackerConfiguration": {"FINEPOINTS": 70, "NCC_THRESHOLD_FINE": 0.8}})");
    if (!ostrel::loadConfigurationFile(text).success) std::abort();
}

void BM_ImageTrackerConfiguration_Ours(benchmark::State& state) {
    applyText();
    for (auto _ : state) {
        ImageTrackerConfiguration configuration(false, false);
        benchmark::DoNotOptimize(configuration);
    }
    state.SetLabel("30 fields");
}
BENCHMARK(BM_ImageTrackerConfiguration_Ours)->ArgName("flags")->Arg(0);

void BM_ImageTrackerConfiguration_PlainCopy(benchmark::State& state) {
    applyText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(&plainSource);
        PlainTrackerNumbers copy = plainSource;
        benchmark::DoNotOptimize(copy);
    }
    state.SetLabel("30 fields");
}
BENCHMARK(BM_ImageTrackerConfiguration_PlainCopy)->ArgName("flags")->Arg(0);

}  // namespace

int main(int argc, char** argv) {
    // Per key: the override flag tested and two scalar copies (parameter to current value,
    // current value to the object) through the statics' own addresses, against one vectorised
    // copy of a contiguous struct. Some tens of nanoseconds per object, built a few times per
    // frame at most.
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 20.0; });
}
