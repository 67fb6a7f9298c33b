#include "vision/base/image_gradients.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrel {

namespace {

inline short scharrX(const unsigned char* above, const unsigned char* row,
                     const unsigned char* below, int x) {
    return static_cast<short>(-3 * above[x - 1] + 3 * above[x + 1] - 10 * row[x - 1] +
                              10 * row[x + 1] - 3 * below[x - 1] + 3 * below[x + 1]);
}

inline short scharrY(const unsigned char* above, const unsigned char* below, int x) {
    return static_cast<short>(-3 * above[x - 1] - 10 * above[x] - 3 * above[x + 1] +
                              3 * below[x - 1] + 10 * below[x] + 3 * below[x + 1]);
}

bool windowFits(const Layer<short>& dx, const Layer<short>& dy, int x0, int y0, int n) {
    const std::int64_t last = std::int64_t{n} + 1;
    return n >= 1 && x0 >= 1 && y0 >= 1 && x0 + last <= dx.width && y0 + last <= dx.height &&
           std::int64_t{dy.width} * dy.height >= std::int64_t{dx.width} * dx.height;
}

}  // namespace

void ir_calculateSharrGradientForFrame(Layer<short>& dx, Layer<short>& dy,
                                       const unsigned char* image, int x0, int y0, int n) {
    if (!windowFits(dx, dy, x0, y0, n)) return;
    const std::ptrdiff_t rowLength = dx.width;
    short* outX = dx.ptr(0, 0);
    short* outY = dy.ptr(0, 0);
    for (int y = y0; y < y0 + n; ++y) {
        const unsigned char* row = image + rowLength * y;
        for (int x = x0; x < x0 + n; ++x) {
            outX[rowLength * y + x] = scharrX(row - rowLength, row, row + rowLength, x);
            outY[rowLength * y + x] = scharrY(row - rowLength, row + rowLength, x);
        }
    }
}

void ir_calculateSharrGradientForFrameOpt(Layer<short>& dx, Layer<short>& dy,
                                          const unsigned char* image, int x0, int y0, int n) {
    if (n % 4 != 0) {
        ir_calculateSharrGradientForFrame(dx, dy, image, x0, y0, n);
        return;
    }
    if (!windowFits(dx, dy, x0, y0, n)) return;
    const std::ptrdiff_t rowLength = dx.width;
    short* outX = dx.ptr(0, 0);
    short* outY = dy.ptr(0, 0);
    // Each 4 x 4 block reads its 6 x 6 surround once into registers-sized locals.
    for (int by = y0; by < y0 + n; by += 4) {
        for (int bx = x0; bx < x0 + n; bx += 4) {
            unsigned char p[6][6];
            for (int r = 0; r < 6; ++r) {
                const unsigned char* row = image + rowLength * (by - 1 + r) + (bx - 1);
                for (int c = 0; c < 6; ++c) p[r][c] = row[c];
            }
            for (int r = 1; r <= 4; ++r) {
                for (int c = 1; c <= 4; ++c) {
                    const std::ptrdiff_t at = rowLength * (by + r - 1) + (bx + c - 1);
                    outX[at] = scharrX(p[r - 1], p[r], p[r + 1], c);
                    outY[at] = scharrY(p[r - 1], p[r + 1], c);
                }
            }
        }
    }
}

void ir_calculateSharrGradient(Layer<std::pair<short, short>>& gradient,
                               const BaseLayer<unsigned char>& image) {
    const int w = image.width, h = image.height;
    gradient.resize(w, h, nullptr, 0, FrameColorSpaceGreyscale);
    if (w <= 0 || h <= 0) return;
    const std::ptrdiff_t pitch = static_cast<std::ptrdiff_t>(image.stride) * image.channels;
    const unsigned char* pixels = image.ptr(0, 0);
    const auto reflect = [](int i, int size) {
        if (size == 1) return 0;
        if (i < 0) return 1;
        if (i >= size) return size - 2;
        return i;
    };
    // Vertical pass into S and D with one reflected column on each side, then the horizontal
    // differences: (S(x+1) - S(x-1), 3 (D(x-1) + D(x+1)) + 10 D(x)).
    std::vector<int> S(static_cast<std::size_t>(w) + 2), D(static_cast<std::size_t>(w) + 2);
    for (int y = 0; y < h; ++y) {
        const unsigned char* above = pixels + pitch * reflect(y - 1, h);
        const unsigned char* row = pixels + pitch * y;
        const unsigned char* below = pixels + pitch * reflect(y + 1, h);
        for (int i = -1; i <= w; ++i) {
            const int x = reflect(i, w);
            S[static_cast<std::size_t>(i + 1)] = 3 * (above[x] + below[x]) + 10 * row[x];
            D[static_cast<std::size_t>(i + 1)] = below[x] - above[x];
        }
        std::pair<short, short>* out = gradient.ptr(0, y);
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(x) + 1;
            out[x].first = static_cast<short>(S[i + 1] - S[i - 1]);
            out[x].second = static_cast<short>(3 * (D[i - 1] + D[i + 1]) + 10 * D[i]);
        }
    }
}

}  // namespace ostrel
