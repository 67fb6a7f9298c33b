// Meshes: loading the largest OBJ file of Debian's assimp-testmodels (time and peak heap) against
// reading the same file's lines and numbers with a plain stream, the per-face work of
// computeAttributesAndRelations on a mesh of 100 000 triangles (shown per face, no goal), and
// inverse UV mapping of every texel of a 1024 x 1024 texture under 64 faces that each span most
// of it (time and peak heap, which the face lookup keeps within the texture's own size).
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

// 64 triangles whose texture triangles each cover most of a 1024 x 1024 texture.
Mesh overlappingFaces() {
    Mesh mesh;
    constexpr int kSize = 1024;
    mesh.subMeshes.emplace_back();
    ostrel::SubMeshData& part = mesh.subMeshes.back();
    part.textureId = 0;
    part.indivTexCoords[-1] = TooN::makeVector(0.0f, 0.0f, 0.0f);
    mesh.textures[0].diffuseTexImage =
        ostrel::Layer<unsigned char>(kSize, kSize, nullptr, ostrel::FrameColorSpaceRGBA);
    for (int f = 0; f < 64; ++f) {
        ostrel::Polygon face;
        for (int k = 0; k < 3; ++k) {
            ostrel::Vertex vertex;
            vertex.position = TooN::makeVector(float(f), float(k), 1.0f);
            mesh.vertices.push_back(vertex);
            const float shift = 0.001f * f;
            const TooN::Vector<3, float> corners[3] = {TooN::makeVector(shift, shift, 0.0f),
                                                       TooN::makeVector(0.99f - shift, 0.01f, 0.0f),
                                                       TooN::makeVector(0.01f, 0.99f - shift, 0.0f)};
            part.indivTexCoords[3 * f + k] = corners[k];
            face.vertexIndices.push_back(3 * f + k);
            face.texCoordIndices.push_back(3 * f + k);
        }
        mesh.faces.push_back(face);
        part.faceIndices.push_back(f);
    }
    return mesh;
}

void BM_InverseUVMapping(benchmark::State& state) {
    const Mesh mesh = overlappingFaces();
    std::vector<TooN::Vector<2, float>> pixels;
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x) pixels.push_back(TooN::makeVector(x + 0.5f, y + 0.5f));
    long long peak = 0;
    for (auto _ : state) {
        std::vector<TooN::Vector<3, float>> points, normals;
        points.reserve(pixels.size());
        normals.reserve(pixels.size());
        const long long before = norvaso::bench::restartHeapPeak();
        mesh.inverseUVMapping(0, pixels, points, normals);
        peak = std::max(peak, norvaso::bench::heapPeak() - before);
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
}
BENCHMARK(BM_InverseUVMapping)->Unit(benchmark::kMillisecond);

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
            r.note("inverse UV mapping of 1024 x 1024 texels under 64 faces: " +
                   std::to_string(r.time("BM_InverseUVMapping")) + " ms, peak heap " +
                   std::to_string(r.counter("BM_InverseUVMapping", "peak_MB")) + " MB (texture 4 MB)");
        });
}
