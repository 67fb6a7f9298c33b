#include "vision/mapping/planes/point_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace recon {

PointGrid::PointGrid(const std::vector<Eigen::Vector3f>& points, float cellSize) : points_(points) {
    if (points.empty()) {
        start_.assign(2, 0);
        return;
    }
    Eigen::Vector3f lo = points.front(), hi = points.front();
    for (const Eigen::Vector3f& p : points) {
        lo = lo.cwiseMin(p);
        hi = hi.cwiseMax(p);
    }
    origin_ = lo;
    const Eigen::Vector3d extent = (hi - lo).cast<double>();
    const double budget = static_cast<double>(std::max<std::int64_t>(kMinCellBudget, 2 * static_cast<std::int64_t>(points.size())));
    double size = std::max({static_cast<double>(cellSize), extent.maxCoeff() / budget, 1e-30});
    if (!std::isfinite(size)) size = std::numeric_limits<double>::max();
    const auto cellsFor = [&](double s) {
        Eigen::Vector3d c;
        for (int a = 0; a < 3; ++a) c[a] = std::floor(extent[a] / s) + 1.0;
        return c;
    };
    // Coarser cells until the grid fits its budget.
    while (cellsFor(size).prod() > budget) size *= std::max(1.01, std::cbrt(cellsFor(size).prod() / budget));
    cellSize_ = static_cast<float>(size);
    if (!(cellSize_ > 0.0f) || !std::isfinite(cellSize_)) cellSize_ = std::numeric_limits<float>::max();
    const Eigen::Vector3d counts = cellsFor(size);
    for (int a = 0; a < 3; ++a) cells_[a] = static_cast<int>(counts[a]);

    // Counting sort of the points by cell.
    const std::size_t total = static_cast<std::size_t>(cells_.x()) * static_cast<std::size_t>(cells_.y()) *
                              static_cast<std::size_t>(cells_.z());
    std::vector<std::size_t> cellOfPoint(points.size());
    start_.assign(total + 1, 0);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Eigen::Vector3i c = cellOf(points[i]);
        cellOfPoint[i] = (static_cast<std::size_t>(c.x()) * static_cast<std::size_t>(cells_.y()) +
                          static_cast<std::size_t>(c.y())) * static_cast<std::size_t>(cells_.z()) + static_cast<std::size_t>(c.z());
        ++start_[cellOfPoint[i] + 1];
    }
    for (std::size_t c = 0; c < total; ++c) {
        occupied_ += start_[c + 1] > 0 ? 1 : 0;
        start_[c + 1] += start_[c];
    }
    order_.assign(points.size(), 0);
    std::vector<int> next(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < points.size(); ++i) order_[static_cast<std::size_t>(next[cellOfPoint[i]]++)] = static_cast<int>(i);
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
