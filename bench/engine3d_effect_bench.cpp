// The 3D engine's shader include expansion, which runs while a model loads (on the render
// queue): a tree of 20 shader files of 200 KiB in all (a root that includes four files, which
// include the other fifteen; each some 10 KiB of GLSL) expanded by the engine, against reading the same 20 files
// with FileSystem::readAll and concatenating them (goal at most 1.5).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "engine3d/base/file_system.h"
#include "engine3d/core/effect/shader_source.h"
#include "engine3d/testing/engine_state.h"

namespace {

constexpr int kFiles = 20;
constexpr std::size_t kBytesPerFile = 200 * 1024 / kFiles;

std::string fileName(int index) { return "lib/f" + std::to_string(index) + ".glsl"; }

// Writes the tree once per run and makes its folder the resource path.
const std::filesystem::path& treeFolder() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / "engine3d_effect_bench";
        std::filesystem::create_directories(dir / "lib");
        const std::string line = "uniform vec4 u_value;  // padding of the shader library\n";
        for (int i = 0; i < kFiles; ++i) {
            std::string text;
            while (text.size() + line.size() < kBytesPerFile - 32) text += line;
            // Relative to the including file's folder: the root's children are 1 to 4, the
            // children of file c (1 to 4) are 4c + 1 to 4c + 4.
            const int first = i == 0 ? 1 : 4 * i + 1;
            for (int child = first; i <= 4 && child < first + 4 && child < kFiles; ++child) {
                text += "#include \"f" + std::to_string(child) + ".glsl\"\n";
            }
            std::FILE* file = std::fopen((dir / fileName(i)).c_str(), "wb");
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
        return dir;
    }();
    gameplay::FileSystem::setResourcePath((folder.string() + "/").c_str());
    return folder;
}

void BM_IncludeTree_Ours(benchmark::State& state) {
    treeFolder();
    std::string expanded;
    for (auto _ : state) {
        std::string root;
        gameplay::readShaderFile(fileName(0), root);
        expanded.clear();
        gameplay::replaceIncludes(fileName(0), root, expanded);
        benchmark::DoNotOptimize(expanded.data());
    }
    state.counters["bytes"] = static_cast<double>(expanded.size());
}
BENCHMARK(BM_IncludeTree_Ours);

void BM_IncludeTree_ReadAll(benchmark::State& state) {
    treeFolder();
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) names.push_back(fileName(i));
    std::string joined;
    for (auto _ : state) {
        joined.clear();
        for (const std::string& name : names) {
            int size = 0;
            char* text = gameplay::FileSystem::readAll(name.c_str(), &size);
            joined.append(text, static_cast<std::size_t>(size));
            delete[] text;
        }
        benchmark::DoNotOptimize(joined.data());
    }
    state.counters["bytes"] = static_cast<double>(joined.size());
}
BENCHMARK(BM_IncludeTree_ReadAll);

double goalOf(const std::string&) { return 1.5; }

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, goalOf);
}
