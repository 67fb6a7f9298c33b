// Unloading a world against making the same world through the page's requests, on the no-op GL
// table, at three sizes, in two ways: the engine's destroyAll (which the world's own teardown and
// the engine's destructor run alike), and a destroy request per object, in the order the objects
// were made (a page that tears its world down object by object). The worlds:
//  - Circles: N circles (the world of one kind, where telling every object of every destruction
//    cost the square of N);
//  - Mixed: N objects of a world that holds things: a quarter circles, a quarter geo locations,
//    a quarter geo objects each showing one of the circles at one of the locations, a quarter
//    action ranges around those locations.
// Goals, for both ways: destroying at most 3x the cost of making (each size), and linear growth:
// the time per object at the largest size at most 2x the time per object at the smallest.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bench/side_ratio_reporter.h"
#include "scene/animation_geo/geo/geo_test_support.h"

namespace {

using namespace norvaso::sdk_core;
using geo_testing::GeoScene;

constexpr int64_t kSmall = 1000;
constexpr int64_t kMiddle = 10000;
constexpr int64_t kLarge = 40000;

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

template <void (*Make)(GeoScene&, int64_t)>
void BM_DestroyEach(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            GeoScene geo;
            Make(geo, state.range(0));
            const uint32_t before = geo.engine().objectCount();
            state.ResumeTiming();
            for (long id = 1; id <= state.range(0); ++id) geo.destroy(id);
            state.PauseTiming();
            if (geo.engine().objectCount() + static_cast<uint32_t>(state.range(0)) != before) {
                state.SkipWithError("objects left after destroying each");
            }
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(kSmall)->Arg(kMiddle)->Arg(kLarge)->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

BENCHMARK(BM_Make<makeCircles>)->Name("BM_Circles_Make")->Apply(sizes);
BENCHMARK(BM_Destroy<makeCircles>)->Name("BM_Circles_Destroy")->Apply(sizes);
BENCHMARK(BM_DestroyEach<makeCircles>)->Name("BM_Circles_DestroyEach")->Apply(sizes);
BENCHMARK(BM_Make<makeMixed>)->Name("BM_Mixed_Make")->Apply(sizes);
BENCHMARK(BM_Destroy<makeMixed>)->Name("BM_Mixed_Destroy")->Apply(sizes);
BENCHMARK(BM_DestroyEach<makeMixed>)->Name("BM_Mixed_DestroyEach")->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(
        argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& reporter) {
            for (const char* world : {"Circles", "Mixed"}) {
                const std::string make = std::string("BM_") + world + "_Make/";
                for (const char* way : {"Destroy", "DestroyEach"}) {
                    const std::string destroy = std::string("BM_") + world + "_" + way + "/";
                    const std::string label = std::string(world) + " " + way;
                    for (const int64_t n : {kSmall, kMiddle, kLarge}) {
                        const std::string size = std::to_string(n);
                        reporter.ratio(label + "/make " + size, reporter.time(destroy + size),
                                       reporter.time(make + size), 3.0);
                    }
                    // Time per object at the largest size against the smallest (1 when linear).
                    const double large =
                        reporter.time(destroy + std::to_string(kLarge)) / static_cast<double>(kLarge);
                    const double small =
                        reporter.time(destroy + std::to_string(kSmall)) / static_cast<double>(kSmall);
                    reporter.ratio(label + " growth per object " + std::to_string(kLarge) + "/" +
                                       std::to_string(kSmall),
                                   large, small, 2.0);
                }
            }
        });
}
