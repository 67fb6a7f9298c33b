// Camera frame to JPEG as cloud recognition uploads it: a 1280x720 luma plane scaled to
// 640x360 and encoded, end to end, against TurboJPEG compressing a 2x2 box-downscaled buffer
// at the same quality in the same run. Then the whole preparation of a recognition request on
// the camera thread (field-of-view header, frame copy, 640-wide JPEG, request) from 1920x1080 grey
// and RGBA frames, against TurboJPEG making the same 640x360 picture from the same frame (a box
// mean and the compression), and against the compression alone. Last, the cloud recognition
// service's camera-thread call for a 1280x720 NV21 frame when a recognition is due (request
// made and handed to its network session, answered by a loopback server) against the frame's
// JPEG conversion alone, and when none is due.
#include <FreeImage.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_server.h"
#include "bench/side_ratio_reporter.h"
#include "sdk/foundation/camera_frame_converter.h"
#include "sdk/foundation/free_image_users.h"
#include "sdk/foundation/network_manager.h"
#include "sdk/plugins/cloud_recognition_protocol.h"
#include "sdk/plugins/cloud_recognition_service_internal.h"
#include "sdk/runtime/testing/fake_sdk.h"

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

constexpr int kFullWidth = 1920, kFullHeight = 1080;

// The photograph at camera size, one byte per pixel (grey) or four (RGBA, grey in each colour).
std::vector<unsigned char> fullFrame(int bytesPerPixel) {
    std::vector<unsigned char> pixels(std::size_t{kFullWidth} * kFullHeight * bytesPerPixel);
    const std::vector<unsigned char>& source = luma();
    for (int y = 0; y < kFullHeight; ++y)
        for (int x = 0; x < kFullWidth; ++x) {
            const unsigned char grey = source[std::size_t(y * kHeight / kFullHeight) * kWidth + x * kWidth / kFullWidth];
            unsigned char* pixel = &pixels[(std::size_t(y) * kFullWidth + x) * bytesPerPixel];
            for (int c = 0; c < bytesPerPixel; ++c) pixel[c] = c == 3 ? 255 : grey;
        }
    return pixels;
}

// Field of view written, the frame encoded, the request built: what the camera thread does for a
// frame it sends.
void BM_RecognitionRequest(benchmark::State& state) {
    const bool rgba = state.range(0) == 1;
    const int bytesPerPixel = rgba ? 4 : 1;
    const std::vector<unsigned char> pixels = fullFrame(bytesPerPixel);
    const sdk::CameraFrame cameraFrame(
        1, 1,
        {60.0f, {kFullWidth, kFullHeight}, sdk::CameraPosition::Back,
         rgba ? sdk::ColorSpace::RGBA : sdk::ColorSpace::YUV_420_NV21, 1},
        {sdk::CameraFramePlane(pixels.data(), static_cast<unsigned>(pixels.size()), bytesPerPixel,
                               kFullWidth * bytesPerPixel)});
    universal_sdk::CloudRecognitionProtocol protocol(
        "https://127.0.0.1", "token", "", "collection",
        universal_sdk::createSDKDescription("Linux", "6.1", "none", "9.10.0"));
    std::size_t bytes = 0;
    for (auto _ : state) {
        sdk::ManagedCameraFrame frame(cameraFrame);
        auto request = protocol.createRecognitionRequest(frame);
        if (!request.isSuccess()) state.SkipWithError("no request");
        bytes = request.value ? request.value->getBodyParts()->front().getContent().size() : 0;
        benchmark::DoNotOptimize(request);
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
    state.SetLabel(rgba ? "1920x1080 RGBA" : "1920x1080 grey");
}
BENCHMARK(BM_RecognitionRequest)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

#ifdef NORVASO_HAVE_TURBOJPEG
// The 640x360 picture of the request made from the same full frame by a plain 3x3 box mean,
// grey or RGB.
void downscaleByThree(const std::vector<unsigned char>& full, int bytesPerPixel, int channels,
                      std::vector<unsigned char>& small) {
    for (int y = 0; y < kOutHeight; ++y)
        for (int x = 0; x < kOutWidth; ++x)
            for (int c = 0; c < channels; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 3; ++dy)
                    for (int dx = 0; dx < 3; ++dx)
                        sum += full[(std::size_t(3 * y + dy) * kFullWidth + 3 * x + dx) * bytesPerPixel + c];
                small[(std::size_t(y) * kOutWidth + x) * channels + c] = static_cast<unsigned char>((sum + 4) / 9);
            }
}

// TurboJPEG making the request's picture from the same frame: the scaling (when range(1) is 1)
// and the compression, or the compression of the scaled picture alone.
void BM_TurboJpegScaledPicture(benchmark::State& state) {
    const bool rgba = state.range(0) == 1;
    const bool scaling = state.range(1) == 1;
    const int bytesPerPixel = rgba ? 4 : 1, channels = rgba ? 3 : 1;
    const std::vector<unsigned char> full = fullFrame(bytesPerPixel);
    std::vector<unsigned char> small(std::size_t{kOutWidth} * kOutHeight * channels);
    downscaleByThree(full, bytesPerPixel, channels, small);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    for (auto _ : state) {
        if (scaling) downscaleByThree(full, bytesPerPixel, channels, small);
        if (tjCompress2(handle, small.data(), kOutWidth, 0, kOutHeight, rgba ? TJPF_RGB : TJPF_GRAY, &jpeg,
                        &size, rgba ? TJSAMP_420 : TJSAMP_GRAY, kDefaultQuality, 0) != 0)
            state.SkipWithError(tjGetErrorStr2(handle));
        benchmark::DoNotOptimize(jpeg);
    }
    state.counters["jpeg_bytes"] = static_cast<double>(size);
    tjFree(jpeg);
    tjDestroy(handle);
    state.SetLabel(std::string(rgba ? "1920x1080 RGBA" : "1920x1080 grey") +
                   (scaling ? " scaled and compressed" : ", 640x360 compressed only"));
}
BENCHMARK(BM_TurboJpegScaledPicture)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})
    ->Unit(benchmark::kMicrosecond);
#endif

// The SDK object as the cloud recognition service sees it, with a network manager.
class CloudBenchSdk : public runtime_testing::FakeSdk {
public:
    CloudBenchSdk() { start(); }
    common_code::NetworkManager& getNetworkManager() override { return network; }
    common_code::NetworkManager network;
};

// The photograph as a 1280x720 NV21 frame, colourless.
const std::vector<unsigned char>& chroma() {
    static const std::vector<unsigned char> plane(std::size_t{kWidth} * kHeight / 2, 128);
    return plane;
}

sdk::CameraFrame nv21Frame(long id) {
    return sdk::CameraFrame(
        id, id, {60.0f, {kWidth, kHeight}, sdk::CameraPosition::Back, sdk::ColorSpace::YUV_420_NV21, 1},
        {sdk::CameraFramePlane(luma().data(), static_cast<unsigned>(luma().size()), 1, kWidth),
         sdk::CameraFramePlane(chroma().data(), static_cast<unsigned>(chroma().size()), 2, kWidth)});
}

// What the camera thread spends in the service per frame: range(0) 1 with a recognition due
// (the request is made and queued at the main session; the server answers 204 at once on the
// session's thread, which this thread's time leaves out), 0 with none due (a flag test).
void BM_CloudServiceCameraFrame(benchmark::State& state) {
    const bool due = state.range(0) == 1;
    LoopbackServer server("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
    CloudBenchSdk sdk;
    const auto service = std::make_shared<universal_sdk::CloudRecognitionServiceInternal>(
        sdk, "token", "", "collection", server.url(""), nullptr);
    const sdk::CameraFrame cameraFrame = nv21Frame(1);
    std::atomic<bool> answered{false};
    const auto onAnswer = [&answered](std::unique_ptr<sdk::CloudRecognitionServiceResponse>,
                                      std::unique_ptr<sdk::Error>) { answered = true; };
    for (auto _ : state) {
        sdk::ManagedCameraFrame frame(cameraFrame);
        if (due) service->recognize(onAnswer);
        service->newCameraFrameAvailable(frame);
        if (!due) continue;
        // Keeps the session's queue short: the next frame waits for this one's answer.
        state.PauseTiming();
        while (!answered.exchange(false)) std::this_thread::yield();
        state.ResumeTiming();
    }
    state.SetLabel(due ? "1280x720 NV21, recognition due" : "1280x720 NV21, none due");
}
BENCHMARK(BM_CloudServiceCameraFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The conversion the service makes of the same frame: its copy, scaled to 640 wide, as JPEG.
void BM_CloudServiceFrameJpegOnly(benchmark::State& state) {
    const sdk::CameraFrame cameraFrame = nv21Frame(1);
    for (auto _ : state) {
        sdk::ManagedCameraFrame frame(cameraFrame);
        frame.addRequestor();
        common_code::CameraFrameConverter converter;
        long size = 0;
        benchmark::DoNotOptimize(converter.convertToJPEGData(frame, size, kOutHeight, kOutWidth));
    }
}
BENCHMARK(BM_CloudServiceFrameJpegOnly)->Unit(benchmark::kMicrosecond);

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
            // The request also copies the frame it keeps (addRequestor), which the peer does
            // not: against the compression alone there is no goal.
            r.ratio("recognition request/TurboJPEG (1920x1080 grey frame to 640x360 JPEG)",
                    r.time("BM_RecognitionRequest/0"), r.time("BM_TurboJpegScaledPicture/0/1"), 1.5);
            r.ratio("recognition request/TurboJPEG (1920x1080 RGBA frame to 640x360 JPEG)",
                    r.time("BM_RecognitionRequest/1"), r.time("BM_TurboJpegScaledPicture/1/1"), 1.5);
            r.ratio("recognition request/TurboJPEG compression only (grey)",
                    r.time("BM_RecognitionRequest/0"), r.time("BM_TurboJpegScaledPicture/0/0"), 0);
            r.ratio("recognition request/TurboJPEG compression only (RGBA)",
                    r.time("BM_RecognitionRequest/1"), r.time("BM_TurboJpegScaledPicture/1/0"), 0);
            r.note("camera-thread budget per recognition request: 5000 us (times above)");
            r.ratio("cloud service camera frame, recognition due/its JPEG conversion alone (1280x720 NV21)",
                    r.time("BM_CloudServiceCameraFrame/1"), r.time("BM_CloudServiceFrameJpegOnly"), 1.1);
            r.note("cloud service camera frame, none due: " +
                   std::to_string(r.time("BM_CloudServiceCameraFrame/0") * 1000.0) + " ns (goal < 1000 ns)");
        });
    common_code::DeInitialiseFreeImageIfNeeded();
    return status;
}
