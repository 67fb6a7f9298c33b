// Camera frame to JPEG as cloud recognition uploads it: a 1280x720 luma plane scaled to
// 640x360 and encoded, end to end, against TurboJPEG compressing a 2x2 box-downscaled buffer
// at the same quality in the same run.
#include <FreeImage.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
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

}  // namespace

int main(int argc, char** argv) {
    // The SDK object holds the image library for its whole life; so does this run.
    common_code::InitializeFreeImageIfNeeded();
#if !defined(NORVASO_HAVE_TURBOJPEG)
    std::printf("TurboJPEG not found at build time: no ratio\n");
#endif
    const int status = norvaso::bench::runWithSideRatios(
        argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
            r.ratio("converter/TurboJPEG (1280x720 luma to 640x360 JPEG)",
                    r.time("BM_CameraFrameConverterJpeg"), r.time("BM_TurboJpegBoxDownscaled"),
                    1.5);
        });
    common_code::DeInitialiseFreeImageIfNeeded();
    return status;
}
