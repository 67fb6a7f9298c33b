#include "sdk/foundation/luma_box_downscale.h"

#include <vector>

namespace norvaso::common_code {
namespace {

constexpr int kMaxFactor = 4;

// floor(sum / K + 1/2), exactly.
template <int K>
std::uint8_t roundedMean(unsigned sum) {
    return static_cast<std::uint8_t>((2 * sum + K) / (2 * K));
}

template <int K>
void reduceRow(const std::uint8_t* row, int outWidth, std::uint8_t* out) {
    for (int x = 0; x < outWidth; ++x, row += K) {
        unsigned sum = 0;
        for (int t = 0; t < K; ++t) sum += row[t];
        out[x] = roundedMean<K>(sum);
    }
}

template <int K>
void reduceColumns(const std::uint8_t* rows, int outWidth, std::uint8_t* out) {
    for (int x = 0; x < outWidth; ++x) {
        unsigned sum = 0;
        for (int t = 0; t < K; ++t) sum += rows[t * outWidth + x];
        out[x] = roundedMean<K>(sum);
    }
}

// One row of P-byte colour pixels into three planar rows (red, green, blue), K pixels each.
template <int K, int P>
void reduceColourRow(const std::uint8_t* row, int outWidth, std::uint8_t* red, std::uint8_t* green,
                     std::uint8_t* blue) {
    for (int x = 0; x < outWidth; ++x, row += K * P) {
        unsigned r = 0, g = 0, b = 0;
        for (int t = 0; t < K; ++t) {
            r += row[t * P];
            g += row[t * P + 1];
            b += row[t * P + 2];
        }
        red[x] = roundedMean<K>(r);
        green[x] = roundedMean<K>(g);
        blue[x] = roundedMean<K>(b);
    }
}

// Like reduceColumns for the three planar bands of red, green and blue (one after another,
// each K rows), into 3-byte pixels with each colour at its offset.
template <int K>
void reduceColourColumns(const std::uint8_t* bands, int outWidth, std::uint8_t* out,
                         const int* offsets) {
    const std::size_t bandSize = static_cast<std::size_t>(K) * static_cast<std::size_t>(outWidth);
    for (int x = 0; x < outWidth; ++x, out += 3) {
        for (int c = 0; c < 3; ++c) {
            const std::uint8_t* column = bands + c * bandSize + x;
            unsigned sum = 0;
            for (int t = 0; t < K; ++t) sum += column[t * outWidth];
            out[offsets[c]] = roundedMean<K>(sum);
        }
    }
}

using RowReducer = void (*)(const std::uint8_t*, int, std::uint8_t*);
using ColourRowReducer = void (*)(const std::uint8_t*, int, std::uint8_t*, std::uint8_t*, std::uint8_t*);
using ColourColumnReducer = void (*)(const std::uint8_t*, int, std::uint8_t*, const int*);

template <int K>
struct RowPass {
    static constexpr RowReducer value = reduceRow<K>;
};
template <int K>
struct ColumnPass {
    static constexpr RowReducer value = reduceColumns<K>;
};

template <int K>
struct ColourColumnPass {
    static constexpr ColourColumnReducer value = reduceColourColumns<K>;
};
template <int P>
struct ColourRowPass {
    template <int K>
    struct Of {
        static constexpr ColourRowReducer value = reduceColourRow<K, P>;
    };
};

template <template <int> class Pass, typename Reducer = RowReducer>
Reducer pick(int factor) {
    switch (factor) {
        case 1: return Pass<1>::value;
        case 2: return Pass<2>::value;
        case 3: return Pass<3>::value;
        case 4: return Pass<4>::value;
        default: return nullptr;
    }
}

}  // namespace

bool CanBoxDownscaleLuma(int width, int height, int outWidth, int outHeight) {
    if (outWidth <= 0 || outHeight <= 0 || width % outWidth != 0 || height % outHeight != 0)
        return false;
    const int kx = width / outWidth, ky = height / outHeight;
    return kx >= 1 && kx <= kMaxFactor && ky >= 1 && ky <= kMaxFactor;
}

bool BoxDownscaleLuma(const std::uint8_t* source, std::size_t sourceStride, int width, int height,
                      std::uint8_t* target, std::ptrdiff_t targetStride, int outWidth,
                      int outHeight) {
    if (source == nullptr || target == nullptr ||
        !CanBoxDownscaleLuma(width, height, outWidth, outHeight))
        return false;
    const int kx = width / outWidth, ky = height / outHeight;
    const RowReducer rows = pick<RowPass>(kx);
    const RowReducer columns = pick<ColumnPass>(ky);

    // The ky row-reduced rows that make one output row.
    std::vector<std::uint8_t> band(static_cast<std::size_t>(ky) * static_cast<std::size_t>(outWidth));
    for (int y = 0; y < outHeight; ++y) {
        for (int t = 0; t < ky; ++t) {
            const std::size_t sourceRow = static_cast<std::size_t>(y) * ky + t;
            rows(source + sourceRow * sourceStride, outWidth,
                 &band[static_cast<std::size_t>(t) * outWidth]);
        }
        columns(band.data(), outWidth, target + static_cast<std::ptrdiff_t>(y) * targetStride);
    }
    return true;
}

bool BoxDownscaleColour(const std::uint8_t* source, std::size_t sourceStride, int sourcePixelBytes,
                        int width, int height, std::uint8_t* target, std::ptrdiff_t targetStride,
                        int targetRed, int targetGreen, int targetBlue, int outWidth, int outHeight) {
    if (source == nullptr || target == nullptr || (sourcePixelBytes != 3 && sourcePixelBytes != 4) ||
        !CanBoxDownscaleLuma(width, height, outWidth, outHeight))
        return false;
    const int kx = width / outWidth, ky = height / outHeight;
    const ColourRowReducer rows = sourcePixelBytes == 3 ? pick<ColourRowPass<3>::Of, ColourRowReducer>(kx)
                                                        : pick<ColourRowPass<4>::Of, ColourRowReducer>(kx);
    const ColourColumnReducer columns = pick<ColourColumnPass, ColourColumnReducer>(ky);

    // Per colour, the ky row-reduced rows that make one output row.
    const std::size_t bandSize = static_cast<std::size_t>(ky) * static_cast<std::size_t>(outWidth);
    std::vector<std::uint8_t> bands(3 * bandSize);
    std::uint8_t* band[3] = {bands.data(), bands.data() + bandSize, bands.data() + 2 * bandSize};
    const int offsets[3] = {targetRed, targetGreen, targetBlue};
    for (int y = 0; y < outHeight; ++y) {
        for (int t = 0; t < ky; ++t) {
            const std::size_t sourceRow = static_cast<std::size_t>(y) * ky + t;
            const std::size_t at = static_cast<std::size_t>(t) * outWidth;
            rows(source + sourceRow * sourceStride, outWidth, band[0] + at, band[1] + at, band[2] + at);
        }
        columns(bands.data(), outWidth, target + static_cast<std::ptrdiff_t>(y) * targetStride, offsets);
    }
    return true;
}

}  // namespace norvaso::common_code
