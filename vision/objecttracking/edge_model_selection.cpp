// The spread subset of visible edge points that the tracker follows in a frame: the best points
// first, each one suppressing its neighbours along its edge by an ellipse in a byte mask.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vision/objecttracking/edge_model.h"

namespace ostrel {

namespace {

// -1 when a comes first in descending order, 1 when b does, 0 when neither; NaN last.
int compareDescending(float a, float b) {
    const bool aNumber = !std::isnan(a), bNumber = !std::isnan(b);
    if (aNumber != bNumber) return aNumber ? -1 : 1;
    if (!aNumber || a == b) return 0;
    return a > b ? -1 : 1;
}

// A visible point with the keys of the selection's order, kept compact so that ordering
// thousands of them stays in cache.
struct Candidate {
    float score;
    float depth;
    std::uint32_t index;  // in lineModel
    bool inlier;
};

// Inliers first, then by descending score, then nearer first (NaN scores and depths last), then
// in line-model order: a total order, so the result does not depend on how it is applied.
bool comesAfter(const Candidate& a, const Candidate& b) {
    if (a.inlier != b.inlier) return b.inlier;
    if (const int byScore = compareDescending(a.score, b.score)) return byScore > 0;
    if (const int byDepth = compareDescending(-a.depth, -b.depth)) return byDepth > 0;
    return a.index > b.index;
}

}  // namespace

void EdgeModel::selectEdgeTrackingPoints() {
    if (!poseChanged) return;
    const int b = suppressionRadiusAlong, a = suppressionRadiusAcross;
    if (b < 1 || a < 1 || imageWidth < 0 || imageHeight < 0) return;
    const std::size_t stride = static_cast<std::size_t>(imageWidth) + 2 * static_cast<std::size_t>(b);
    const std::size_t rows = static_cast<std::size_t>(imageHeight) + 2 * static_cast<std::size_t>(b);
    // Before init, or radii changed since: there is no mask to select with.
    if (selectionMask.size() != stride * rows || selectionMask.empty()) return;
    std::memset(selectionMask.data(), 0, selectionMask.size());

    // Points read from a map carry stored positions until they are projected: only a finite
    // position inside the image (as the projection allows it: up to the width and height) may
    // index the mask.
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < lineModel.size(); ++i) {
        const EdgeTrackingPoint* point = lineModel[i].get();
        if (point == nullptr || !point->isVisible) continue;
        const float x = point->pixProjected[0], y = point->pixProjected[1];
        if (x >= 0.0f && y >= 0.0f && x <= static_cast<float>(imageWidth) && y <= static_cast<float>(imageHeight))
            candidates.push_back({point->score, point->projPt[2], static_cast<std::uint32_t>(i), point->isInlier});
    }
    // Candidates are taken best first until the cap: a heap orders only as many as are looked at.
    std::make_heap(candidates.begin(), candidates.end(), comesAfter);

    selectedEdgePoints.clear();
    const float along2 = static_cast<float>(b) * static_cast<float>(b);
    const float across2 = static_cast<float>(a) * static_cast<float>(a);
    const int lastColumn = static_cast<int>(stride) - 1, lastRow = static_cast<int>(rows) - 1;
    int count = 0;
    for (auto end = candidates.end(); end != candidates.begin(); --end) {
        std::pop_heap(candidates.begin(), end, comesAfter);
        const std::shared_ptr<EdgeTrackingPoint>& handle = lineModel[(end - 1)->index];
        const EdgeTrackingPoint* point = handle.get();
        const float x = point->pixProjected[0], y = point->pixProjected[1];
        const TooN::Vector<2, float> n = point->projectedNormal;
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        if (selectionMask[static_cast<std::size_t>(iy + b) * stride + static_cast<std::size_t>(ix + b)] != 0) continue;
        if (count == kMaxSelectedPoints) break;
        ++count;
        // A point at exactly the width or height would reach one column or row past the mask.
        const int firstRow = iy, endRow = std::min(iy + 2 * b, lastRow);
        const int firstColumn = ix, endColumn = std::min(ix + 2 * b, lastColumn);
        for (int row = firstRow; row <= endRow; ++row) {
            const float dy = static_cast<float>(row - b) - y;
            unsigned char* line = selectionMask.data() + static_cast<std::size_t>(row) * stride;
            for (int column = firstColumn; column <= endColumn; ++column) {
                const float dx = static_cast<float>(column - b) - x;
                const float along = dx * n[1] - dy * n[0];
                const float across = dx * n[0] + dy * n[1];
                if (along * along / along2 + across * across / across2 <= 1.0f) line[column] = 1;
            }
        }
        selectedEdgePoints.push_back(handle);
    }
}

}  // namespace ostrel
