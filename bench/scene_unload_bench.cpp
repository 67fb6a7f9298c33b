// Unloading a world (the engine's destroyAll, which the world's own teardown and the engine's
// destructor run alike) against making the same world through the page's requests, on the
// no-op GL table, at three sizes:
//  - Circles: N circles (the world of one kind, where telling every object of every destruction
//    cost the square of N);
//  - Mixed: N objects of a world that holds things: a quarter circles, a quarter geo locations,
//    a quarter geo objects each showing one of the circles at one of the locations, a quarter
//    action ranges around those locations.
// Goals: destroying at most 3x the cost of making (each size), and linear growth: the time per
// object at the largest size at most 2x the time per object at the smallest.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bench/side_ratio_reporter.h"
#include "scene/animation_geo/geo/geo_test_support.h"

namespace {

using namespace norvaso::sdk_core;
using geo_testing::GeoScene;

constexpr int64_t kSmall = 2000;
constexpr int64_t kLarge = 32000;

void makeCircles(GeoScene& geo, int64_t count) {
    for (long id = 1; id <= count; ++id) geo.circle(id);
}

void makeMixed(GeoScene& geo, int64_t count) {
    const long quarter = static_cast<long>(count / 4);
    for (long i = 1; i <= quarter; ++i) {
        const long circle = i, location = quarter + i, object = 2 * quarter + i, range = 3 * quarter + i;
        geo.circle(circle);
        geo.geoLocation(location, 47.3769 + i * 1e-6, 8.5417);
        geo.request(R"({"is":"AR.i.geoObjectInterface.createGeoObject","enabled":true,"objectId":)" +
                    std::to_string(object) + R"(,"locationIds":"[)" + std::to_string(location) +
                    R"(]","camDrawableIds":"[)" + std::to_string(circle) + R"(]"})");
        geo.request(R"({"is":"AR.i.actionRangeInterface.createActionRange","enabled":true,"radius":50,"objectId":)" +
                    std::to_string(range) + R"(,"locationId":)" + std::to_string(location) + "}");
    }
}

template <void (*Make)(GeoScene&, int64_t)>
void BM_Make(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            GeoScene geo;
            state.ResumeTiming();
            Make(geo, state.range(0));
            state.PauseTiming();
            geo.engine().destroyAll();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <void (*Make)(GeoScene&, int64_t)>
void BM_Destroy(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            GeoScene geo;
            Make(geo, state.range(0));
            state.ResumeTiming();
            geo.engine().destroyAll();
            state.PauseTiming();
            if (geo.engine().objectCount() != 0) state.SkipWithError("objects left after destroyAll");
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(kSmall)->Arg(8000)->Arg(kLarge)->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

BENCHMARK(BM_Make<makeCircles>)->Name("BM_Circles_Make")->Apply(sizes);
BENCHMARK(BM_Destroy<makeCircles>)->Name("BM_Circles_Destroy")->Apply(sizes);
BENCHMARK(BM_Make<makeMixed>)->Name("BM_Mixed_Make")->Apply(sizes);
BENCHMARK(BM_Destroy<makeMixed>)->Name("BM_Mixed_Destroy")->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(
        argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& reporter) {
            for (const char* world : {"Circles", "Mixed"}) {
                const std::string make = std::string("BM_") + world + "_Make/";
                const std::string destroy = std::string("BM_") + world + "_Destroy/";
                for (const int64_t n : {kSmall, int64_t{8000}, kLarge}) {
                    const std::string size = std::to_string(n);
                    reporter.ratio(std::string(world) + " destroy/make " + size, reporter.time(destroy + size),
                                   reporter.time(make + size), 3.0);
                }
                // Time per object at the largest size against the smallest (1 when linear).
                const double large = reporter.time(destroy + std::to_string(kLarge)) / static_cast<double>(kLarge);
                const double small = reporter.time(destroy + std::to_string(kSmall)) / static_cast<double>(kSmall);
                reporter.ratio(std::string(world) + " destroy growth per object " + std::to_string(kLarge) + "/" +
                                   std::to_string(kSmall),
                               large, small, 2.0);
            }
        });
}
