// The edge kernels' two paths against each other (byte for byte) and against the plain
// definitions written out here: every width 1..70 with every height 1..40, and camera sizes.
#include "vision/objecttracking/edge_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace ostrel::kernels {
namespace {

constexpr float kThreshold = 10000.0f;  // t = 100
constexpr std::int32_t kIntThreshold = 10000;
constexpr float kUnwritten = -7.0f;

struct Gradients {
    int width = 0, height = 0;
    std::vector<short> gx, gy;
};

// Derivatives of every kind the suppression distinguishes: smooth ramps with edges in all
// directions, noise, and the pair (-32768, -32768) whose squared sum leaves 32 bits.
Gradients randomGradients(int width, int height, std::mt19937& random) {
    Gradients g;
    g.width = width;
    g.height = height;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    g.gx.resize(n);
    g.gy.resize(n);
    std::uniform_int_distribution<int> moderate(-600, 600), wild(-32768, 32767), pick(0, 99);
    const double angle = std::uniform_real_distribution<double>(0.0, 6.283)(random);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            const int kind = pick(random);
            if (kind < 60) {
                // A ridge of gradients along one direction, with a little noise.
                const double along = std::cos(angle) * x + std::sin(angle) * y;
                const double strength = 500.0 * std::exp(-std::pow(std::fmod(along, 7.0) - 3.0, 2.0));
                g.gx[i] = static_cast<short>(strength * std::cos(angle) + moderate(random) / 20);
                g.gy[i] = static_cast<short>(strength * std::sin(angle) + moderate(random) / 20);
            } else if (kind < 97) {
                g.gx[i] = static_cast<short>(moderate(random));
                g.gy[i] = static_cast<short>(moderate(random));
            } else if (kind < 99) {
                g.gx[i] = static_cast<short>(wild(random));
                g.gy[i] = static_cast<short>(wild(random));
            } else {
                g.gx[i] = g.gy[i] = -32768;
            }
        }
    return g;
}

struct Level {
    std::vector<std::int32_t> squared;
    std::vector<float> magnitude, normalX, normalY;
};

Level prepared(Isa isa, const Gradients& g) {
    const std::size_t n = g.gx.size();
    Level level{std::vector<std::int32_t>(n, -7), std::vector<float>(n, kUnwritten), std::vector<float>(n, kUnwritten),
                std::vector<float>(n, kUnwritten)};
    prepareEdgeLevel(isa, g.gx.data(), g.gy.data(), g.width, g.height, g.width, kThreshold, level.squared.data(),
                     level.magnitude.data(), level.normalX.data(), level.normalY.data());
    return level;
}

void suppressed(Isa isa, const Gradients& g, Level& level) {
    suppressEdgeLevel(isa, level.squared.data(), level.normalX.data(), level.normalY.data(), g.width, g.height,
                      g.width, kIntThreshold, level.magnitude.data());
}

template <typename T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// The plain definition of the gradient step at one pixel, checked within the stated accuracy.
void expectGradientPixel(const Gradients& g, const Level& level, std::size_t i) {
    const std::int64_t exact = std::int64_t{g.gx[i]} * g.gx[i] + std::int64_t{g.gy[i]} * g.gy[i];
    const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(exact));
    ASSERT_EQ(level.squared[i], wrapped);
    if (!(static_cast<float>(wrapped) > kThreshold)) {
        ASSERT_EQ(level.magnitude[i], 0.0f);
        ASSERT_EQ(level.normalX[i], 0.0f);
        ASSERT_EQ(level.normalY[i], 0.0f);
        return;
    }
    const double root = std::sqrt(static_cast<double>(exact));
    const auto within = [](float value, double truth) {
        return std::fabs(static_cast<double>(value) - truth) <= 4e-7 * std::fabs(truth);
    };
    ASSERT_TRUE(within(level.magnitude[i], root)) << level.magnitude[i] << " vs " << root;
    ASSERT_TRUE(within(level.normalX[i], g.gx[i] / root));
    ASSERT_TRUE(within(level.normalY[i], g.gy[i] / root));
}

// Pixels kept by direction class: horizontal, vertical, falling and rising diagonal.
using ClassCounts = std::array<int, 4>;

// The suppression's table, written out per pixel; `kept` counts the kept pixels by class.
bool keptByDefinition(const Level& level, int width, int x, int y, ClassCounts& kept) {
    const auto at = [&](int dx, int dy) { return static_cast<std::size_t>(y + dy) * width + (x + dx); };
    const float nx = level.normalX[at(0, 0)], ny = level.normalY[at(0, 0)];
    // (dx, dy) of the first neighbour across and the first along; the second is the opposite.
    int ax, ay, lx, ly, kind;
    if (std::fabs(nx) >= 0.9238795f) {
        ax = -1, ay = 0, lx = 0, ly = -1, kind = 0;
    } else if (std::fabs(ny) >= 0.9238795f) {
        ax = 0, ay = -1, lx = -1, ly = 0, kind = 1;
    } else if ((nx < 0) != (ny < 0)) {  // rising
        ax = 1, ay = -1, lx = -1, ly = -1, kind = 3;
    } else {
        ax = -1, ay = -1, lx = 1, ly = -1, kind = 2;
    }
    const std::int32_t S = level.squared[at(0, 0)];
    bool keep = level.squared[at(ax, ay)] < S && level.squared[at(-ax, -ay)] < S;
    for (const auto& [dx, dy] : {std::pair{lx, ly}, std::pair{-lx, -ly}}) {
        keep = keep && level.squared[at(dx, dy)] > kIntThreshold;
        keep = keep && nx * level.normalX[at(dx, dy)] + ny * level.normalY[at(dx, dy)] >= 0.9396926f;
    }
    if (keep) ++kept[kind];
    return keep;
}

void expectMatchesDefinition(const Gradients& g, const Level& before, const Level& after, ClassCounts& kept) {
    const int w = g.width, h = g.height;
    const bool processed = w >= 9 && h >= 9;
    // Coverage of the two steps.
    const int gradientEnd = processed ? 4 + 4 * ((w - 8 + 3) / 4) : 0;
    const int suppressionEnd = processed && w > 12 ? 4 + 4 * ((w - 12 + 3) / 4) : 4;
    int lastRow = 5;
    while (processed && lastRow + 1 < h - 4) lastRow += 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            const bool gradientRegion = processed && y >= 4 && y < h - 4 && x >= 4 && x < gradientEnd;
            if (gradientRegion) {
                expectGradientPixel(g, before, i);
            } else {
                ASSERT_EQ(before.magnitude[i], kUnwritten) << x << "," << y;
                ASSERT_EQ(before.squared[i], -7);
            }
            const bool tested = processed && y >= 4 && y <= lastRow && x >= 4 && x < suppressionEnd;
            const float expected = tested && keptByDefinition(before, w, x, y, kept) ? before.magnitude[i] : 0.0f;
            ASSERT_EQ(after.magnitude[i], expected) << w << "x" << h << " at " << x << "," << y;
        }
}

TEST(EdgeKernels, VectorAndPortablePathsGiveTheSameBytesAndTheDefinition) {
    if (!available(Isa::Sse2)) GTEST_SKIP() << "this build has no SSE2 path";
    std::mt19937 random(63);
    std::vector<std::pair<int, int>> sizes;
    for (int w = 1; w <= 70; ++w)
        for (int h = 1; h <= 40; ++h) sizes.emplace_back(w, h);
    sizes.insert(sizes.end(), {{640, 480}, {1280, 720}, {480, 640}});
    ClassCounts kept{};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        const Gradients g = randomGradients(w, h, random);
        Level portable = prepared(Isa::Portable, g);
        Level vector = prepared(Isa::Sse2, g);
        ASSERT_TRUE(sameBytes(portable.squared, vector.squared));
        ASSERT_TRUE(sameBytes(portable.magnitude, vector.magnitude));
        ASSERT_TRUE(sameBytes(portable.normalX, vector.normalX));
        ASSERT_TRUE(sameBytes(portable.normalY, vector.normalY));
        const Level before = portable;
        suppressed(Isa::Portable, g, portable);
        suppressed(Isa::Sse2, g, vector);
        ASSERT_TRUE(sameBytes(portable.magnitude, vector.magnitude));
        expectMatchesDefinition(g, before, portable, kept);
    }
    // Every direction class kept edges somewhere, so every branch was compared.
    for (int kind = 0; kind < 4; ++kind) EXPECT_GT(kept[kind], 100) << "class " << kind;
}

}  // namespace
}  // namespace ostrel::kernels
