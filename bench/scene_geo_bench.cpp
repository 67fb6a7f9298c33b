// Geo content in the frame's path, on the no-op GL table.
//  - FixFrame: a frame with a new user fix that places 500 geo objects (each one geo location,
//    two radar drawables, one cam drawable and one action range; the field-of-vision test
//    included) against GeographicLib's LocalCartesian::Forward of the same 500 points plus
//    writing their positions into 1,500 plain records (goal: at most 3x).
//  - Projection: the projection step alone over 500 geo locations against
//    LocalCartesian::Forward on the same points (goal: at most 1x).
//  - RelativeChain: moving one base that carries 1,000 relative locations against adding the
//    same offsets in a plain loop (goal: at most 3x).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/LocalCartesian.hpp>

#include "bench/side_ratio_reporter.h"
#include "scene/animation_geo/geo/geo_test_support.h"

namespace {

using namespace norvaso::sdk_core;
using geo_testing::GeoScene;

constexpr int kObjects = 500;
constexpr int kRelatives = 1000;
constexpr double kLat = 47.3769, kLon = 8.5417;

// 500 points within 2 km of the user, on a spiral.
std::vector<std::array<double, 3>> points() {
    std::vector<std::array<double, 3>> list;
    const GeographicLib::Geodesic& wgs84 = GeographicLib::Geodesic::WGS84();
    for (int i = 0; i < kObjects; ++i) {
        double lat, lon;
        wgs84.Direct(kLat, kLon, i * 137.5, 20.0 + 4.0 * i, lat, lon);
        list.push_back({lat, lon, 400.0 + i % 30});
    }
    return list;
}

struct GeoWorld {
    explicit GeoWorld(bool objects) {
        geo.fix(kLat, kLon, 400);
        geo.scene.renderCore()->viewProjection = norvaso::sdk::Matrix4();
        for (long d = 1; d <= 3; ++d) geo.circle(d);
        long id = 10;
        for (const auto& p : points()) {
            const long location = ++id;
            geo.geoLocation(location, p[0], p[1], p[2]);
            if (!objects) continue;
            geo.request(R"({"is":"AR.i.geoObjectInterface.createGeoObject","enabled":true,"objectId":)" +
                        std::to_string(location + 100000) + R"(,"locationIds":"[)" + std::to_string(location) +
                        R"(]","camDrawableIds":"[3]","radarDrawableIds":"[1,2]",)"
                        R"("onEnterFieldOfVisionTriggerActive":true})");
            geo.request(R"({"is":"AR.i.actionRangeInterface.createActionRange","enabled":true,"radius":50,)"
                        R"("onEnterTriggerActive":true,"objectId":)" +
                        std::to_string(location + 200000) + R"(,"locationId":)" + std::to_string(location) + "}");
        }
    }
    GeoScene geo;
};

void BM_FixFrame_Ours(benchmark::State& state) {
    GeoWorld world(true);
    if (world.geo.geoObjects().getObjects().size() != kObjects) {
        state.SkipWithError("the geo objects were not made");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        // Alternating between two fixes a metre apart: every frame has a new one.
        world.geo.fix(kLat + ((++i & 1) ? 1e-5 : 0.0), kLon, 400);
        world.geo.frame();
        world.geo.scene.platform.clear();
        world.geo.scene.log.clear();
    }
}
BENCHMARK(BM_FixFrame_Ours)->Unit(benchmark::kMicrosecond);

struct PlainRecord {
    float x, y, z;
    bool changed;
};

void BM_FixFrame_GeographicLib(benchmark::State& state) {
    const auto list = points();
    std::vector<PlainRecord> records(3 * kObjects);
    int i = 0;
    for (auto _ : state) {
        GeographicLib::LocalCartesian local(kLat + ((++i & 1) ? 1e-5 : 0.0), kLon, 400);
        for (int k = 0; k < kObjects; ++k) {
            double x, y, z;
            local.Forward(list[k][0], list[k][1], list[k][2], x, y, z);
            for (int r = 0; r < 3; ++r) {
                PlainRecord& record = records[3 * k + r];
                record.x = static_cast<float>(x);
                record.y = static_cast<float>(z);
                record.z = static_cast<float>(-y);
                record.changed = true;
            }
        }
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FixFrame_GeographicLib)->Unit(benchmark::kMicrosecond);

// The frame's projection step after a new fix: every geo location projected.
void BM_Projection_Ours(benchmark::State& state) {
    GeoWorld world(false);
    GeoLocationInterface& interface = world.geo.geoLocations();
    Environment& environment = world.geo.environment();
    EngineLockGuard lock(world.geo.engine());
    int i = 0;
    for (auto _ : state) {
        environment.setLocation(kLat + ((++i & 1) ? 1e-5 : 0.0), kLon, 400, 3);
        interface.calculateOrthographicProjections();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Projection_Ours)->Unit(benchmark::kMicrosecond);

void BM_Projection_GeographicLib(benchmark::State& state) {
    const auto list = points();
    std::vector<double> out(3 * kObjects);
    int i = 0;
    for (auto _ : state) {
        const GeographicLib::LocalCartesian local(kLat + ((++i & 1) ? 1e-5 : 0.0), kLon, 400);
        for (int k = 0; k < kObjects; ++k) {
            local.Forward(list[k][0], list[k][1], list[k][2], out[3 * k], out[3 * k + 1], out[3 * k + 2]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Projection_GeographicLib)->Unit(benchmark::kMicrosecond);

void BM_RelativeChain_Ours(benchmark::State& state) {
    GeoScene geo;
    geo.relativeToUser(1, 0, 0);
    for (long id = 2; id < 2 + kRelatives; ++id) geo.relative(id, 1, static_cast<float>(id % 7), 1.5f, 0.25f);
    RelativeLocation* base = geo.relativeLocations().get(1);
    EngineLockGuard lock(geo.engine());
    float e = 0;
    for (auto _ : state) {
        base->setEasting(e += 0.5f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RelativeChain_Ours)->Unit(benchmark::kMicrosecond);

void BM_RelativeChain_PlainLoop(benchmark::State& state) {
    struct Offset {
        float northing, easting, altitude;
    };
    std::vector<Offset> offsets;
    for (long id = 2; id < 2 + kRelatives; ++id) offsets.push_back({static_cast<float>(id % 7), 1.5f, 0.25f});
    std::vector<PlainRecord> records(kRelatives);
    float e = 0;
    for (auto _ : state) {
        const float bx = e += 0.5f, by = 0, bz = 0;
        for (int k = 0; k < kRelatives; ++k) {
            records[k].x = offsets[k].easting + bx;
            records[k].y = offsets[k].altitude + by;
            records[k].z = bz - offsets[k].northing;
            records[k].changed = true;
        }
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RelativeChain_PlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string& kernel) {
        return kernel == "Projection" ? 1.0 : 3.0;
    });
}
