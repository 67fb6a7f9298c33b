#pragma once

// Helpers shared by the image kernel tests: the sizes every vector path is held to, random
// pixels, the instruction sets of this machine, and output buffers with guard bytes.

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <utility>
#include <vector>

#include "vision/base/image_primitives_kernels.h"

namespace ostrel::testing {

using kernels::Isa;

// Every width 1..70 with every height 1..40, then camera sizes.
inline std::vector<std::pair<int, int>> kernelSizes() {
    std::vector<std::pair<int, int>> sizes;
    for (int w = 1; w <= 70; ++w)
        for (int h = 1; h <= 40; ++h) sizes.emplace_back(w, h);
    for (const auto& size : {std::pair{640, 480}, std::pair{1280, 720}, std::pair{1920, 1080}})
        sizes.push_back(size);
    return sizes;
}

inline std::vector<unsigned char> randomBytes(std::size_t count, std::mt19937& random) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<unsigned char> bytes(count);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(byte(random));
    return bytes;
}

// The vector instruction sets this build and processor can run.
inline std::vector<Isa> vectorIsas() {
    std::vector<Isa> isas;
    for (const Isa isa : {Isa::Sse2, Isa::Avx2})
        if (kernels::available(isa)) isas.push_back(isa);
    return isas;
}

inline const char* isaName(Isa isa) {
    switch (isa) {
        case Isa::Portable: return "portable";
        case Isa::Sse2: return "SSE2";
        case Isa::Avx2: return "AVX2";
    }
    return "?";
}

// `count` elements of T between two runs of guard elements, all set to `fill` first. A kernel
// writes through data(); intact() says whether the guards still hold `fill`.
template <typename T>
class Guarded {
public:
    static constexpr std::size_t kGuard = 64;

    Guarded(std::size_t count, T fill) : fill_(fill), count_(count), storage_(count + 2 * kGuard, fill) {}

    T* data() { return storage_.data() + kGuard; }
    const T* data() const { return storage_.data() + kGuard; }
    std::size_t size() const { return count_; }
    std::vector<T> inside() const { return std::vector<T>(data(), data() + count_); }
    bool intact() const {
        for (std::size_t i = 0; i < kGuard; ++i)
            if (storage_[i] != fill_ || storage_[kGuard + count_ + i] != fill_) return false;
        return true;
    }

private:
    T fill_;
    std::size_t count_;
    std::vector<T> storage_;
};

}  // namespace ostrel::testing
