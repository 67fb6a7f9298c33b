// The SLAM map records:
//  - choosing a map point's representative descriptor among n = 2 to 50 measurement
//    descriptors (O(n^2) distances);
//  - 100 key frames with four-level pyramids written to and read back from the zip stream the
//    maps are saved in, in MB/s of their binary-stream bytes, against `zip -9` and `unzip` of
//    those same bytes in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/event_adapter.h"
#include "vision/base/free_image_test_user.h"
#include "vision/base/image_test_material.h"
#include "vision/base/variant_convert.h"
#include "vision/base/zip_bin_input_stream.h"
#include "vision/base/zip_bin_output_stream.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/map/key_frame.h"
#include "vision/map/map_point.h"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;

constexpr int kKeyFrames = 100;

void BM_UpdateDescriptor(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::mt19937 random(n);
    std::vector<std::vector<unsigned char>> descriptors(n, std::vector<unsigned char>(32));
    for (auto& descriptor : descriptors)
        for (unsigned char& byte : descriptor) byte = static_cast<unsigned char>(random());
    MapPoint point;
    for (auto _ : state) {
        point.updateDescriptor(descriptors);
        benchmark::DoNotOptimize(point->descriptor.data());
    }
    state.SetComplexityN(static_cast<int64_t>(n));
}
BENCHMARK(BM_UpdateDescriptor)->Arg(2)->Arg(3)->Arg(5)->Arg(10)->Arg(20)->Arg(30)->Arg(40)->Arg(50)
    ->Complexity(benchmark::oNSquared);

struct KeyFrameList : Serializable {
    std::vector<KeyFrame> frames;
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override {
        return name == "frames" ? makeEventAdapter(frames, cache) : nullptr;
    }
    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override {
        storeMember(members, "frames", frames, cache);
    }
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override {
        loadMember(members, "frames", frames, cache);
    }
};

struct Workspace {
    testing::FreeImageUser library;
    KeyFrameList list;
    fs::path dir;
    std::string archive, binary, peerArchive;
    std::size_t bytes = 0;

    Workspace() {
        const auto picture = testing::skimagePng("camera.png", true);
        if (!picture) {
            std::fprintf(stderr, "python3-skimage's camera.png is missing\n");
            std::abort();
        }
        // Each frame a little brighter than the one before, so no two encode alike.
        for (int i = 0; i < kKeyFrames; ++i) {
            Image<unsigned char> level0(picture->width, picture->height, picture->data, FrameColorSpaceGreyscale);
            const std::size_t size = static_cast<std::size_t>(level0.width) * level0.height;
            for (std::size_t p = 0; p < size; ++p)
                level0.data[p] = static_cast<unsigned char>(std::min(255, level0.data[p] + i / 4));
            KeyFrame frame;
            frame.setKfLevelsWithLevel0ImgOnly(level0);
            cmp::ComputeEngine::get_instance()->preparePyramid(level0, frame->levels, cmp::FunctionType::ANY);
            frame->cameraModel.setupCameraFOV(level0.width, level0.height, 60.0f);
            frame.setCamFromWorld(TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(0.01f * i, 0.0f, 0.0f)),
                                                   TooN::makeVector(0.1f * i, 0.0f, 1.0f)));
            list.frames.push_back(frame);
        }
        std::string pattern = (fs::temp_directory_path() / "map-records-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        archive = (dir / "frames.zip").string();
        binary = (dir / "frames.bin").string();
        peerArchive = (dir / "peer.zip").string();
        std::ofstream out(binary, std::ios::binary);
        BinaryOutputStream stream(out);
        stream << list;
        out.flush();
        bytes = static_cast<std::size_t>(out.tellp());
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

Workspace& workspace() {
    static Workspace instance;
    return instance;
}

// Wall-clock times throughout: the peers run as child processes.

void BM_KeyFramesWrite_Ours(benchmark::State& state) {
    Workspace& w = workspace();
    for (auto _ : state) {
        ZipBinOutputStream out(w.archive);
        out << w.list;
        if (out.hasFailed()) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.bytes));
}
BENCHMARK(BM_KeyFramesWrite_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeyFramesWrite_Zip9(benchmark::State& state) {
    Workspace& w = workspace();
    const std::string command = "rm -f '" + w.peerArchive + "' && zip -9 -q -j '" + w.peerArchive + "' '" + w.binary + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("zip failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.bytes));
}
BENCHMARK(BM_KeyFramesWrite_Zip9)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeyFramesRead_Ours(benchmark::State& state) {
    Workspace& w = workspace();
    {
        ZipBinOutputStream out(w.archive);
        out << w.list;
    }
    for (auto _ : state) {
        KeyFrameList read;
        ZipBinInputStream in(w.archive);
        in >> read;
        if (!in.good() || read.frames.size() != static_cast<std::size_t>(kKeyFrames)) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.bytes));
}
BENCHMARK(BM_KeyFramesRead_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeyFramesRead_Unzip(benchmark::State& state) {
    Workspace& w = workspace();
    const std::string make = "rm -f '" + w.peerArchive + "' && zip -9 -q -j '" + w.peerArchive + "' '" + w.binary + "'";
    if (std::system(make.c_str()) != 0) state.SkipWithError("zip failed");
    const std::string command = "unzip -p '" + w.peerArchive + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("unzip failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.bytes));
}
BENCHMARK(BM_KeyFramesRead_Unzip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The task sets no goal for these: the ratios (ours / peer, by time over the same bytes) and
    // the rates are shown only.
    return norvaso::bench::runWithSideRatios(
        argc, argv, [](const std::string&) { return 0.0; },
        [](norvaso::bench::SideRatioReporter& r) {
            const double mb = 1048576.0;
            char line[160];
            std::snprintf(line, sizeof line, "%d key frames, %.1f MB of binary stream", kKeyFrames,
                          static_cast<double>(workspace().bytes) / mb);
            r.note(line);
            for (const char* name : {"BM_KeyFramesWrite_Ours", "BM_KeyFramesWrite_Zip9", "BM_KeyFramesRead_Ours",
                                     "BM_KeyFramesRead_Unzip"}) {
                std::snprintf(line, sizeof line, "%s: %.1f MB/s", name, r.counter(name, "bytes_per_second") / mb);
                r.note(line);
            }
        });
}
