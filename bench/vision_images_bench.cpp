// Images in and out of the vision engine, each against its peer in the same run, on
// python3-skimage's astronaut scaled to camera sizes:
//   - JPEG decoding and encoding of a 1280x720 colour picture against TurboJPEG (the same
//     bytes decoded; encoding at the image library's default quality 75 with 4:2:0 chroma);
//   - the grey picture of a 1280x720 NV21 camera frame against a memcpy of its luma;
//   - the corner detector on 640x480 with 4 levels and 512 keypoints (smoothed, as the
//     recogniser runs it): each level's detection and selection against OpenCV's
//     goodFeaturesToTrack on the same level image, with the level's keypoint budget, window
//     (2 r + 1) and thinning distance (goal: at most 2.0 per level); the whole detection is
//     shown without a peer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "sdk/foundation/free_image_users.h"
#include "vision/base/image_test_material.h"
#include "vision/compute/features/keypoints/vexholm_keypoint_detector.h"
#include "vision/compute/features/keypoints/vexholm_keypoint_detector_layer.h"
#include "vision/compute/kernels/frame_processor.h"
#include "vision/compute/kernels/image_scaling.h"

#if defined(NORVASO_HAVE_TURBOJPEG)
#include <turbojpeg.h>
#endif
#if defined(NORVASO_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using ostrel::Image;

constexpr int kQuality = 75;  // the image library's default

// The astronaut at the given size, in colour or grey.
const Image<unsigned char>& astronaut(int width, int height, bool grey) {
    static std::vector<std::pair<std::vector<int>, Image<unsigned char>>> made;
    for (const auto& [key, image] : made)
        if (key == std::vector<int>{width, height, grey}) return image;
    const auto source = ostrel::testing::skimagePng("astronaut.png", grey);
    if (!source) {
        std::fprintf(stderr, "python3-skimage's astronaut.png is missing\n");
        std::exit(1);
    }
    Image<unsigned char> scaled;
    ostrel::scaleImage(*source, scaled, width, height);
    made.emplace_back(std::vector<int>{width, height, grey}, scaled);
    return made.back().second;
}

const std::vector<unsigned char>& jpeg720() {
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> out;
        Image<unsigned char>::toStream(out, astronaut(1280, 720, false));
        return out;
    }();
    return bytes;
}

void BM_JpegDecode_Ours(benchmark::State& state) {
    Image<unsigned char> image;
    for (auto _ : state) {
        Image<unsigned char>::fromStream(jpeg720(), image, false);
        benchmark::DoNotOptimize(image.data);
    }
    state.SetLabel("1280x720");
}
BENCHMARK(BM_JpegDecode_Ours)->Arg(720)->Unit(benchmark::kMillisecond);

void BM_JpegEncode_Ours(benchmark::State& state) {
    std::vector<unsigned char> bytes;
    for (auto _ : state) {
        Image<unsigned char>::toStream(bytes, astronaut(1280, 720, false));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes.size());
    state.SetLabel("1280x720");
}
BENCHMARK(BM_JpegEncode_Ours)->Arg(720)->Unit(benchmark::kMillisecond);

#if defined(NORVASO_HAVE_TURBOJPEG)
void BM_JpegDecode_TurboJPEG(benchmark::State& state) {
    tjhandle handle = tjInitDecompress();
    std::vector<unsigned char> rgb(1280 * 720 * 3);
    for (auto _ : state) {
        if (tjDecompress2(handle, jpeg720().data(), jpeg720().size(), rgb.data(), 1280, 0, 720, TJPF_RGB, 0) != 0)
            state.SkipWithError(tjGetErrorStr2(handle));
        benchmark::DoNotOptimize(rgb.data());
    }
    tjDestroy(handle);
    state.SetLabel("1280x720");
}
BENCHMARK(BM_JpegDecode_TurboJPEG)->Arg(720)->Unit(benchmark::kMillisecond);

void BM_JpegEncode_TurboJPEG(benchmark::State& state) {
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const Image<unsigned char>& picture = astronaut(1280, 720, false);
    for (auto _ : state) {
        if (tjCompress2(handle, picture.data, 1280, 0, 720, TJPF_RGB, &jpeg, &size, TJSAMP_420, kQuality, 0) != 0)
            state.SkipWithError(tjGetErrorStr2(handle));
        benchmark::DoNotOptimize(jpeg);
    }
    state.counters["jpeg_bytes"] = static_cast<double>(size);
    tjFree(jpeg);
    tjDestroy(handle);
    state.SetLabel("1280x720");
}
BENCHMARK(BM_JpegEncode_TurboJPEG)->Arg(720)->Unit(benchmark::kMillisecond);
#endif

// A 1280x720 NV21 frame: the astronaut's grey as luma, neutral chroma.
struct Nv21Frame {
    std::vector<unsigned char> luma, chroma;
    Nv21Frame() {
        const Image<unsigned char>& grey = astronaut(1280, 720, true);
        luma.assign(grey.data, grey.data + 1280 * 720);
        chroma.assign(1280 * 360, 128);
    }
};

void BM_GreyFromNv21_Ours(benchmark::State& state) {
    const Nv21Frame planes;
    const norvaso::sdk::CameraFrame frame(
        1, 1, {60.0f, {1280, 720}, norvaso::sdk::CameraPosition::Back, norvaso::sdk::ColorSpace::YUV_420_NV21, 1},
        {norvaso::sdk::CameraFramePlane(planes.luma.data(), static_cast<unsigned>(planes.luma.size()), 1, 1280),
         norvaso::sdk::CameraFramePlane(planes.chroma.data(), static_cast<unsigned>(planes.chroma.size()), 2, 1280)});
    norvaso::sdk::ManagedCameraFrame managed(frame);
    managed.addRequestor();
    for (auto _ : state) {
        const Image<unsigned char> grey = ostrel::FrameProcessor::extractGreyscaleImageFromSDKFrame(managed);
        benchmark::DoNotOptimize(grey.data);
    }
    state.SetBytesProcessed(state.iterations() * 1280 * 720);
    state.SetLabel("1280x720");
}
BENCHMARK(BM_GreyFromNv21_Ours)->Arg(720)->Unit(benchmark::kMicrosecond);

void BM_GreyFromNv21_Memcpy(benchmark::State& state) {
    const Nv21Frame planes;
    std::vector<unsigned char> grey(planes.luma.size());
    for (auto _ : state) {
        std::memcpy(grey.data(), planes.luma.data(), planes.luma.size());
        benchmark::DoNotOptimize(grey.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 1280 * 720);
    state.SetLabel("1280x720");
}
BENCHMARK(BM_GreyFromNv21_Memcpy)->Arg(720)->Unit(benchmark::kMicrosecond);

constexpr int kLevels = 4, kKeypoints = 512;

void BM_KeypointsAllLevels(benchmark::State& state) {
    ostrel::VexholmKeypointDetector detector(
        ostrel::VexholmKeypointDetectorConfig{kLevels, kKeypoints, {}});
    std::vector<ostrel::InterestPoint> keypoints;
    for (auto _ : state) {
        detector.getKeypoints(astronaut(640, 480, true), keypoints, nullptr, true);
        benchmark::DoNotOptimize(keypoints.data());
    }
    state.counters["keypoints"] = static_cast<double>(keypoints.size());
    state.SetLabel("640x480");
}
BENCHMARK(BM_KeypointsAllLevels)->Unit(benchmark::kMillisecond);

// The detector's level images (smoothed, halved, smoothed again) and level configurations, as
// one detection on the astronaut makes them.
struct DetectorLevels {
    ostrel::VexholmKeypointDetector detector{
        ostrel::VexholmKeypointDetectorConfig{kLevels, kKeypoints, {}}};
    DetectorLevels() {
        std::vector<ostrel::InterestPoint> keypoints;
        detector.getKeypoints(astronaut(640, 480, true), keypoints, nullptr, true);
    }
    const Image<unsigned char>& image(int level) const {
        return detector.layers[std::size_t(level)].image;
    }
    const ostrel::VexholmKeypointDetectorLayerConfig& config(int level) const {
        return detector.config.layerConfigs[std::size_t(level)];
    }
};

const DetectorLevels& detectorLevels() {
    static const DetectorLevels levels;
    return levels;
}

void levelLabel(benchmark::State& state, const Image<unsigned char>& image, std::size_t found) {
    state.counters["keypoints"] = static_cast<double>(found);
    state.SetLabel("level " + std::to_string(state.range(0)) + " " + std::to_string(image.width) +
                   "x" + std::to_string(image.height));
}

void BM_KeypointLevel_Ours(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    const Image<unsigned char>& image = detectorLevels().image(level);
    const ostrel::VexholmKeypointDetectorLayerConfig& config = detectorLevels().config(level);
    ostrel::VexholmKeypointDetectorLayer layer;
    layer.level = level;
    std::vector<ostrel::InterestPoint> candidates, selection;
    for (auto _ : state) {
        selection.clear();
        layer.getKeypoints(image, candidates, &config);
        layer.selectBestKeypoints(candidates, selection, config, nullptr, nullptr);
        benchmark::DoNotOptimize(selection.data());
    }
    levelLabel(state, image, selection.size());
}
BENCHMARK(BM_KeypointLevel_Ours)->DenseRange(0, kLevels - 1)->Unit(benchmark::kMicrosecond);

#if defined(NORVASO_HAVE_OPENCV)
void BM_KeypointLevel_OpenCV(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    const Image<unsigned char>& image = detectorLevels().image(level);
    const ostrel::VexholmKeypointDetectorLayerConfig& config = detectorLevels().config(level);
    const cv::Mat mat(image.height, image.width, CV_8UC1, const_cast<unsigned char*>(image.data),
                      static_cast<std::size_t>(image.stride) * image.channels);
    std::vector<cv::Point2f> corners;
    for (auto _ : state) {
        cv::goodFeaturesToTrack(mat, corners, config.maxKeypoints, 0.01, config.minDistance,
                                cv::noArray(), 2 * config.radius + 1);
        benchmark::DoNotOptimize(corners.data());
    }
    levelLabel(state, image, corners.size());
}
BENCHMARK(BM_KeypointLevel_OpenCV)->DenseRange(0, kLevels - 1)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

int main(int argc, char** argv) {
    // The vision engine's service holds the image library for its whole life; so does this run.
    norvaso::common_code::InitializeFreeImageIfNeeded();
#if !defined(NORVASO_HAVE_TURBOJPEG)
    std::printf("TurboJPEG not found at build time: the JPEG benchmarks run without their peer\n");
#endif
#if !defined(NORVASO_HAVE_OPENCV)
    std::printf("OpenCV not found at build time: the keypoint benchmark runs without its peer\n");
#endif
#if defined(NORVASO_HAVE_OPENCV)
    cv::setNumThreads(1);
#endif
    // JPEG and grey pictures: as fast as the peer; each keypoint level: at most twice its time.
    const int status = norvaso::bench::runWithSideRatios(argc, argv, [](const std::string& kernel) {
        return kernel == "KeypointLevel" ? 2.0 : 1.0;
    });
    norvaso::common_code::DeInitialiseFreeImageIfNeeded();
    return status;
}
