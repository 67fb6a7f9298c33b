#include "vision/compute/kernels/resampling.h"

#include <cstddef>

#include "vision/base/layer.h"
#include "vision/compute/kernels/resampling_kernels.h"

namespace cmp {

namespace kernels {

namespace {

inline unsigned avg(unsigned a, unsigned b) { return (a + b + 1u) >> 1; }

inline const unsigned char* row(const unsigned char* image, int width, int y) {
    return image + static_cast<std::ptrdiff_t>(y) * width;
}

// The four 1/2 results of a 4 x 4 block combined as one more 1/2 step.
void subsample_1_4_rowScalar(unsigned char* out, const unsigned char* const rows[4], int from,
                             int outWidth) {
    for (int x = from; x < outWidth; ++x) {
        unsigned half[2][2];
        for (int j = 0; j < 2; ++j) {
            const unsigned char* upper = rows[2 * j] + 4 * x;
            const unsigned char* lower = rows[2 * j + 1] + 4 * x;
            for (int i = 0; i < 2; ++i)
                half[j][i] = avg(avg(upper[2 * i], lower[2 * i]), avg(upper[2 * i + 1], lower[2 * i + 1]));
        }
        out[x] = static_cast<unsigned char>(avg(avg(half[0][0], half[1][0]), avg(half[0][1], half[1][1])));
    }
}

inline unsigned weighted(const BlockTap& tap, const unsigned char* block) {
    return tap.firstWeight * block[tap.first] + tap.secondWeight * block[tap.second];
}

// Blocks [from, blocks) of one output row.
void blockRowScalar(const BlockRatio& ratio, unsigned char* out, const unsigned char* top,
                    const unsigned char* bottom, unsigned topWeight, unsigned bottomWeight,
                    int from, int blocks) {
    for (int b = from; b < blocks; ++b) {
        const unsigned char* upper = top + static_cast<std::ptrdiff_t>(b) * ratio.block;
        const unsigned char* lower = bottom + static_cast<std::ptrdiff_t>(b) * ratio.block;
        for (int k = 0; k < ratio.outputs; ++k) {
            const BlockTap& tap = ratio.taps[k];
            out[b * ratio.outputs + k] = static_cast<unsigned char>(
                ((((weighted(tap, upper) >> 4) * topWeight) >> 16) +
                 (((weighted(tap, lower) >> 4) * bottomWeight) >> 16) + 2u) >> 2);
        }
    }
}

}  // namespace

void subsample_1_2(Isa isa, const unsigned char* src, unsigned char* dst, int width, int height) {
    if (width < 2 || height < 2) return;
    // The image primitives' general 2 : 1 reduction has exactly this rounding.
    ostrel::kernels::subsample2x(isa, dst, src, width, height, false);
}

void subsample_1_4(Isa isa, const unsigned char* src, unsigned char* dst, int width, int height) {
    if (width < 4 || height < 4) return;
    const int outWidth = width / 4;
    for (int y = 0; y < height / 4; ++y) {
        const unsigned char* const rows[4] = {row(src, width, 4 * y), row(src, width, 4 * y + 1),
                                              row(src, width, 4 * y + 2), row(src, width, 4 * y + 3)};
        unsigned char* out = dst + static_cast<std::ptrdiff_t>(y) * outWidth;
        int done = 0;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
        if (isa != Isa::Portable) done = sse2::subsample_1_4_row(out, rows, outWidth);
#else
        (void)isa;
#endif
        subsample_1_4_rowScalar(out, rows, done, outWidth);
    }
}

void subsampleBlocks(Isa isa, const BlockRatio& ratio, const unsigned char* src, unsigned char* dst,
                     int width, int height) {
    if (width < ratio.block || height < ratio.block) return;
    const int blocks = width / ratio.block;
    const int outWidth = blocks * ratio.outputs;
    for (int by = 0; by < height / ratio.block; ++by) {
        for (int i = 0; i < ratio.outputs; ++i) {
            const BlockTap& tap = ratio.taps[i];
            const unsigned char* top = row(src, width, by * ratio.block + tap.first);
            const unsigned char* bottom = row(src, width, by * ratio.block + tap.second);
            unsigned char* out = dst + static_cast<std::ptrdiff_t>(by * ratio.outputs + i) * outWidth;
            int done = 0;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
            if (isa != Isa::Portable) {
                if (ratio.block == 3)
                    done = sse2::subsample_2_3_row(out, top, bottom, tap.firstWeight,
                                                   tap.secondWeight, blocks, width);
                else if (ratio.block == 4)
                    done = sse2::subsample_3_4_row(out, top, bottom, tap.firstWeight,
                                                   tap.secondWeight, blocks);
                else
                    done = sse2::subsample_3_8_row(out, top, bottom, tap.firstWeight,
                                                   tap.secondWeight, blocks);
            }
#else
            (void)isa;
#endif
            blockRowScalar(ratio, out, top, bottom, tap.firstWeight, tap.secondWeight, done, blocks);
        }
    }
}

}  // namespace kernels

using kernels::Isa;

void subsample_1_2(const unsigned char* src, unsigned char* dst, int width, int height) {
    kernels::subsample_1_2(kernels::bestIsa(), src, dst, width, height);
}

void subsample_1_2_reference(const unsigned char* src, unsigned char* dst, int width, int height) {
    for (int y = 0; y < height / 2; ++y) {
        const unsigned char* top = kernels::row(src, width, 2 * y);
        const unsigned char* bottom = top + width;
        for (int x = 0; x < width / 2; ++x) {
            const unsigned left = kernels::avg(top[2 * x], bottom[2 * x]);
            const unsigned right = kernels::avg(top[2 * x + 1], bottom[2 * x + 1]);
            dst[static_cast<std::ptrdiff_t>(y) * (width / 2) + x] =
                static_cast<unsigned char>(kernels::avg(left, right));
        }
    }
}

void subsample_1_4(const unsigned char* src, unsigned char* dst, int width, int height) {
    kernels::subsample_1_4(kernels::bestIsa(), src, dst, width, height);
}

void subsample_2_3(const unsigned char* src, unsigned char* dst, int width, int height) {
    kernels::subsampleBlocks(kernels::bestIsa(), kernels::kRatio2_3, src, dst, width, height);
}

void subsample_2_3_reference(const unsigned char* src, unsigned char* dst, int width, int height) {
    kernels::subsampleBlocks(Isa::Portable, kernels::kRatio2_3, src, dst, width, height);
}

void subsample_3_4(const unsigned char* src, unsigned char* dst, int width, int height) {
    kernels::subsampleBlocks(kernels::bestIsa(), kernels::kRatio3_4, src, dst, width, height);
}

void subsample_3_4_reference(const unsigned char* src, unsigned char* dst, int width, int height) {
    kernels::subsampleBlocks(Isa::Portable, kernels::kRatio3_4, src, dst, width, height);
}

void subsample_3_8(const unsigned char* src, unsigned char* dst, int width, int height) {
    kernels::subsampleBlocks(kernels::bestIsa(), kernels::kRatio3_8, src, dst, width, height);
}

void subsample_3_8_reference(const unsigned char* src, unsigned char* dst, int width, int height) {
    kernels::subsampleBlocks(Isa::Portable, kernels::kRatio3_8, src, dst, width, height);
}

namespace {

template <void (*kernel)(const unsigned char*, unsigned char*, int, int)>
bool onLayers(const GreyLayer& input, GreyLayer& output) {
    kernel(input.ptr(0, 0), output.ptr(0, 0), input.width, input.height);
    return true;
}

}  // namespace

bool subsample_1_2_CPU(const GreyLayer& input, GreyLayer& output) { return onLayers<subsample_1_2>(input, output); }
bool subsample_1_4_CPU(const GreyLayer& input, GreyLayer& output) { return onLayers<subsample_1_4>(input, output); }
bool subsample_2_3_CPU(const GreyLayer& input, GreyLayer& output) { return onLayers<subsample_2_3>(input, output); }
bool subsample_3_4_CPU(const GreyLayer& input, GreyLayer& output) { return onLayers<subsample_3_4>(input, output); }
bool subsample_3_8_CPU(const GreyLayer& input, GreyLayer& output) { return onLayers<subsample_3_8>(input, output); }

}  // namespace cmp
