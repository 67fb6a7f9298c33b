#include "vision/base/warping.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "vision/base/geometry.h"
#include "vision/base/geometry_casts.h"
#include "vision/base/warping_kernels.h"

namespace ostrel {

namespace {

using Source = kernels::WarpSource;

int at(const Source& source, int x, int y) {
    const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(y) * source.width + x;
    return source.mask != nullptr && source.mask[i] == 0 ? 0 : source.pixels[i];
}

struct Sample {
    int value;
    bool valid;
};

// The source value at (sx, sy); false when the point is outside the source.
bool sample(const Source& source, float sx, float sy, bool bilinear, Sample& result) {
    if (!(sx > -0.5f && sx < static_cast<float>(source.width) - 0.5f && sy > -0.5f &&
          sy < static_cast<float>(source.height) - 0.5f))
        return false;
    const int a = static_cast<int>(sx > 0.0f ? sx : 0.0f);
    const int b = static_cast<int>(sy > 0.0f ? sy : 0.0f);
    result.valid = source.mask == nullptr ||
                   source.mask[static_cast<std::ptrdiff_t>(b) * source.width + a] != 0;
    if (!bilinear) {
        result.value = source.pixels[static_cast<std::ptrdiff_t>(b) * source.width + a];
        return true;
    }
    int nextA = static_cast<int>(sx + 0.99999f);
    if (nextA >= source.width) nextA = a;
    int nextB = static_cast<int>(sy + 0.99999f);
    if (nextB >= source.height) nextB = b;
    float left = 1.0f, right = 0.0f, top = 1.0f, bottom = 0.0f;
    if (nextA != a) {
        right = sx - static_cast<float>(a);
        left = static_cast<float>(nextA) - sx;
    }
    if (nextB != b) {
        bottom = sy - static_cast<float>(b);
        top = static_cast<float>(nextB) - sy;
    }
    const float value =
        left * (bottom * static_cast<float>(at(source, a, nextB)) +
                top * static_cast<float>(at(source, a, b))) +
        right * (top * static_cast<float>(at(source, nextA, b)) +
                 bottom * static_cast<float>(at(source, nextA, nextB)));
    result.value = static_cast<int>(value);
    return true;
}

// H^-1 in single precision, its elements widened so that the incremental steps accumulate
// without drift.
struct InverseHomography {
    double m[3][3];

    explicit InverseHomography(const TooN::Matrix<3, 3, float>& H) {
        const TooN::Matrix<3, 3, float> inverse = invertMatrix(H);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[r][c] = inverse(r, c);
    }

    // Calls visit(column, row, sx, sy) for the plane points (px0 + column, py0 + row), adding
    // the first column of H^-1 per column and the second per row.
    template <typename Visit>
    void walk(double px0, double py0, int columns, int rows, Visit visit) const {
        double rowX = m[0][0] * px0 + m[0][1] * py0 + m[0][2];
        double rowY = m[1][0] * px0 + m[1][1] * py0 + m[1][2];
        double rowW = m[2][0] * px0 + m[2][1] * py0 + m[2][2];
        for (int row = 0; row < rows; ++row) {
            double X = rowX, Y = rowY, W = rowW;
            for (int column = 0; column < columns; ++column) {
                visit(column, row, static_cast<float>(X / W), static_cast<float>(Y / W));
                X += m[0][0];
                Y += m[1][0];
                W += m[2][0];
            }
            rowX += m[0][1];
            rowY += m[1][1];
            rowW += m[2][1];
        }
    }
};

TooN::Matrix<3, 3, float> toFloatMatrix(const double* H) {
    TooN::Matrix<3, 3, float> matrix;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) matrix(r, c) = static_cast<float>(H[3 * r + c]);
    return matrix;
}

}  // namespace

bool ir_warpPatch3D(unsigned char* patch, int size, const unsigned char* image, int imageWidth,
                    int imageHeight, int planeWidth, int planeHeight, TooN::Matrix<3, 3, float>& H,
                    bool bilinear, float cx, float cy, unsigned char* validMask, bool& incomplete,
                    const unsigned char* imageMask) {
    if (size <= 0) {
        incomplete = true;
        return false;
    }
    const std::size_t area = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    std::memset(patch, 0, area);
    std::memset(validMask, 0, area);

    const float ox = cx - static_cast<float>(size / 2), oy = cy - static_cast<float>(size / 2);
    const int firstColumn = saturatingTrunc(std::floor(ox), INT_MIN);
    const int firstRow = saturatingTrunc(std::floor(oy), INT_MIN);
    const long long lastColumn = static_cast<long long>(firstColumn) + size - 1;
    const long long lastRow = static_cast<long long>(firstRow) + size - 1;
    const int fromColumn = firstColumn > 0 ? firstColumn : 0;
    const int fromRow = firstRow > 0 ? firstRow : 0;
    const int toColumn = static_cast<int>(lastColumn < planeWidth - 1 ? lastColumn : planeWidth - 1);
    const int toRow = static_cast<int>(lastRow < planeHeight - 1 ? lastRow : planeHeight - 1);
    if (fromColumn > toColumn || fromRow > toRow) {
        incomplete = true;
        return false;
    }

    const Source source{image, imageWidth, imageHeight, imageMask};
    const InverseHomography inverse(H);
    // Plane point of column c, row r: (max(ox, 0) + c - max(floor(ox), 0), likewise for y).
    const double px0 = ox > 0.0f ? ox : 0.0f;
    const double py0 = oy > 0.0f ? oy : 0.0f;
    std::size_t validCount = 0;
    inverse.walk(px0, py0, toColumn - fromColumn + 1, toRow - fromRow + 1,
                 [&](int column, int row, float sx, float sy) {
                     Sample s{};
                     if (!sample(source, sx, sy, bilinear, s)) return;
                     const std::size_t index =
                         static_cast<std::size_t>(fromColumn + column - firstColumn) +
                         static_cast<std::size_t>(size) *
                             static_cast<std::size_t>(fromRow + row - firstRow);
                     patch[index] = static_cast<unsigned char>(s.value);
                     if (s.valid) {
                         validMask[index] = 1;
                         ++validCount;
                     }
                 });
    incomplete = validCount < area;
    return validCount > 8;
}

void ir_warpImage(unsigned char* dst, int dstWidth, int dstSize, const unsigned char* src,
                  int srcWidth, int srcSize, const double* H, bool bilinear,
                  const unsigned char* srcMask, unsigned char* dstValid, bool clear) {
    if (clear && dstSize > 0) {
        std::memset(dst, 0, static_cast<std::size_t>(dstSize));
        if (dstValid != nullptr) std::memset(dstValid, 0, static_cast<std::size_t>(dstSize));
    }
    if (dstWidth < 1 || dstSize / dstWidth < 1) return;
    const int dstRows = dstSize / dstWidth;
    const Source source{src, srcWidth, srcWidth >= 1 ? srcSize / srcWidth : 0, srcMask};
    const InverseHomography inverse(toFloatMatrix(H));
    const auto& m = inverse.m;
    const kernels::Isa isa = kernels::bestIsa();
    // The walk of InverseHomography::walk, a row at a time through the row kernel.
    double rowX = m[0][0] * 0.0 + m[0][1] * 0.0 + m[0][2];
    double rowY = m[1][0] * 0.0 + m[1][1] * 0.0 + m[1][2];
    double rowW = m[2][0] * 0.0 + m[2][1] * 0.0 + m[2][2];
    for (int y = 0; y < dstRows; ++y) {
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(y) * dstWidth;
        kernels::warpRow(isa, dst + offset, dstValid != nullptr ? dstValid + offset : nullptr, dstWidth, source,
                         kernels::WarpRow{rowX, rowY, rowW, m[0][0], m[1][0], m[2][0]}, bilinear);
        rowX += m[0][1];
        rowY += m[1][1];
        rowW += m[2][1];
    }
}

namespace kernels {

void warpRow(Isa isa, unsigned char* dst, unsigned char* valid, int count, const WarpSource& source,
             WarpRow row, bool bilinear) {
    int x = 0;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
    if (isa == Isa::Avx2) x = avx2::warpRow(dst, valid, count, source, row, bilinear);
    if (isa != Isa::Portable) {
        x += sse2::warpRow(dst + x, valid != nullptr ? valid + x : nullptr, count - x, source, row, bilinear);
    }
#else
    (void)isa;
#endif
    for (; x < count; ++x) {
        Sample s{};
        if (sample(source, static_cast<float>(row.x / row.w), static_cast<float>(row.y / row.w), bilinear, s)) {
            if (bilinear || s.valid) dst[x] = static_cast<unsigned char>(s.value);
            if (s.valid && valid != nullptr) valid[x] = 1;
        }
        row.x += row.stepX;
        row.y += row.stepY;
        row.w += row.stepW;
    }
}

}  // namespace kernels

void calcMinMaxValuesFromPoints(int width, int height, int limitX, int limitY, const double* H,
                                int& minX, int& minY, int& maxX, int& maxY) {
    const double right = width, bottom = height;
    const double cornerX[4] = {0.0, right, 0.0, right}, cornerY[4] = {0.0, 0.0, bottom, bottom};
    std::vector<TooN::Vector<2, float>> corners;
    for (int i = 0; i < 4; ++i) {
        const double x = cornerX[i], y = cornerY[i];
        const double w = H[6] * x + H[7] * y + H[8];
        const float u = static_cast<float>(H[0] * x + H[1] * y + H[2]) / static_cast<float>(w);
        const float v = static_cast<float>(H[3] * x + H[4] * y + H[5]) / static_cast<float>(w);
        corners.push_back(TooN::makeVector(static_cast<float>(saturatingTrunc(u)),
                                           static_cast<float>(saturatingTrunc(v))));
    }
    float x = 0, y = 0, w = 0, h = 0;
    getBoundingRect(corners, x, y, w, h);
    minX = saturatingTrunc(x > 0.0f ? x : 0.0f);
    minY = saturatingTrunc(y > 0.0f ? y : 0.0f);
    maxX = x + w < static_cast<float>(limitX) ? saturatingTrunc(x + w) : limitX;
    maxY = y + h < static_cast<float>(limitY) ? saturatingTrunc(y + h) : limitY;
}

}  // namespace ostrel
