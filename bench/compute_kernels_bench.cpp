// Per-frame kernels of the compute engine against OpenCV on the same real picture
// (python3-skimage's astronaut, sampled up to camera sizes): the five subsampling ratios against
// resize(INTER_AREA), pyrDown for 1/2 and 1/4, and (1/2 and 1/4 only) a memcpy of the source;
// NV12 and NV21 to RGB against cvtColor; the 5x5 blur, Scharr gradients, the Laplacian and its
// statistics against GaussianBlur, Scharr, Laplacian and Laplacian + meanStdDev. Each pair runs in
// the same process and the ratio ours / peer is printed; OpenCV runs on one thread, as ours do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/base/image_test_material.h"
#include "vision/compute/kernels/colour_conversion.h"
#include "vision/compute/kernels/filter_kernels.h"
#include "vision/compute/kernels/resampling.h"

#if defined(NORVASO_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kSizes[][2] = {{640, 480}, {1280, 720}, {1920, 1080}};

struct Frame {
    int width = 0, height = 0;
    std::vector<unsigned char> grey;
    std::vector<unsigned char> nv12, nv21;  // luma, then interleaved chroma (Cb first, Cr first)
};

unsigned char clampByte(double value) { return static_cast<unsigned char>(std::clamp(value + 0.5, 0.0, 255.0)); }

// The astronaut sampled to the size (nearest pixel), as grey and as full-range BT.601 frames.
const Frame& frame(int index) {
    static std::map<int, Frame> frames;
    const auto found = frames.find(index);
    if (found != frames.end()) return found->second;
    const auto astronaut = ostrel::testing::skimagePng("astronaut.png", false);
    if (!astronaut) {
        std::fprintf(stderr, "python3-skimage's astronaut.png is missing\n");
        std::exit(1);
    }
    Frame& f = frames[index];
    f.width = kSizes[index][0];
    f.height = kSizes[index][1];
    const std::size_t pixels = static_cast<std::size_t>(f.width) * f.height;
    std::vector<double> y(pixels), u(pixels), v(pixels);
    f.grey.resize(pixels);
    for (int row = 0; row < f.height; ++row) {
        for (int column = 0; column < f.width; ++column) {
            const unsigned char* rgb = astronaut->ptr(column * astronaut->width / f.width, row * astronaut->height / f.height);
            const std::size_t i = static_cast<std::size_t>(row) * f.width + column;
            y[i] = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
            u[i] = 128 + (rgb[2] - y[i]) * 0.564;
            v[i] = 128 + (rgb[0] - y[i]) * 0.713;
            f.grey[i] = clampByte(y[i]);
        }
    }
    f.nv12.assign(f.grey.begin(), f.grey.end());
    f.nv12.resize(pixels * 3 / 2);
    f.nv21 = f.nv12;
    for (int row = 0; row < f.height / 2; ++row) {
        for (int column = 0; column < f.width / 2; ++column) {
            const std::size_t source = static_cast<std::size_t>(2 * row) * f.width + 2 * column;
            const std::size_t pair = pixels + static_cast<std::size_t>(row) * f.width + 2 * column;
            f.nv12[pair] = f.nv21[pair + 1] = clampByte(u[source]);
            f.nv12[pair + 1] = f.nv21[pair] = clampByte(v[source]);
        }
    }
    return f;
}

void label(benchmark::State& state, const Frame& f) {
    state.SetLabel(std::to_string(f.width) + "x" + std::to_string(f.height));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.grey.size()));
}

const Frame& frameOf(benchmark::State& state) { return frame(static_cast<int>(state.range(0))); }

// ---- subsampling ----

struct Ratio {
    void (*kernel)(const unsigned char*, unsigned char*, int, int);
    int block, outputs;
};
constexpr Ratio k1_2{cmp::subsample_1_2, 2, 1}, k1_4{cmp::subsample_1_4, 4, 1}, k2_3{cmp::subsample_2_3, 3, 2},
    k3_4{cmp::subsample_3_4, 4, 3}, k3_8{cmp::subsample_3_8, 8, 3};

int outWidth(const Ratio& r, const Frame& f) { return r.outputs * (f.width / r.block); }
int outHeight(const Ratio& r, const Frame& f) { return r.outputs * (f.height / r.block); }

void subsampleOurs(benchmark::State& state, const Ratio& r) {
    const Frame& f = frameOf(state);
    std::vector<unsigned char> out(static_cast<std::size_t>(outWidth(r, f)) * outHeight(r, f));
    for (auto _ : state) {
        r.kernel(f.grey.data(), out.data(), f.width, f.height);
        benchmark::DoNotOptimize(out.data());
    }
    label(state, f);
}

void subsampleMemcpy(benchmark::State& state, const Ratio&) {
    const Frame& f = frameOf(state);
    std::vector<unsigned char> out(f.grey.size());
    for (auto _ : state) {
        std::memcpy(out.data(), f.grey.data(), f.grey.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    label(state, f);
}

#define NORVASO_SUBSAMPLE_BENCH(name, ratio)     \
    void BM_##name##_Ours(benchmark::State& s) { \
        subsampleOurs(s, ratio);                 \
    }                                            \
    BENCHMARK(BM_##name##_Ours)->ArgName("size")->Arg(0)->Arg(1);
// The memory-bound ratios are also held against a memcpy of their source; 2/3, 3/4 and 3/8
// interpolate every output pixel and are compute-bound, so OpenCV alone is their peer.
#define NORVASO_SUBSAMPLE_MEMCPY(name, ratio)      \
    void BM_##name##_Memcpy(benchmark::State& s) { \
        subsampleMemcpy(s, ratio);                 \
    }                                              \
    BENCHMARK(BM_##name##_Memcpy)->ArgName("size")->Arg(0)->Arg(1);

NORVASO_SUBSAMPLE_BENCH(Subsample1_2, k1_2)
NORVASO_SUBSAMPLE_BENCH(Subsample1_4, k1_4)
NORVASO_SUBSAMPLE_BENCH(Subsample2_3, k2_3)
NORVASO_SUBSAMPLE_BENCH(Subsample3_4, k3_4)
NORVASO_SUBSAMPLE_BENCH(Subsample3_8, k3_8)
NORVASO_SUBSAMPLE_MEMCPY(Subsample1_2, k1_2)
NORVASO_SUBSAMPLE_MEMCPY(Subsample1_4, k1_4)

// ---- colour conversion ----

void BM_Nv12ToRgb_Ours(benchmark::State& state) {
    const Frame& f = frameOf(state);
    std::vector<unsigned char> rgb(f.grey.size() * 3);
    for (auto _ : state) {
        cmp::yuv_nv21_to_rgb(rgb.data(), f.nv12.data(), f.nv12.data() + f.grey.size(), f.width, f.height);
        benchmark::DoNotOptimize(rgb.data());
    }
    label(state, f);
}
BENCHMARK(BM_Nv12ToRgb_Ours)->ArgName("size")->Arg(1)->Arg(2);

void BM_Nv21ToRgb_Ours(benchmark::State& state) {
    const Frame& f = frameOf(state);
    std::vector<unsigned char> rgb(f.grey.size() * 3);
    const unsigned char* vu = f.nv21.data() + f.grey.size();
    for (auto _ : state) {
        cmp::yuv_420_to_rgb(rgb.data(), f.nv21.data(), vu + 1, vu, f.width, f.height);
        benchmark::DoNotOptimize(rgb.data());
    }
    label(state, f);
}
BENCHMARK(BM_Nv21ToRgb_Ours)->ArgName("size")->Arg(1)->Arg(2);

// ---- filters ----

void BM_GaussianBlur5x5_Ours(benchmark::State& state) {
    const Frame& f = frameOf(state);
    std::vector<unsigned char> out(f.grey.size());
    for (auto _ : state) {
        cmp::gaussian(f.grey.data(), out.data(), f.width, f.height, 0, 0, 0, 0);
        benchmark::DoNotOptimize(out.data());
    }
    label(state, f);
}
BENCHMARK(BM_GaussianBlur5x5_Ours)->ArgName("size")->Arg(0);

void BM_Scharr_Ours(benchmark::State& state) {
    const Frame& f = frameOf(state);
    std::vector<short> gx(f.grey.size()), gy(f.grey.size());
    for (auto _ : state) {
        cmp::scharr(f.grey.data(), gx.data(), gy.data(), f.width, f.height);
        benchmark::DoNotOptimize(gx.data());
        benchmark::DoNotOptimize(gy.data());
    }
    label(state, f);
}
BENCHMARK(BM_Scharr_Ours)->ArgName("size")->Arg(0);

void BM_Laplacian_Ours(benchmark::State& state) {
    const Frame& f = frameOf(state);
    std::vector<short> lap(f.grey.size());
    for (auto _ : state) {
        cmp::laplacian(f.grey.data(), lap.data(), f.width, f.height);
        benchmark::DoNotOptimize(lap.data());
    }
    label(state, f);
}
BENCHMARK(BM_Laplacian_Ours)->ArgName("size")->Arg(0);

void BM_LaplacianStatistics_Ours(benchmark::State& state) {
    const Frame& f = frameOf(state);
    std::vector<short> lap(f.grey.size());
    float mean = 0, variance = 0;
    for (auto _ : state) {
        cmp::laplacian_mean_variance(f.grey.data(), lap.data(), mean, variance, f.width, f.height);
        benchmark::DoNotOptimize(mean);
        benchmark::DoNotOptimize(variance);
    }
    label(state, f);
}
BENCHMARK(BM_LaplacianStatistics_Ours)->ArgName("size")->Arg(0);

// ---- OpenCV ----

#if defined(NORVASO_HAVE_OPENCV)
cv::Mat greyMat(const Frame& f) { return cv::Mat(f.height, f.width, CV_8UC1, const_cast<unsigned char*>(f.grey.data())); }

void subsampleOpenCV(benchmark::State& state, const Ratio& r) {
    const Frame& f = frameOf(state);
    cv::Mat out;
    for (auto _ : state) {
        cv::resize(greyMat(f), out, cv::Size(outWidth(r, f), outHeight(r, f)), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(out.data);
    }
    label(state, f);
}

void subsamplePyrDown(benchmark::State& state, int times) {
    const Frame& f = frameOf(state);
    cv::Mat half, quarter;
    for (auto _ : state) {
        cv::pyrDown(greyMat(f), half);
        if (times == 2) cv::pyrDown(half, quarter);
        benchmark::DoNotOptimize(half.data);
        benchmark::DoNotOptimize(quarter.data);
    }
    label(state, f);
}

#define NORVASO_SUBSAMPLE_PEER(name, ratio)        \
    void BM_##name##_OpenCV(benchmark::State& s) { \
        subsampleOpenCV(s, ratio);                 \
    }                                              \
    BENCHMARK(BM_##name##_OpenCV)->ArgName("size")->Arg(0)->Arg(1);

NORVASO_SUBSAMPLE_PEER(Subsample1_2, k1_2)
NORVASO_SUBSAMPLE_PEER(Subsample1_4, k1_4)
NORVASO_SUBSAMPLE_PEER(Subsample2_3, k2_3)
NORVASO_SUBSAMPLE_PEER(Subsample3_4, k3_4)
NORVASO_SUBSAMPLE_PEER(Subsample3_8, k3_8)

void BM_Subsample1_2_PyrDown(benchmark::State& s) { subsamplePyrDown(s, 1); }
BENCHMARK(BM_Subsample1_2_PyrDown)->ArgName("size")->Arg(0)->Arg(1);
void BM_Subsample1_4_PyrDown(benchmark::State& s) { subsamplePyrDown(s, 2); }
BENCHMARK(BM_Subsample1_4_PyrDown)->ArgName("size")->Arg(0)->Arg(1);

void yuvOpenCV(benchmark::State& state, bool nv21) {
    const Frame& f = frameOf(state);
    const std::vector<unsigned char>& yuv = nv21 ? f.nv21 : f.nv12;
    const cv::Mat in(f.height * 3 / 2, f.width, CV_8UC1, const_cast<unsigned char*>(yuv.data()));
    cv::Mat out;
    for (auto _ : state) {
        cv::cvtColor(in, out, nv21 ? cv::COLOR_YUV2RGB_NV21 : cv::COLOR_YUV2RGB_NV12);
        benchmark::DoNotOptimize(out.data);
    }
    label(state, f);
}
void BM_Nv12ToRgb_OpenCV(benchmark::State& s) { yuvOpenCV(s, false); }
BENCHMARK(BM_Nv12ToRgb_OpenCV)->ArgName("size")->Arg(1)->Arg(2);
void BM_Nv21ToRgb_OpenCV(benchmark::State& s) { yuvOpenCV(s, true); }
BENCHMARK(BM_Nv21ToRgb_OpenCV)->ArgName("size")->Arg(1)->Arg(2);

void BM_GaussianBlur5x5_OpenCV(benchmark::State& state) {
    const Frame& f = frameOf(state);
    cv::Mat out;
    for (auto _ : state) {
        cv::GaussianBlur(greyMat(f), out, cv::Size(5, 5), 1.04, 1.04);
        benchmark::DoNotOptimize(out.data);
    }
    label(state, f);
}
BENCHMARK(BM_GaussianBlur5x5_OpenCV)->ArgName("size")->Arg(0);

void BM_Scharr_OpenCV(benchmark::State& state) {
    const Frame& f = frameOf(state);
    cv::Mat gx, gy;
    for (auto _ : state) {
        cv::Scharr(greyMat(f), gx, CV_16S, 1, 0);
        cv::Scharr(greyMat(f), gy, CV_16S, 0, 1);
        benchmark::DoNotOptimize(gx.data);
        benchmark::DoNotOptimize(gy.data);
    }
    label(state, f);
}
BENCHMARK(BM_Scharr_OpenCV)->ArgName("size")->Arg(0);

void BM_Laplacian_OpenCV(benchmark::State& state) {
    const Frame& f = frameOf(state);
    cv::Mat lap;
    for (auto _ : state) {
        cv::Laplacian(greyMat(f), lap, CV_16S, 1);
        benchmark::DoNotOptimize(lap.data);
    }
    label(state, f);
}
BENCHMARK(BM_Laplacian_OpenCV)->ArgName("size")->Arg(0);

void BM_LaplacianStatistics_OpenCV(benchmark::State& state) {
    const Frame& f = frameOf(state);
    cv::Mat lap;
    cv::Scalar mean, deviation;
    for (auto _ : state) {
        cv::Laplacian(greyMat(f), lap, CV_16S, 1);
        cv::meanStdDev(lap, mean, deviation);
        benchmark::DoNotOptimize(mean);
        benchmark::DoNotOptimize(deviation);
    }
    label(state, f);
}
BENCHMARK(BM_LaplacianStatistics_OpenCV)->ArgName("size")->Arg(0);
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(NORVASO_HAVE_OPENCV)
    cv::setNumThreads(1);
#else
    std::printf("OpenCV not found: ratios against memcpy only\n");
#endif
    return norvaso::bench::runWithSideRatios(argc, argv);
}
