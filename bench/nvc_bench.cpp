// Loading a 100-target collection file (.nvc) held in memory:
//   NvcDecode: the LZMA-alone memory form (the LZMA SDK's decoder into the stream's own buffer)
//              against liblzma's LZMA-alone decoder, the one `xz -d` runs, on the same bytes
//              into a buffer of the decoded size ("Xz"), and against the `xz --format=lzma -dc`
//              command itself on the same file, process start included ("XzCommand"). Goal:
//              at most 1.2 times liblzma's time. The counters give the decoded MB/s and the
//              memory form's peak of allocated bytes over the decoded size.
//   NvcLoad:   decoding and reading the collection (targets, forest, records, thumbnails).
// The collection: 100 targets of 400 keypoints with 64-byte random descriptors (as incompressible
// as real binary descriptors), 3 model points each, JPEG thumbnails of 256 x 256 cuts of
// python3-skimage pictures, and the forest trained on the records; written by our writer and
// compressed with the encoder's defaults. Everything runs on one thread.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/heap_peak.h"
#include "bench/side_ratio_reporter.h"
#include "sdk/foundation/free_image_users.h"
#include "vision/base/image_test_material.h"
#include "vision/compute/engine/random_generator.h"
#include "vision/recognition/lzma_stream.h"
#include "vision/recognition/nvc_serialization.h"

#if defined(NORVASO_HAVE_LIBLZMA)
#include <lzma.h>
#endif

namespace {

constexpr int kTargets = 100, kKeypoints = 400;

struct Material {
    std::string compressed;  // the .nvc file's bytes
    std::string path;        // the same bytes in a file, for the command
    std::size_t decodedSize = 0;
};

KPD record(std::mt19937& random) {
    KPD kpd;
    kpd.width = 256;
    kpd.height = 256;
    kpd.descriptors = ostrel::Layer<unsigned char>(64, kKeypoints, nullptr, ostrel::FrameColorSpaceGreyscale);
    for (int i = 0; i < 64 * kKeypoints; ++i) kpd.descriptors.data[i] = static_cast<unsigned char>(random());
    std::uniform_real_distribution<float> position(0.0f, 256.0f);
    for (int i = 0; i < kKeypoints; ++i) {
        ostrel::InterestPoint& point = kpd.keypoints.emplace_back();
        point.coordsPixel = TooN::makeVector(position(random), position(random));
        point.angle = position(random) / 40.0f;
        point.level = static_cast<int>(random() % 4);
        point.response = 20.0 + random() % 200;
        point.size = 12.0;
    }
    for (int i = 0; i < 3; ++i) kpd.modelPoints.emplace_back().coordsPixel = TooN::makeVector(128.0f * i, 64.0f);
    return kpd;
}

const Material& material() {
    static const Material m = [] {
        norvaso::common_code::InitializeFreeImageIfNeeded();
        std::vector<std::vector<std::uint8_t>> thumbnails;
        for (const char* name : {"astronaut.png", "camera.png", "coffee.png", "chelsea.png", "coins.png", "moon.png",
                                 "brick.png", "grass.png", "gravel.png", "horse.png"}) {
            auto picture = ostrel::testing::skimagePng(name, true);
            if (!picture) {
                std::fprintf(stderr, "python3-skimage's %s is missing\n", name);
                std::exit(1);
            }
            for (int k = 0; k < 10; ++k) {
                const int x = (k * 37) % std::max(1, picture->width - 256);
                const int y = (k * 23) % std::max(1, picture->height - 256);
                ostrel::Image<unsigned char>::toStream(thumbnails.emplace_back(), picture->subImage(x, y, 256, 256, 1));
            }
        }
        std::mt19937 random(7);
        std::vector<KPD> records;
        std::vector<ostrel::NVCTarget> targets;
        for (int t = 0; t < kTargets; ++t) {
            records.push_back(record(random));
            targets.push_back({"target_" + std::to_string(t), 20});
        }
        ostrel::NVC collection;
        collection.configure(ostrel::CCfg{});
        NVRandGen::_engine.seed(1);
        collection.getForest()->train(records);
        collection.setVersion(5, 0);
        if (!collection.load(targets, records, thumbnails)) std::abort();

        Material out;
        char path[] = "/tmp/nvc_bench_XXXXXX";
        const int descriptor = mkstemp(path);
        if (descriptor < 0) std::abort();
        close(descriptor);
        out.path = path;
        {
            ostrel::olzmastream file(path, static_cast<unsigned>(std::ios_base::out | std::ios_base::binary));
            file.stream() << collection;
        }
        std::ifstream in(path, std::ios::binary);
        out.compressed.assign(std::istreambuf_iterator<char>(in), {});
        for (int i = 7; i >= 0; --i) out.decodedSize = (out.decodedSize << 8) | static_cast<unsigned char>(out.compressed[5 + i]);
        std::printf("collection: %d targets, %zu bytes decoded, %zu bytes compressed\n", kTargets, out.decodedSize,
                    out.compressed.size());
        return out;
    }();
    return m;
}

const unsigned char* bytes(const Material& m) { return reinterpret_cast<const unsigned char*>(m.compressed.data()); }

void BM_NvcDecode_Ours(benchmark::State& state) {
    const Material& m = material();
    std::size_t peak = 0;
    for (auto _ : state) {
        const long long before = norvaso::bench::restartHeapPeak();
        ostrel::ilzmastream in(bytes(m), static_cast<unsigned>(m.compressed.size()));
        if (in.result() != ostrel::LzmaCoderResult::Ok) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(in.stream().rdbuf());
        peak = static_cast<std::size_t>(norvaso::bench::heapPeak() - before);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.decodedSize));
    state.counters["peak_over_decoded"] = static_cast<double>(peak) / static_cast<double>(m.decodedSize);
    state.SetLabel("100 targets");
}
BENCHMARK(BM_NvcDecode_Ours)->Arg(kTargets)->Unit(benchmark::kMillisecond);

#if defined(NORVASO_HAVE_LIBLZMA)
void BM_NvcDecode_Xz(benchmark::State& state) {
    const Material& m = material();
    std::string out;
    for (auto _ : state) {
        out.assign(m.decodedSize, '\0');
        lzma_stream stream = LZMA_STREAM_INIT;
        if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK) state.SkipWithError("liblzma refused");
        stream.next_in = bytes(m);
        stream.avail_in = m.compressed.size();
        stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
        stream.avail_out = out.size();
        const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
        if (result != LZMA_STREAM_END || stream.avail_out != 0) state.SkipWithError("liblzma failed");
        lzma_end(&stream);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.decodedSize));
    state.SetLabel("100 targets");
}
BENCHMARK(BM_NvcDecode_Xz)->Arg(kTargets)->Unit(benchmark::kMillisecond);
#endif

void BM_NvcDecode_XzCommand(benchmark::State& state) {
    const Material& m = material();
    const std::string command = "xz --format=lzma -dc '" + m.path + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("xz failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.decodedSize));
    state.SetLabel("100 targets");
}
BENCHMARK(BM_NvcDecode_XzCommand)->Arg(kTargets)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NvcLoad_Ours(benchmark::State& state) {
    const Material& m = material();
    for (auto _ : state) {
        ostrel::ilzmastream in(bytes(m), static_cast<unsigned>(m.compressed.size()));
        ostrel::NVC collection;
        collection.configure(ostrel::CCfg{});
        in.stream() >> collection;
        if (!collection.isGood()) state.SkipWithError("collection not read");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.decodedSize));
    state.SetLabel("100 targets");
}
BENCHMARK(BM_NvcLoad_Ours)->Arg(kTargets)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
#if !defined(NORVASO_HAVE_LIBLZMA)
    std::printf("liblzma not found: decoding runs without its in-process peer (scripts/install-deps --bench)\n");
#endif
    const int result = norvaso::bench::runWithSideRatios(argc, argv, [](const std::string& kernel) {
        return kernel == "NvcDecode" ? 1.2 : 1.0;
    });
    std::remove(material().path.c_str());
    return result;
}
