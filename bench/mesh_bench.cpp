// Meshes: loading the largest OBJ file of Debian's assimp-testmodels (time and peak heap) against
// reading the same file's lines and numbers with a plain stream, and the per-face work of
// computeAttributesAndRelations on a mesh of 100 000 triangles (shown per face, no goal).
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "bench/heap_peak.h"
#include "bench/side_ratio_reporter.h"
#include "vision/objecttracking/mesh.h"

namespace {

using ostrel::Mesh;

// The largest OBJ file of the package.
const std::string& largestObj() {
    static const std::string path = [] {
        std::string best;
        std::uintmax_t bestSize = 0;
        for (const auto& entry :
             std::filesystem::directory_iterator("/usr/share/assimp/models/OBJ")) {
            if (entry.path().extension() != ".obj" || entry.file_size() <= bestSize) continue;
            bestSize = entry.file_size();
            best = entry.path().string();
        }
        return best;
    }();
    return path;
}

void BM_LoadObj_Ours(benchmark::State& state) {
    if (largestObj().empty()) {
        state.SkipWithError("assimp-testmodels is not installed");
        return;
    }
    long long peak = 0;
    std::size_t faces = 0;
    for (auto _ : state) {
        const long long before = norvaso::bench::restartHeapPeak();
        {
            Mesh mesh;
            if (!mesh.loadFromOBJ(largestObj())) state.SkipWithError("the model did not load");
            faces = mesh.faces.size();
            peak = std::max(peak, norvaso::bench::heapPeak() - before);
        }
    }
    state.SetLabel(std::filesystem::path(largestObj()).filename().string());
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
}
BENCHMARK(BM_LoadObj_Ours)->Unit(benchmark::kMillisecond);

// The peer: the file's lines read and every number of them parsed, nothing kept.
void BM_LoadObj_PlainStream(benchmark::State& state) {
    if (largestObj().empty()) {
        state.SkipWithError("assimp-testmodels is not installed");
        return;
    }
    for (auto _ : state) {
        std::ifstream in(largestObj());
        std::string line, keyword;
        double sum = 0;
        while (std::getline(in, line)) {
            std::istringstream tokens(line);
            tokens >> keyword;
            float value = 0;
            while (tokens >> value) sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(std::filesystem::path(largestObj()).filename().string());
}
BENCHMARK(BM_LoadObj_PlainStream)->Unit(benchmark::kMillisecond);

// A 224 x 224 grid of quads on a wavy surface, triangulated: 100 352 triangles.
Mesh gridMesh() {
    Mesh mesh;
    const int n = 225;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            mesh.vertices.emplace_back();
            mesh.vertices.back().position = TooN::makeVector(
                float(x), float(y), 3.0f * std::sin(x * 0.1f) * std::cos(y * 0.07f));
        }
    mesh.subMeshes.emplace_back();
    mesh.subMeshes.back().textureId = 0;
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            ostrel::Polygon quad;
            const int v = y * n + x;
            quad.vertexIndices = {v, v + 1, v + n + 1, v + n};
            quad.texCoordIndices = {-1, -1, -1, -1};
            mesh.faces.push_back(quad);
        }
    mesh.convertMeshPolygonsToTriangles();
    return mesh;
}

void BM_ComputeAttributesAndRelations(benchmark::State& state) {
    const Mesh grid = gridMesh();
    for (auto _ : state) {
        state.PauseTiming();
        Mesh mesh = grid;
        state.ResumeTiming();
        mesh.computeAttributesAndRelations();
        benchmark::DoNotOptimize(mesh.edgeFaces.size());
        state.PauseTiming();
        mesh = Mesh();
        state.ResumeTiming();
    }
    state.counters["faces"] = static_cast<double>(grid.faces.size());
    state.counters["ns_per_face"] = benchmark::Counter(
        static_cast<double>(grid.faces.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ComputeAttributesAndRelations)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Mesh loading has no speed goal of its own: the ratio is only shown.
    const auto noGoal = [](const std::string&) { return 0.0; };
    return norvaso::bench::runWithSideRatios(
        argc, argv, noGoal, [](norvaso::bench::SideRatioReporter& r) {
            const double faces = r.counter("BM_ComputeAttributesAndRelations", "faces");
            if (faces > 0)
                r.note("computeAttributesAndRelations: " +
                       std::to_string(r.time("BM_ComputeAttributesAndRelations") * 1e6 / faces) +
                       " ns per face");
            r.note("OBJ load peak heap: " +
                   std::to_string(r.counter("BM_LoadObj_Ours", "peak_MB")) + " MB");
        });
}
