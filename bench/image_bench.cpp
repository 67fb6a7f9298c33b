// Per-frame image kernels against OpenCV on the same real pictures (python3-skimage's astronaut,
// scaled to 640x480 and 1920x1080): grey conversion, 2:1 subsampling, integral table, histogram
// equalisation, the 8x8 template score map (against TM_CCORR_NORMED, the same normalisation
// without mean removal, and TM_CCOEFF_NORMED for reference) and the homography warp. Each pair
// is measured in the same run and the ratio ours / OpenCV is printed; OpenCV runs on one
// thread, as ours do.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/base/correlation.h"
#include "vision/base/image_primitives.h"
#include "vision/base/image_test_material.h"
#include "vision/base/warping.h"

#if defined(NORVASO_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using ostrel::FrameColorSpaceGreyscale;
using ostrel::FrameColorSpaceRGB;
using ostrel::Image;

constexpr int kSizes[][2] = {{640, 480}, {1920, 1080}};

// A perspective view used by the warp benchmarks (maps source pixels to destination pixels).
constexpr double kWarp[9] = {0.92, -0.21, 40.3, 0.18, 0.95, -12.7, 0.00011, -0.00008, 1};

// One channel of `source` scaled to width x height through the project's own bilinear warp.
std::vector<unsigned char> scaledPlane(const Image<unsigned char>& source, int channel, int width,
                                       int height) {
    std::vector<unsigned char> plane(static_cast<std::size_t>(source.width) * source.height);
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = source.data[i * source.channels + channel];
    const double H[9] = {static_cast<double>(width) / source.width, 0, 0, 0,
                         static_cast<double>(height) / source.height, 0, 0, 0, 1};
    std::vector<unsigned char> scaled(static_cast<std::size_t>(width) * height);
    ostrel::ir_warpImage(scaled.data(), width, width * height, plane.data(), source.width,
                         static_cast<int>(plane.size()), H, true, nullptr, nullptr, true);
    return scaled;
}

struct Frame {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb, grey;
};

const Frame& frame(int index) {
    static std::map<int, Frame> frames;
    auto found = frames.find(index);
    if (found != frames.end()) return found->second;
    Frame& f = frames[index];
    f.width = kSizes[index][0];
    f.height = kSizes[index][1];
    const auto astronaut = ostrel::testing::skimagePng("astronaut.png", false);
    if (!astronaut) {
        std::fprintf(stderr, "python3-skimage's astronaut.png is missing\n");
        std::exit(1);
    }
    std::vector<unsigned char> planes[3];
    for (int c = 0; c < 3; ++c) planes[c] = scaledPlane(*astronaut, c, f.width, f.height);
    const std::size_t pixels = static_cast<std::size_t>(f.width) * f.height;
    f.rgb.resize(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) f.rgb[i * 3 + c] = planes[c][i];
    f.grey.resize(pixels);
    ostrel::ir_rgb2grayscale(f.grey.data(), f.rgb.data(), static_cast<int>(pixels));
    return f;
}

void sizeArgs(benchmark::internal::Benchmark* b) {
    b->ArgName("size")->Arg(0)->Arg(1);
}

void label(benchmark::State& state, const Frame& f) {
    state.SetLabel(std::to_string(f.width) + "x" + std::to_string(f.height));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.grey.size()));
}

// ---- ours ----

void BM_Grey_Ours(benchmark::State& state) {
    const Frame& f = frame(static_cast<int>(state.range(0)));
    std::vector<unsigned char> out(f.grey.size());
    for (auto _ : state) {
        ostrel::ir_rgb2grayscale(out.data(), f.rgb.data(), static_cast<int>(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    label(state, f);
}
BENCHMARK(BM_Grey_Ours)->Apply(sizeArgs);

void BM_Subsample2x_Ours(benchmark::State& state) {
    const Frame& f = frame(static_cast<int>(state.range(0)));
    std::vector<unsigned char> out(f.grey.size() / 4);
    for (auto _ : state) {
        ostrel::ir_subsample2x(out.data(), f.grey.data(), f.width, static_cast<int>(f.grey.size()));
        benchmark::DoNotOptimize(out.data());
    }
    label(state, f);
}
BENCHMARK(BM_Subsample2x_Ours)->Apply(sizeArgs);

void BM_Integral_Ours(benchmark::State& state) {
    const Frame& f = frame(static_cast<int>(state.range(0)));
    std::vector<unsigned int> out(static_cast<std::size_t>(f.width + 1) * (f.height + 1));
    for (auto _ : state) {
        ostrel::ir_integrateImageOCV(out.data(), f.grey.data(), f.width + 1, static_cast<int>(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    label(state, f);
}
BENCHMARK(BM_Integral_Ours)->Apply(sizeArgs);

void BM_Equalize_Ours(benchmark::State& state) {
    const Frame& f = frame(static_cast<int>(state.range(0)));
    std::vector<unsigned char> out(f.grey.size());
    for (auto _ : state) {
        ostrel::ir_equalizeHistogram(f.grey.data(), out.data(), static_cast<int>(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    label(state, f);
}
BENCHMARK(BM_Equalize_Ours)->Apply(sizeArgs);

void BM_MatchTemplate8x8_Ours(benchmark::State& state) {
    const Frame& f = frame(static_cast<int>(state.range(0)));
    const Image<unsigned char> image(f.width, f.height, f.grey.data(), FrameColorSpaceGreyscale);
    std::vector<unsigned char> patch;
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) patch.push_back(*image.ptr(f.width / 2 + u, f.height / 3 + v));
    const Image<unsigned char> templ(8, 8, patch.data(), FrameColorSpaceGreyscale);
    ostrel::Layer<double> result;
    for (auto _ : state) {
        ostrel::ir_matchTemplate(image, templ, result, false, nullptr);
        benchmark::DoNotOptimize(result.data);
    }
    label(state, f);
}
BENCHMARK(BM_MatchTemplate8x8_Ours)->Apply(sizeArgs);

void BM_Warp_Ours(benchmark::State& state) {
    const Frame& f = frame(static_cast<int>(state.range(0)));
    std::vector<unsigned char> out(f.grey.size());
    for (auto _ : state) {
        ostrel::ir_warpImage(out.data(), f.width, static_cast<int>(out.size()), f.grey.data(), f.width,
                             static_cast<int>(f.grey.size()), kWarp, true, nullptr, nullptr, true);
        benchmark::DoNotOptimize(out.data());
    }
    label(state, f);
}
BENCHMARK(BM_Warp_Ours)->Apply(sizeArgs);

// ---- OpenCV ----

#if defined(NORVASO_HAVE_OPENCV)
cv::Mat rgbMat(const Frame& f) { return cv::Mat(f.height, f.width, CV_8UC3, const_cast<unsigned char*>(f.rgb.data())); }
cv::Mat greyMat(const Frame& f) { return cv::Mat(f.height, f.width, CV_8UC1, const_cast<unsigned char*>(f.grey.data())); }

void BM_Grey_OpenCV(benchmark::State& state) {
    const Frame& f = frame(static_cast<int>(state.range(0)));
    cv::Mat out;
    for (auto _ : state) {
        cv::cvtColor(rgbMat(f), out, cv::COLOR_RGB2GRAY);
        benchmark::DoNotOptimize(out.data);
    }
    label(state, f);
}
BENCHMARK(BM_Grey_OpenCV)->Apply(sizeArgs);

void BM_Subsample2x_OpenCV(benchmark::State& state) {
    const Frame& f = frame(static_cast<int>(state.range(0)));
    cv::Mat out;
    for (auto _ : state) {
        cv::resize(greyMat(f), out, cv::Size(f.width / 2, f.height / 2), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(out.data);
    }
    label(state, f);
}
BENCHMARK(BM_Subsample2x_OpenCV)->Apply(sizeArgs);

void BM_Integral_OpenCV(benchmark::State& state) {
    const Frame& f = frame(static_cast<int>(state.range(0)));
    cv::Mat out;
    for (auto _ : state) {
        cv::integral(greyMat(f), out, CV_32S);
        benchmark::DoNotOptimize(out.data);
    }
    label(state, f);
}
BENCHMARK(BM_Integral_OpenCV)->Apply(sizeArgs);

void BM_Equalize_OpenCV(benchmark::State& state) {
    const Frame& f = frame(static_cast<int>(state.range(0)));
    cv::Mat out;
    for (auto _ : state) {
        cv::equalizeHist(greyMat(f), out);
        benchmark::DoNotOptimize(out.data);
    }
    label(state, f);
}
BENCHMARK(BM_Equalize_OpenCV)->Apply(sizeArgs);

void matchTemplate(benchmark::State& state, int method) {
    const Frame& f = frame(static_cast<int>(state.range(0)));
    const cv::Mat image = greyMat(f);
    const cv::Mat templ = image(cv::Rect(f.width / 2, f.height / 3, 8, 8)).clone();
    cv::Mat out;
    for (auto _ : state) {
        cv::matchTemplate(image, templ, out, method);
        benchmark::DoNotOptimize(out.data);
    }
    label(state, f);
}
// Ours is normalised without removing the means: TM_CCORR_NORMED is the same work. The
// mean-removing TM_CCOEFF_NORMED is shown as a second line.
void BM_MatchTemplate8x8_OpenCV(benchmark::State& state) {
    matchTemplate(state, cv::TM_CCORR_NORMED);
}
void BM_MatchTemplate8x8_OpenCVCoeffNormed(benchmark::State& state) {
    matchTemplate(state, cv::TM_CCOEFF_NORMED);
}
BENCHMARK(BM_MatchTemplate8x8_OpenCV)->Apply(sizeArgs);
BENCHMARK(BM_MatchTemplate8x8_OpenCVCoeffNormed)->Apply(sizeArgs);

void BM_Warp_OpenCV(benchmark::State& state) {
    const Frame& f = frame(static_cast<int>(state.range(0)));
    const cv::Mat H(3, 3, CV_64F, const_cast<double*>(kWarp));
    cv::Mat out;
    for (auto _ : state) {
        cv::warpPerspective(greyMat(f), out, H, cv::Size(f.width, f.height), cv::INTER_LINEAR);
        benchmark::DoNotOptimize(out.data);
    }
    label(state, f);
}
BENCHMARK(BM_Warp_OpenCV)->Apply(sizeArgs);
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(NORVASO_HAVE_OPENCV)
    cv::setNumThreads(1);
#else
    std::printf("OpenCV not found: no ratios, our kernels only\n");
#endif
    // Every kernel at most as slow as OpenCV; the warp at most 0.8 of warpPerspective.
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string& kernel) {
        return kernel == "Warp" ? 0.8 : 1.0;
    });
}
