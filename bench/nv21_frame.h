#pragma once

// One NV21 camera frame held in memory for the camera-frame benchmarks, and the peer they are
// measured against: a memcpy of the same bytes into a buffer that exists already.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "sdk/foundation/camera_frame.h"

namespace norvaso::bench {

template <int Width, int Height>
struct Nv21Frame {
    static constexpr std::size_t kLuma = static_cast<std::size_t>(Width) * Height;
    static constexpr std::size_t kChroma = kLuma / 2;
    static constexpr std::int64_t kBytes = static_cast<std::int64_t>(kLuma + kChroma);

    std::vector<unsigned char> luma = std::vector<unsigned char>(kLuma, 17);
    std::vector<unsigned char> chroma = std::vector<unsigned char>(kChroma, 128);

    sdk::CameraFrame frame(long id = 1) const {
        return sdk::CameraFrame(
            id, id,
            {60.0f, {Width, Height}, sdk::CameraPosition::Back, sdk::ColorSpace::YUV_420_NV21, 1},
            {sdk::CameraFramePlane(luma.data(), kLuma, 1, Width),
             sdk::CameraFramePlane(chroma.data(), kChroma, 2, Width)});
    }
};

template <int Width, int Height>
void memcpyNv21(benchmark::State& state) {
    Nv21Frame<Width, Height> source;
    std::vector<unsigned char> destination(source.kLuma + source.kChroma);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.luma.data(), source.kLuma);
        std::memcpy(destination.data() + source.kLuma, source.chroma.data(), source.kChroma);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * source.kBytes);
}

}  // namespace norvaso::bench
