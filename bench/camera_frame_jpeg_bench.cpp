// Camera frame to JPEG as cloud recognition uploads it: a 1280x720 luma plane scaled to
// 640x360 and encoded, end to end, against TurboJPEG compressing a 2x2 box-downscaled buffer
// at the same quality in the same run.
#include <FreeImage.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sdk/foundation/camera_frame_converter.h"
#include "sdk/foundation/free_image_users.h"

#ifdef NORVASO_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

namespace {

using namespace norvaso;

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kOutWidth = 640, kOutHeight = 360;
constexpr int kDefaultQuality = 75;  // the image library's default JPEG quality

// A real photograph as camera luma when python3-skimage is there; texture otherwise.
std::vector<unsigned char> lumaFrame() {
    std::vector<unsigned char> luma(std::size_t{kWidth} * kHeight);
    const char* path = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
    if (FIBITMAP* image = FreeImage_Load(FIF_PNG, path)) {
        FIBITMAP* grey = FreeImage_ConvertToGreyscale(image);
        FIBITMAP* scaled = FreeImage_Rescale(grey, kWidth, kHeight, FILTER_BICUBIC);
        for (int row = 0; row < kHeight; ++row)
            std::copy_n(FreeImage_GetScanLine(scaled, kHeight - 1 - row), kWidth,
                        &luma[std::size_t(row) * kWidth]);
        FreeImage_Unload(scaled);
        FreeImage_Unload(grey);
        FreeImage_Unload(image);
        return luma;
    }
    std::printf("astronaut.png not found: using a synthetic texture\n");
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            luma[std::size_t(y) * kWidth + x] =
                static_cast<unsigned char>((x * 7 + y * 3) ^ (x * y >> 5));
    return luma;
}

const std::vector<unsigned char>& luma() {
    static const std::vector<unsigned char> frame = lumaFrame();
    return frame;
}

void BM_CameraFrameConverterJpeg(benchmark::State& state) {
    const sdk::CameraFrame cameraFrame(
        1, 1, {60.0f, {kWidth, kHeight}, sdk::CameraPosition::Back, sdk::ColorSpace::YUV_420_NV21, 1},
        {sdk::CameraFramePlane(luma().data(), static_cast<unsigned>(luma().size()), 1, kWidth)});
    sdk::ManagedCameraFrame frame(cameraFrame);
    frame.addRequestor();
    long bytes = 0;
    for (auto _ : state) {
        common_code::CameraFrameConverter converter;
        long size = 0;
        benchmark::DoNotOptimize(converter.convertToJPEGData(frame, size, kOutHeight, kOutWidth));
        bytes = size;
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CameraFrameConverterJpeg)->Unit(benchmark::kMicrosecond);

#ifdef NORVASO_HAVE_TURBOJPEG
void BM_TurboJpegBoxDownscaled(benchmark::State& state) {
    tjhandle handle = tjInitCompress();
    std::vector<unsigned char> small(std::size_t{kOutWidth} * kOutHeight);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const unsigned char* source = luma().data();
    for (auto _ : state) {
        for (int y = 0; y < kOutHeight; ++y) {
            const unsigned char* top = source + std::size_t(2 * y) * kWidth;
            const unsigned char* bottom = top + kWidth;
            unsigned char* out = &small[std::size_t(y) * kOutWidth];
            for (int x = 0; x < kOutWidth; ++x)
                out[x] = static_cast<unsigned char>(
                    (top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1] + 2) >> 2);
        }
        if (tjCompress2(handle, small.data(), kOutWidth, 0, kOutHeight, TJPF_GRAY, &jpeg, &size,
                        TJSAMP_GRAY, kDefaultQuality, 0) != 0)
            state.SkipWithError(tjGetErrorStr2(handle));
        benchmark::DoNotOptimize(jpeg);
    }
    state.counters["jpeg_bytes"] = static_cast<double>(size);
    tjFree(jpeg);
    tjDestroy(handle);
}
BENCHMARK(BM_TurboJpegBoxDownscaled)->Unit(benchmark::kMicrosecond);
#endif

// Prints the goal's ratio: the converter over TurboJPEG, at most 1.5.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.benchmark_name() == "BM_CameraFrameConverterJpeg") ours_ = run.GetAdjustedRealTime();
            if (run.benchmark_name() == "BM_TurboJpegBoxDownscaled") peer_ = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (ours_ > 0 && peer_ > 0)
            std::printf("ratio converter/TurboJPEG (1280x720 luma to 640x360 JPEG): %.2f (goal <= 1.50)\n",
                        ours_ / peer_);
        else
            std::printf("TurboJPEG not found at build time: no ratio\n");
    }

private:
    double ours_ = 0, peer_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // The SDK object holds the image library for its whole life; so does this run.
    common_code::InitializeFreeImageIfNeeded();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    common_code::DeInitialiseFreeImageIfNeeded();
    return 0;
}
