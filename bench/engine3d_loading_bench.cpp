// Loading 3D bundles, which model loads do on the render queue (stalling frames while they run),
// on a GL table that needs no context:
//  - the bundle converted from assimp's PLY/pond.0.ply (70,051 vertices) and a generated grid of
//    100,352 triangles, each opened and its scene read (Bundle::create + loadScene), against
//    fread of the same bytes into memory (goal at most 2.0);
//  - the pond bundle's load against assimp importing pond.0.ply itself (ReadFile, no
//    post-processing; goal at most 0.5).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include "bench/side_ratio_reporter.h"
#include "engine3d/core/loading/bundle.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/testing/assimp_converter.h"
#include "engine3d/testing/bundle_writer.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/gl_no_op.h"

namespace {

using namespace gameplay::testkit;

constexpr int kGridQuads = 224;  // 224 x 224 quads: 100,352 triangles over 50,625 vertices

// A flat grid of quads with normals and texture coordinates, one part.
GpbFile gridBundle() {
    GpbMesh mesh;
    mesh.id = "grid_mesh";
    mesh.elements = {{1, 3}, {2, 3}, {8, 2}};
    const int side = kGridQuads + 1;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const float u = static_cast<float>(x) / kGridQuads;
            const float v = static_cast<float>(y) / kGridQuads;
            mesh.vertices.insert(mesh.vertices.end(), {u, v, 0.0f, 0.0f, 0.0f, 1.0f, u, v});
        }
    }
    GpbPart part;
    for (int y = 0; y < kGridQuads; ++y) {
        for (int x = 0; x < kGridQuads; ++x) {
            const std::uint32_t a = y * side + x;
            part.indices.insert(part.indices.end(), {a, a + 1, a + side, a + 1, a + side + 1, a + side});
        }
    }
    mesh.parts.push_back(part);
    mesh.boxMin = {0, 0, 0};
    mesh.boxMax = {1, 1, 0};
    GpbNode node;
    node.id = "grid";
    node.model.meshReference = "#grid_mesh";
    GpbScene scene;
    scene.nodes.push_back(node);
    GpbFile file;
    file.scenes.push_back(scene);
    file.meshes.push_back(mesh);
    return file;
}

// The bundles, written once into a folder removed at the end of the run.
struct Material {
    std::filesystem::path folder;
    std::string pond;
    std::string grid;
    std::string pondSource = assimpTestModel("PLY/pond.0.ply");

    Material() {
        char pattern[] = "/tmp/norvaso-loading-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        folder = pattern;
        pond = (folder / "pond.gpb").string();
        grid = (folder / "grid.gpb").string();
        const std::optional<GpbFile> converted = convertWithAssimp(pondSource);
        if (!converted || !writeFile(pond, writeGpb(*converted).bytes) ||
            !writeFile(grid, writeGpb(gridBundle()).bytes))
            std::abort();
    }
    ~Material() { std::filesystem::remove_all(folder); }
};

const Material& material() {
    static const Material instance;
    return instance;
}

void loadBundle(benchmark::State& state, const std::string& path) {
    resetEngineState();
    const NoOpGl gl;
    for (auto _ : state) {
        gameplay::Bundle* bundle = gameplay::Bundle::create(path.c_str());
        gameplay::Scene* scene = bundle->loadScene(nullptr);
        benchmark::DoNotOptimize(scene);
        scene->release();
        bundle->release();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(path)));
}

void freadBytes(benchmark::State& state, const std::string& path) {
    const std::size_t size = std::filesystem::file_size(path);
    for (auto _ : state) {
        std::vector<char> bytes(size);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        const std::size_t read = std::fread(bytes.data(), 1, size, file);
        std::fclose(file);
        benchmark::DoNotOptimize(read);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_PondBundle_Ours(benchmark::State& state) { loadBundle(state, material().pond); }
BENCHMARK(BM_PondBundle_Ours)->Unit(benchmark::kMillisecond);

void BM_PondBundle_Fread(benchmark::State& state) { freadBytes(state, material().pond); }
BENCHMARK(BM_PondBundle_Fread)->Unit(benchmark::kMillisecond);

void BM_GridBundle_Ours(benchmark::State& state) { loadBundle(state, material().grid); }
BENCHMARK(BM_GridBundle_Ours)->Unit(benchmark::kMillisecond);

void BM_GridBundle_Fread(benchmark::State& state) { freadBytes(state, material().grid); }
BENCHMARK(BM_GridBundle_Fread)->Unit(benchmark::kMillisecond);

void BM_PondImport_Ours(benchmark::State& state) { loadBundle(state, material().pond); }
BENCHMARK(BM_PondImport_Ours)->Unit(benchmark::kMillisecond);

void BM_PondImport_Assimp(benchmark::State& state) {
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(material().pondSource, 0);
        if (scene == nullptr) state.SkipWithError("assimp cannot import pond.0.ply");
        benchmark::DoNotOptimize(scene);
    }
}
BENCHMARK(BM_PondImport_Assimp)->Unit(benchmark::kMillisecond);

double goalOf(const std::string& kernel) { return kernel == "PondImport" ? 0.5 : 2.0; }

}  // namespace

int main(int argc, char** argv) { return norvaso::bench::runWithSideRatios(argc, argv, goalOf); }
