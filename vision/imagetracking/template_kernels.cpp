#include "vision/imagetracking/template_kernels.h"

#include <cstddef>

namespace ostrel::kernels {

int warpRow(Isa isa, float* out, const unsigned char* mask, const int* occluded, int width, int y,
            const WarpSource& source) {
    int x = 0, count = 0;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
    if (isa != Isa::Portable) x = sse2::warpRow(out, mask, occluded, width, y, source, count);
#else
    (void)isa;
#endif
    for (; x < width; ++x) count += warpPixel(out, mask, occluded, x, y, source) ? 1 : 0;
    return count;
}

int residualRow(Isa isa, const ResidualRow& row, const ResidualConstants& constants, int y, float* residuals,
                float* squared, float* jacobians) {
    int x = 1, count = 0;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
    if (isa == Isa::Avx2) x = avx2::residualRow(row, constants, y, residuals, squared, jacobians, count);
    if (isa == Isa::Sse2) x = sse2::residualRow(row, constants, y, residuals, squared, jacobians, count);
#else
    (void)isa;
#endif
    for (; x < constants.width - 1; ++x) count += residualPixel(row, constants, x, y, residuals, squared, jacobians);
    return count;
}

void accumulateNormalEquations(Isa isa, const float* residuals, const float* squared, const float* jacobians,
                               int width, int height, EstimatorType type, float threshold, NormalEquationSums& sums) {
    int end = 1;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
    if (isa == Isa::Avx2)
        end = avx2::accumulateNormalEquations(residuals, squared, jacobians, width, height, type, threshold, sums);
    if (isa == Isa::Sse2)
        end = sse2::accumulateNormalEquations(residuals, squared, jacobians, width, height, type, threshold, sums);
#else
    (void)isa;
#endif
    for (int y = 1; y < height - 1; ++y)
        for (int x = end; x < width - 1; ++x) {
            const std::size_t index = std::size_t(y) * width + x;
            addPixel(jacobians + 6 * index, residuals[index], squared[index], type, threshold, sums);
        }
}

}  // namespace ostrel::kernels
