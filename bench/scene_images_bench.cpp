// Pictures of a world. The loaders' decode of a 1920 x 1080 JPEG and PNG (to top-first RGBA)
// against the image library decoding the same bytes alone into its own 32-bit pixels (bottom row
// first, BGRA), the form the loaders hand on (goal: at most 1.1). Forty pictures
// through the five loader threads against one thread decoding them with the library (goal: at
// least 0.7 x min(5, cores) times as fast, by wall time).
#include <benchmark/benchmark.h>
#include <FreeImage.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "scene/media/image_loader.h"
#include "sdk/foundation/free_image_users.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace norvaso::sdk_core;

struct Pictures {
    Pictures() {
        // python3-skimage's photograph, as Debian installs it.
        const std::string in = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
        const auto out = [&](const char* name) { return "'" + (dir.path() / name).string() + "'"; };
        if (std::system(("convert " + in + " -resize 1920x1080! -quality 90 " + out("photo.jpg"))
                            .c_str()) != 0 ||
            std::system(("convert " + in + " -resize 1920x1080! -define png:color-type=2 " +
                         out("photo.png")).c_str()) != 0) {
            std::fprintf(stderr, "ImageMagick could not make the pictures\n");
            std::exit(1);
        }
        jpeg = read(dir.path() / "photo.jpg");
        png = read(dir.path() / "photo.png");
    }
    static std::shared_ptr<std::vector<unsigned char>> read(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::make_shared<std::vector<unsigned char>>(std::istreambuf_iterator<char>(file),
                                                            std::istreambuf_iterator<char>());
    }
    norvaso::testing::TempDir dir;
    std::shared_ptr<std::vector<unsigned char>> jpeg, png;
};

Pictures& pictures() {
    static Pictures p;
    return p;
}

const std::vector<unsigned char>& bytesOf(int which) {
    return which == 0 ? *pictures().jpeg : *pictures().png;
}

void BM_Decode_Ours(benchmark::State& state) {
    const norvaso::common_code::FreeImageScope library;
    const std::vector<unsigned char>& bytes = bytesOf(int(state.range(0)));
    for (auto _ : state) {
        DecodedImage image = decodeImageData(bytes.data(), bytes.size());
        if (!image.error.empty()) state.SkipWithError(image.error.c_str());
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetLabel(state.range(0) == 0 ? "1920x1080 JPEG" : "1920x1080 PNG");
}

// The library alone: bytes to its own bitmap.
FIBITMAP* libraryDecode(const std::vector<unsigned char>& bytes) {
    FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(bytes.data()), DWORD(bytes.size()));
    FIBITMAP* bitmap = FreeImage_LoadFromMemory(FreeImage_GetFileTypeFromMemory(memory, 0), memory, 0);
    FreeImage_CloseMemory(memory);
    return bitmap;
}

void BM_Decode_FreeImage(benchmark::State& state) {
    const norvaso::common_code::FreeImageScope library;
    const std::vector<unsigned char>& bytes = bytesOf(int(state.range(0)));
    for (auto _ : state) {
        FIBITMAP* bitmap = libraryDecode(bytes);
        FIBITMAP* converted = FreeImage_ConvertTo32Bits(bitmap);
        benchmark::DoNotOptimize(converted);
        FreeImage_Unload(converted);
        FreeImage_Unload(bitmap);
    }
    state.SetLabel(state.range(0) == 0 ? "1920x1080 JPEG" : "1920x1080 PNG");
}

constexpr int kPictures = 40;

struct Counter : ImageLoaderObserver {
    void imageLoaderFinishedLoadingImageData(ImageLoader&, long, unsigned, unsigned, const void*,
                                             unsigned, bool) override {
        done();
    }
    void imageLoaderFailedToLoadImageData(ImageLoader&, long, const std::string&) override { done(); }
    void done() {
        std::lock_guard lock(mutex);
        ++finished;
        changed.notify_all();
    }
    void waitFor(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return finished >= count; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;
};

void BM_FortyPictures_FiveLoaders(benchmark::State& state) {
    Counter counter;
    ImageLoadingQueue queue(counter);
    int expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPictures; ++i) {
            queue.addToQueue(i, i % 2 == 0 ? pictures().jpeg : pictures().png);
        }
        expected += kPictures;
        counter.waitFor(expected);
    }
}

void BM_FortyPictures_OneThread(benchmark::State& state) {
    const norvaso::common_code::FreeImageScope library;
    for (auto _ : state) {
        for (int i = 0; i < kPictures; ++i) {
            FIBITMAP* bitmap = libraryDecode(bytesOf(i % 2));
            FIBITMAP* converted = FreeImage_ConvertTo32Bits(bitmap);
            benchmark::DoNotOptimize(converted);
            FreeImage_Unload(converted);
            FreeImage_Unload(bitmap);
        }
    }
}

BENCHMARK(BM_Decode_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_Decode_FreeImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_FortyPictures_FiveLoaders)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_FortyPictures_OneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    using norvaso::bench::SideRatioReporter;
    const double cores = std::min(5u, std::max(1u, std::thread::hardware_concurrency()));
    return norvaso::bench::runWithSideRatios(
        argc, argv,
        [cores](const std::string& kernel) { return kernel == "FortyPictures" ? 1.0 / (0.7 * cores) : 1.1; });
}
