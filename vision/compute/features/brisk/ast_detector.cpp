#include "vision/compute/features/brisk/ast_detector.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "vision/compute/features/brisk/ast_segment_test.h"

namespace {

bool fits(int width, int height, const ast::Ring& ring) {
    return width >= 0 && height >= 0 && width <= ast::maxWidth(ring) && height <= SHRT_MAX;
}

// Capacity for `needed` entries: the first growth gives `first`, later ones double.
template <class T>
void growFor(std::vector<T>& list, std::size_t needed, std::size_t first) {
    const std::size_t capacity = list.capacity();
    if (capacity >= needed) return;
    list.reserve(capacity == 0 ? std::max(first, needed) : std::max(2 * capacity, needed));
}

// Index of the corner that `index` finally loses to (itself when it is a maximum).
int rootOf(const std::vector<std::int32_t>& suppressedBy, int index) {
    while (suppressedBy[index] != -1) index = suppressedBy[index];
    return index;
}

template <class Point>
void suppress(const std::vector<Point>& in, const std::vector<std::int32_t>& scores,
              std::vector<std::int32_t>& suppressedBy, std::vector<Point>& out) {
    const int n = static_cast<int>(in.size());
    out.clear();
    growFor(out, in.size(), 512);
    if (suppressedBy.capacity() < out.capacity()) suppressedBy.reserve(out.capacity());
    suppressedBy.assign(in.size(), -1);
    int lastRow = 0, lastRowIndex = 0, nextRow = 0, nextRowIndex = 0;
    // A merge of two group roots: the lower score loses; `challenger` wins ties.
    const auto merge = [&](int challenger, int root) {
        if (scores[challenger] < scores[root])
            suppressedBy[challenger] = root;
        else
            suppressedBy[root] = challenger;
    };
    for (int i = 0; i < n; ++i) {
        const int x = in[i].x, y = in[i].y;
        if (lastRow + 1 < y) {
            lastRow = nextRow;
            lastRowIndex = nextRowIndex;
        }
        if (nextRow != y) {
            nextRow = y;
            nextRowIndex = i;
        }
        if (lastRow + 1 == y) {
            while (lastRowIndex < n && in[lastRowIndex].x < x && in[lastRowIndex].y == lastRow)
                ++lastRowIndex;
            if (lastRowIndex < n && lastRowIndex != i && in[lastRowIndex].x == x &&
                in[lastRowIndex].y == lastRow)
                merge(i, rootOf(suppressedBy, lastRowIndex));
        }
        if (i > 0 && in[i - 1].y == y && in[i - 1].x + 1 == x) {
            const int above = suppressedBy[i];
            const int left = rootOf(suppressedBy, i - 1);
            if (above == -1) {
                if (left != i) merge(i, left);
            } else if (left != above) {
                // i already belongs to the group above: the two roots meet, the one above
                // winning ties, and i points at the winner.
                if (scores[above] < scores[left]) {
                    suppressedBy[above] = left;
                    suppressedBy[i] = left;
                } else {
                    suppressedBy[left] = above;
                    suppressedBy[i] = above;
                }
            }
        }
    }
    for (int i = 0; i < n; ++i)
        if (suppressedBy[i] == -1) out.push_back(in[i]);
}

}  // namespace

AstDetector::AstDetector(int width, int height)
    : width(static_cast<std::int16_t>(width)), height(static_cast<std::int16_t>(height)) {}

AstDetector::~AstDetector() = default;

int AstDetector::usableWidth(int width, int height, const ast::Ring& ring) {
    return fits(width, height, ring) ? width : 0;
}

int AstDetector::usableHeight(int width, int height, const ast::Ring& ring) {
    return fits(width, height, ring) ? height : 0;
}

template <class Point>
void AstDetector::scan(const ast::Ring& ring, const std::int16_t* offsets,
                       const unsigned char* image, int x0, int x1, int y0, int y1,
                       std::vector<Point>& out) const {
    out.clear();
    if (x1 < x0 || y1 < y0) return;
    std::size_t expected = out.capacity();
    std::vector<int> found(static_cast<std::size_t>(x1 - x0 + 1));
    const ast::Isa isa = ostrel::kernels::bestIsa();
    for (int y = y0; y <= y1; ++y) {
        const unsigned char* row = image + static_cast<std::ptrdiff_t>(y) * width;
        const int count = ast::scanRow(isa, ring, offsets, row, x0, x1, threshold, found.data());
        for (int i = 0; i < count; ++i) {
            if (out.size() == expected) {
                expected = expected == 0 ? 512 : 2 * expected;
                out.reserve(expected);
            }
            Point point;
            point.x = found[i];
            point.y = y;
            out.push_back(point);
        }
    }
}

template void AstDetector::scan(const ast::Ring&, const std::int16_t*, const unsigned char*, int,
                                int, int, int, std::vector<CvPoint>&) const;
template void AstDetector::scan(const ast::Ring&, const std::int16_t*, const unsigned char*, int,
                                int, int, int, std::vector<ostrel::Point2d_<int>>&) const;

void AstDetector::score(const unsigned char* image) {
    growFor(scores, corners.size(), 512);
    scores.resize(corners.size());
    for (std::size_t i = 0; i < corners.size(); ++i)
        scores[i] =
            cornerScore(image + static_cast<std::ptrdiff_t>(corners[i].y) * width + corners[i].x);
}

void AstDetector::score(const unsigned char* image,
                        const std::vector<ostrel::Point2d_<int>>& points) {
    growFor(scores, points.size(), 512);
    scores.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        scores[i] =
            cornerScore(image + static_cast<std::ptrdiff_t>(points[i].y) * width + points[i].x);
}

std::vector<CvPoint>& AstDetector::nonMaximumSuppression() {
    if (scores.size() < corners.size())
        throw std::invalid_argument("non-maximum suppression needs a score per corner");
    suppress(corners, scores, suppressedBy, nmsCorners);
    return nmsCorners;
}

void AstDetector::nonMaximumSuppression(const std::vector<ostrel::Point2d_<int>>& points,
                                        std::vector<ostrel::Point2d_<int>>& kept) {
    if (scores.size() < points.size())
        throw std::invalid_argument("non-maximum suppression needs a score per point");
    suppress(points, scores, suppressedBy, kept);
}

std::vector<CvPoint>& AstDetector::nms(const unsigned char* image) {
    score(image);
    return nonMaximumSuppression();
}
