#include "vision/compute/kernels/resampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "vision/base/image_test_material.h"
#include "vision/base/kernel_test_support.h"
#include "vision/base/layer.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/kernels/resampling_kernels.h"

namespace cmp {
namespace {

namespace kt = ostrel::testing;

using kt::Guarded;
using kt::Isa;

using Kernel = void (*)(const unsigned char*, unsigned char*, int, int);
using IsaKernel = void (*)(Isa, const unsigned char*, unsigned char*, int, int);

struct Ratio {
    const char* name;
    int block, outputs;  // block x block sources give outputs x outputs pixels
    Kernel registered;
    IsaKernel path;
};

void path2_3(Isa isa, const unsigned char* s, unsigned char* d, int w, int h) {
    kernels::subsampleBlocks(isa, kernels::kRatio2_3, s, d, w, h);
}
void path3_4(Isa isa, const unsigned char* s, unsigned char* d, int w, int h) {
    kernels::subsampleBlocks(isa, kernels::kRatio3_4, s, d, w, h);
}
void path3_8(Isa isa, const unsigned char* s, unsigned char* d, int w, int h) {
    kernels::subsampleBlocks(isa, kernels::kRatio3_8, s, d, w, h);
}

const Ratio kRatios[] = {
    {"1/2", 2, 1, subsample_1_2, kernels::subsample_1_2},
    {"1/4", 4, 1, subsample_1_4, kernels::subsample_1_4},
    {"2/3", 3, 2, subsample_2_3, path2_3},
    {"3/4", 4, 3, subsample_3_4, path3_4},
    {"3/8", 8, 3, subsample_3_8, path3_8},
};

std::size_t outputSize(const Ratio& ratio, int w, int h) {
    return static_cast<std::size_t>(ratio.outputs * (w / ratio.block)) * (ratio.outputs * (h / ratio.block));
}

// The scalar definition of each ratio; 1/4 has none of its own and is the 1/2 definition twice.
std::vector<unsigned char> defined(const Ratio& ratio, const std::vector<unsigned char>& src, int w, int h) {
    std::vector<unsigned char> out(outputSize(ratio, w, h));
    if (ratio.registered == subsample_1_4) {
        std::vector<unsigned char> half(static_cast<std::size_t>(w / 2) * (h / 2));
        subsample_1_2_reference(src.data(), half.data(), w, h);
        subsample_1_2_reference(half.data(), out.data(), w / 2, h / 2);
    } else if (ratio.registered == subsample_1_2) {
        subsample_1_2_reference(src.data(), out.data(), w, h);
    } else if (ratio.registered == subsample_2_3) {
        subsample_2_3_reference(src.data(), out.data(), w, h);
    } else if (ratio.registered == subsample_3_4) {
        subsample_3_4_reference(src.data(), out.data(), w, h);
    } else {
        subsample_3_8_reference(src.data(), out.data(), w, h);
    }
    return out;
}

// Every path of every ratio, on exactly-sized sources, gives the bytes of the definition, writes
// every output pixel (two different fills end equal) and nothing around the output; sources
// below one block write nothing at all.
TEST(Resampling, EveryPathGivesTheDefinedBytesForEverySize) {
    std::mt19937 random(3);
    std::vector<Isa> isas = kt::vectorIsas();
    isas.insert(isas.begin(), Isa::Portable);
    for (const auto& [w, h] : kt::kernelSizes()) {
        const std::vector<unsigned char> src = kt::randomBytes(static_cast<std::size_t>(w) * h, random);
        for (const Ratio& ratio : kRatios) {
            const std::vector<unsigned char> expected = defined(ratio, src, w, h);
            for (const Isa isa : isas) {
                SCOPED_TRACE(::testing::Message() << ratio.name << " " << w << "x" << h << " "
                                                  << kt::isaName(isa));
                Guarded<unsigned char> first(expected.size(), 0xA5), second(expected.size(), 0x5A);
                ratio.path(isa, src.data(), first.data(), w, h);
                ratio.path(isa, src.data(), second.data(), w, h);
                ASSERT_TRUE(first.intact());
                ASSERT_TRUE(second.intact());
                ASSERT_EQ(first.inside(), expected);
                ASSERT_EQ(second.inside(), expected);
            }
            Guarded<unsigned char> out(expected.size(), 0x33);
            ratio.registered(src.data(), out.data(), w, h);
            ASSERT_TRUE(out.intact()) << ratio.name << " " << w << "x" << h;
            ASSERT_EQ(out.inside(), expected) << ratio.name << " " << w << "x" << h;
        }
    }
}

TEST(Resampling, OutputSizesAndTooSmallSources) {
    const struct {
        Kernel kernel;
        int w, h, outW, outH;
    } cases[] = {
        {subsample_1_2, 5, 5, 2, 2},  {subsample_1_2, 8, 1, 0, 0},  {subsample_1_2, 1, 8, 0, 0},
        {subsample_1_4, 7, 9, 1, 2},  {subsample_1_4, 31, 3, 0, 0}, {subsample_2_3, 17, 5, 10, 2},
        {subsample_2_3, 18, 2, 0, 0}, {subsample_3_4, 9, 4, 6, 3},  {subsample_3_4, 40, 3, 0, 0},
        {subsample_3_8, 17, 8, 6, 3}, {subsample_3_8, 64, 7, 0, 0}, {subsample_3_8, 7, 64, 0, 0},
        {subsample_3_4, 0, 0, 0, 0},  {subsample_2_3, -3, 6, 0, 0},
    };
    for (const auto& c : cases) {
        const std::vector<unsigned char> src(static_cast<std::size_t>(std::max(c.w * c.h, 0)), 200);
        Guarded<unsigned char> out(static_cast<std::size_t>(c.outW) * c.outH, 7);
        c.kernel(src.data(), out.data(), c.w, c.h);
        EXPECT_TRUE(out.intact()) << c.w << "x" << c.h;
        EXPECT_EQ(out.inside(), std::vector<unsigned char>(out.size(), 200)) << c.w << "x" << c.h;
    }
}

TEST(Resampling, UniformImagesStayUniform) {
    for (const int value : {0, 1, 2, 127, 128, 200, 254, 255}) {
        const std::vector<unsigned char> src(48 * 40, static_cast<unsigned char>(value));
        for (const Ratio& ratio : kRatios) {
            std::vector<unsigned char> out(outputSize(ratio, 48, 40), 0);
            ratio.registered(src.data(), out.data(), 48, 40);
            EXPECT_EQ(out, std::vector<unsigned char>(out.size(), static_cast<unsigned char>(value)))
                << ratio.name << " of " << value;
        }
    }
}

TEST(Resampling, RoundingFixtures) {
    // One bright source pixel at (x, y) of an otherwise black block, and output (0, 0).
    const struct {
        Kernel kernel;
        int size, x, y;
        unsigned char expected;
    } bright[] = {
        {subsample_2_3, 3, 0, 0, 143},
        {subsample_3_4, 4, 0, 0, 177},
        {subsample_3_8, 8, 1, 1, 177},
        {subsample_3_8, 8, 2, 2, 0},  // rows and columns 2 and 5 of a 3/8 block are not read
    };
    for (const auto& c : bright) {
        std::vector<unsigned char> src(static_cast<std::size_t>(c.size) * c.size, 0);
        src[static_cast<std::size_t>(c.y) * c.size + c.x] = 255;
        std::vector<unsigned char> out(9, 0);
        c.kernel(src.data(), out.data(), c.size, c.size);
        EXPECT_EQ(out[0], c.expected) << c.size << " (" << c.x << ", " << c.y << ")";
    }

    // 1/2 rounds twice: 0, 0 over 0, 1 gives avg(avg(0, 0), avg(0, 1)) = 1, not (0 + 1 + 2) >> 2.
    const unsigned char block[4] = {0, 0, 0, 1};
    unsigned char half = 9;
    subsample_1_2(block, &half, 2, 2);
    EXPECT_EQ(half, 1);
}

// The centre of a 3/4 block and the middle of a 3/8 block are the rounded mean of their four
// sources; a middle-row pixel is ((H(top) >> 10) + (H(bottom) >> 10) + 2) >> 2.
TEST(Resampling, CentresAreRoundedMeansOfTheirFourSources) {
    std::mt19937 random(5);
    for (const int block : {4, 8}) {
        const int w = 10 * block, h = 6 * block;
        const std::vector<unsigned char> src = kt::randomBytes(static_cast<std::size_t>(w) * h, random);
        std::vector<unsigned char> out(static_cast<std::size_t>(3 * w / block) * (3 * h / block));
        (block == 4 ? subsample_3_4 : subsample_3_8)(src.data(), out.data(), w, h);
        const int a = block == 4 ? 1 : 3;  // first source of the middle output index
        const auto s = [&](int x, int y) { return static_cast<unsigned>(src[static_cast<std::size_t>(y) * w + x]); };
        for (int by = 0; by < h / block; ++by) {
            for (int bx = 0; bx < w / block; ++bx) {
                const int x = bx * block + a, y = by * block + a;
                const unsigned centre = (s(x, y) + s(x + 1, y) + s(x, y + 1) + s(x + 1, y + 1) + 2) >> 2;
                const std::size_t outW = 3 * static_cast<std::size_t>(w / block);
                ASSERT_EQ(out[(3 * by + 1) * outW + 3 * bx + 1], centre) << block << " block " << bx << "," << by;
                // Middle row, first column: columns weighted by the first index's pair.
                const unsigned wl = block == 4 ? 1707 : 341, wr = 2048 - wl;
                const int cl = bx * block;
                const unsigned top = wl * s(cl, y) + wr * s(cl + 1, y), bottom = wl * s(cl, y + 1) + wr * s(cl + 1, y + 1);
                ASSERT_EQ(out[(3 * by + 1) * outW + 3 * bx], ((top >> 10) + (bottom >> 10) + 2) >> 2);
            }
        }
    }
}

// Through the engine, on a real photograph: every ratio gives the kernel's bytes, and the 1/4
// output is the 1/2 output halved again.
TEST(Resampling, EngineRunsTheKernelsOnARealImage) {
    const auto astronaut = ostrel::testing::skimagePng("astronaut.png", true);
    ASSERT_TRUE(astronaut.has_value()) << "python3-skimage provides astronaut.png";
    // An odd crop so that every ratio has columns and rows left over.
    const ostrel::Image<unsigned char> image = astronaut->subImage(3, 5, 501, 437, 1);
    ComputeEngine* engine = ComputeEngine::get_instance();
    using Wrapper = bool (*)(ComputeEngine&, const GreyLayer&, GreyLayer&);
    const Wrapper wrappers[] = {
        [](ComputeEngine& e, const GreyLayer& in, GreyLayer& out) { return e.subsample_1_2(in, out); },
        [](ComputeEngine& e, const GreyLayer& in, GreyLayer& out) { return e.subsample_1_4(in, out); },
        [](ComputeEngine& e, const GreyLayer& in, GreyLayer& out) { return e.subsample_2_3(in, out); },
        [](ComputeEngine& e, const GreyLayer& in, GreyLayer& out) { return e.subsample_3_4(in, out); },
        [](ComputeEngine& e, const GreyLayer& in, GreyLayer& out) { return e.subsample_3_8(in, out); },
    };
    std::vector<unsigned char> src(image.data, image.data + static_cast<std::size_t>(image.width) * image.height);
    for (std::size_t i = 0; i < std::size(kRatios); ++i) {
        const Ratio& ratio = kRatios[i];
        const int outW = ratio.outputs * (image.width / ratio.block);
        const int outH = ratio.outputs * (image.height / ratio.block);
        ostrel::Layer<unsigned char> out(outW, outH, nullptr, ostrel::FrameColorSpaceGreyscale);
        EXPECT_TRUE(wrappers[i](*engine, image, out)) << ratio.name;
        EXPECT_EQ(std::vector<unsigned char>(out.data, out.data + outW * outH), defined(ratio, src, image.width, image.height))
            << ratio.name;
    }
}

}  // namespace
}  // namespace cmp
