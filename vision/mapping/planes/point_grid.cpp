#include "vision/mapping/planes/point_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace recon {

PointGrid::PointGrid(const std::vector<Eigen::Vector3f>& points, float cellSize) : points_(points) {
    if (points.empty()) return;
    Eigen::Vector3f lo = points.front(), hi = points.front();
    for (const Eigen::Vector3f& p : points) {
        lo = lo.cwiseMin(p);
        hi = hi.cwiseMax(p);
    }
    origin_ = lo;
    const float extent = (hi - lo).maxCoeff();
    cellSize_ = std::max({cellSize, extent / static_cast<float>(kMaxCells - 1), std::numeric_limits<float>::min()});
    if (!std::isfinite(cellSize_)) cellSize_ = std::numeric_limits<float>::max();
    for (int a = 0; a < 3; ++a) cells_[a] = std::min(kMaxCells, static_cast<int>((hi[a] - lo[a]) / cellSize_) + 1);

    std::vector<std::pair<std::int64_t, int>> keyed;
    keyed.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Eigen::Vector3i c = cellOf(points[i]);
        keyed.emplace_back(key(c.x(), c.y(), c.z()), static_cast<int>(i));
    }
    std::sort(keyed.begin(), keyed.end());
    order_.reserve(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        order_.push_back(keyed[i].second);
        auto& range = ranges_.try_emplace(keyed[i].first, static_cast<int>(i), static_cast<int>(i)).first->second;
        range.second = static_cast<int>(i) + 1;
    }
}

Eigen::Vector3i PointGrid::cellOf(const Eigen::Vector3f& p) const {
    Eigen::Vector3i c;
    for (int a = 0; a < 3; ++a) {
        const float f = std::floor((p[a] - origin_[a]) / cellSize_);
        // NaN and anything outside the grid land on its border cells.
        c[a] = f >= 0.0f ? (f < static_cast<float>(cells_[a]) ? static_cast<int>(f) : cells_[a] - 1) : 0;
    }
    return c;
}

void PointGrid::nearest(int i, int k, int maxRings, std::vector<std::pair<float, int>>& out) const {
    out.clear();
    if (k <= 0 || i < 0 || static_cast<std::size_t>(i) >= points_.size()) return;
    const Eigen::Vector3f& p = points_[static_cast<std::size_t>(i)];
    const Eigen::Vector3i c = cellOf(p);
    const auto consider = [&](int j) {
        if (j == i) return;
        const float d = (points_[static_cast<std::size_t>(j)] - p).norm();
        if (static_cast<int>(out.size()) == k && d >= out.back().first) return;
        const auto at = std::upper_bound(out.begin(), out.end(), std::make_pair(d, j));
        out.insert(at, {d, j});
        if (static_cast<int>(out.size()) > k) out.pop_back();
    };
    for (int r = 0; r <= maxRings; ++r) {
        // The shell of cells at Chebyshev distance r.
        for (int x = c.x() - r; x <= c.x() + r; ++x) {
            if (x < 0 || x >= cells_.x()) continue;
            for (int y = c.y() - r; y <= c.y() + r; ++y) {
                if (y < 0 || y >= cells_.y()) continue;
                const bool onShell = std::abs(x - c.x()) == r || std::abs(y - c.y()) == r;
                for (int z = c.z() - r; z <= c.z() + r; z += (onShell || r == 0) ? 1 : 2 * r) {
                    if (z < 0 || z >= cells_.z()) continue;
                    visitCell(x, y, z, consider);
                }
            }
        }
        // Points of the next shell lie at least r cells away.
        if (static_cast<int>(out.size()) == k && out.back().first <= static_cast<float>(r) * cellSize_) return;
    }
}

}  // namespace recon
