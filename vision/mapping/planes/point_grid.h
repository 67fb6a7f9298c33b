#pragma once

// A uniform grid over a fixed set of 3-D points, for the neighbourhood queries of plane
// detection: the points within a radius of a position, and the nearest points of a point.
//
// The grid refers to the points it was built over (they must outlive it and stay unchanged).
// Cells are cubes in a dense array (a counting sort of the points); the cell size is raised where
// needed so that the grid has at most max(kMinCellBudget, 2 n) cells, however far apart the points
// lie. Points must be finite.
// Const operations may run on several threads at once.

#include <Eigen/Core>

#include <cstdint>
#include <utility>
#include <vector>

namespace recon {

class PointGrid {
public:
    static constexpr std::int64_t kMinCellBudget = 1 << 20;

    PointGrid(const std::vector<Eigen::Vector3f>& points, float cellSize);

    float cellSize() const { return cellSize_; }

    // Calls f(index, squaredDistance) for every point within `radius` of `centre` (in no
    // particular order).
    template <class F>
    void forEachWithin(const Eigen::Vector3f& centre, float radius, F&& f) const;

    // Up to `k` nearest other points of point `i` as (distance, index), nearest first, found
    // within `maxRings` rings of cells around its own: a point whose neighbours lie farther gets
    // fewer.
    void nearest(int i, int k, int maxRings, std::vector<std::pair<float, int>>& out) const;

    // The cell coordinates of a position, clamped to the grid.
    Eigen::Vector3i cellOf(const Eigen::Vector3f& p) const;

private:
    // Visits the points of one cell.
    template <class F>
    void visitCell(int x, int y, int z, F&& f) const;

    const std::vector<Eigen::Vector3f>& points_;
    Eigen::Vector3f origin_ = Eigen::Vector3f::Zero();
    float cellSize_ = 1.0f;
    Eigen::Vector3i cells_ = Eigen::Vector3i::Ones();  // cells per axis
    std::vector<int> order_;                         // point indices sorted by cell
    std::vector<int> start_;                         // per cell, where its points begin in order_
    std::size_t occupied_ = 0;                       // cells holding a point
};

template <class F>
void PointGrid::visitCell(int x, int y, int z, F&& f) const {
    const std::size_t cell = (static_cast<std::size_t>(x) * static_cast<std::size_t>(cells_.y()) +
                              static_cast<std::size_t>(y)) * static_cast<std::size_t>(cells_.z()) + static_cast<std::size_t>(z);
    for (int j = start_[cell]; j < start_[cell + 1]; ++j) f(order_[static_cast<std::size_t>(j)]);
}

template <class F>
void PointGrid::forEachWithin(const Eigen::Vector3f& centre, float radius, F&& f) const {
    if (points_.empty() || !(radius >= 0.0f) || !centre.allFinite()) return;
    const float squaredRadius = radius * radius;
    const auto test = [&](int index) {
        const float d = (points_[static_cast<std::size_t>(index)] - centre).squaredNorm();
        if (d <= squaredRadius) f(index, d);
    };
    const Eigen::Vector3i lo = cellOf(centre - Eigen::Vector3f::Constant(radius));
    const Eigen::Vector3i hi = cellOf(centre + Eigen::Vector3f::Constant(radius));
    const double span = double(hi.x() - lo.x() + 1) * double(hi.y() - lo.y() + 1) * double(hi.z() - lo.z() + 1);
    if (span > static_cast<double>(occupied_)) {
        // A radius of many cells: walking the occupied cells is cheaper than the box.
        for (int index : order_) test(index);
        return;
    }
    for (int x = lo.x(); x <= hi.x(); ++x)
        for (int y = lo.y(); y <= hi.y(); ++y)
            for (int z = lo.z(); z <= hi.z(); ++z) visitCell(x, y, z, test);
}

}  // namespace recon
