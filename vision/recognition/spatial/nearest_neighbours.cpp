// The k nearest 2-D targets of each query point.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vision/recognition/spatial/spatial_knn_matcher.h"

namespace ostrel {

std::vector<std::vector<int>> SpatialKNNMatcher::calcKNearestNeighbours(
    const std::vector<TooN::Vector<2, float>>& queries, const std::vector<TooN::Vector<2, float>>& targets, int k,
    float radius, const TooN::Vector<2, float>& offset) const {
    std::vector<std::vector<int>> out;
    calcKNearestNeighbours(queries, targets, k, radius, offset, out);
    return out;
}

namespace {

// Keeps the k nearest of the targets offered in ascending index order: `kept` holds their
// squared distances in the order of `list`, nearest first, equal distances in index order.
struct NearestList {
    std::vector<int>& list;
    std::vector<float>& kept;
    std::size_t limit;
    bool bounded;
    float radiusSquared;

    void offer(int t, float dx, float dy) {
        const float d = dx * dx + dy * dy;
        if (d != d) return;  // NaN positions are nobody's neighbours
        if (bounded && !(d <= radiusSquared)) return;
        if (kept.size() == limit && !(d < kept.back())) return;
        // Insert after every kept distance not above d: equal distances stay in index order.
        const std::size_t at = static_cast<std::size_t>(std::upper_bound(kept.begin(), kept.end(), d) - kept.begin());
        if (kept.size() == limit) {
            kept.pop_back();
            list.pop_back();
        }
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), d);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), t);
    }
};

// Below this many query-target pairs the plain scan is cheaper than sorting targets into cells.
constexpr std::size_t kGridWorthIt = 4096;
// At most this many cells: a spread-out target set scans plainly rather than allocating more.
constexpr std::int64_t kMaxCells = 1 << 20;

// The targets in square cells twice the radius wide, each cell's indices ascending: a query's
// neighbours within the radius lie in its own cell and the eight around it (with room for the
// rounding of the cell arithmetic).
class TargetGrid {
public:
    bool build(const std::vector<TooN::Vector<2, float>>& targets, float radius) {
        cell_ = 2.0f * radius;
        float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
        bool any = false;
        for (const TooN::Vector<2, float>& t : targets) {
            if (!std::isfinite(t[0]) || !std::isfinite(t[1])) continue;
            if (!any) {
                x0 = x1 = t[0];
                y0 = y1 = t[1];
                any = true;
            }
            x0 = std::min(x0, t[0]);
            x1 = std::max(x1, t[0]);
            y0 = std::min(y0, t[1]);
            y1 = std::max(y1, t[1]);
        }
        if (!any || !std::isfinite(cell_) || !(cell_ > 0.0f)) return false;
        const double columns = std::floor((static_cast<double>(x1) - x0) / cell_) + 1.0;
        const double rows = std::floor((static_cast<double>(y1) - y0) / cell_) + 1.0;
        if (!(columns * rows <= static_cast<double>(kMaxCells))) return false;
        x0_ = x0;
        y0_ = y0;
        columns_ = static_cast<std::int64_t>(columns);
        rows_ = static_cast<std::int64_t>(rows);
        start_.assign(static_cast<std::size_t>(columns_ * rows_) + 1, 0);
        for (const TooN::Vector<2, float>& t : targets)
            if (const std::int64_t c = cellOf(t); c >= 0) ++start_[static_cast<std::size_t>(c) + 1];
        for (std::size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
        indices_.resize(start_.back());
        next_.assign(start_.begin(), start_.end() - 1);
        std::vector<std::size_t>& next = next_;
        for (std::size_t t = 0; t < targets.size(); ++t)
            if (const std::int64_t c = cellOf(targets[t]); c >= 0) indices_[next[static_cast<std::size_t>(c)]++] = static_cast<int>(t);
        return true;
    }

    // The indices of the targets in the 3 x 3 cells around (x, y), ascending.
    void around(float x, float y, std::vector<int>& out) const {
        out.clear();
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        const double cx = std::floor((static_cast<double>(x) - x0_) / cell_);
        const double cy = std::floor((static_cast<double>(y) - y0_) / cell_);
        if (cx < -1.0 || cy < -1.0 || cx > static_cast<double>(columns_) || cy > static_cast<double>(rows_)) return;
        for (std::int64_t row = static_cast<std::int64_t>(cy) - 1; row <= static_cast<std::int64_t>(cy) + 1; ++row) {
            if (row < 0 || row >= rows_) continue;
            for (std::int64_t column = static_cast<std::int64_t>(cx) - 1; column <= static_cast<std::int64_t>(cx) + 1;
                 ++column) {
                if (column < 0 || column >= columns_) continue;
                const std::size_t c = static_cast<std::size_t>(row * columns_ + column);
                out.insert(out.end(), indices_.begin() + static_cast<std::ptrdiff_t>(start_[c]),
                           indices_.begin() + static_cast<std::ptrdiff_t>(start_[c + 1]));
            }
        }
        std::sort(out.begin(), out.end());
    }

private:
    std::int64_t cellOf(const TooN::Vector<2, float>& t) const {
        if (!std::isfinite(t[0]) || !std::isfinite(t[1])) return -1;
        const auto column = static_cast<std::int64_t>(std::floor((static_cast<double>(t[0]) - x0_) / cell_));
        const auto row = static_cast<std::int64_t>(std::floor((static_cast<double>(t[1]) - y0_) / cell_));
        return std::clamp<std::int64_t>(row, 0, rows_ - 1) * columns_ + std::clamp<std::int64_t>(column, 0, columns_ - 1);
    }

    float cell_ = 0.0f;
    double x0_ = 0.0, y0_ = 0.0;
    std::int64_t columns_ = 0, rows_ = 0;
    std::vector<std::size_t> start_, next_;
    std::vector<int> indices_;
};

}  // namespace

void SpatialKNNMatcher::calcKNearestNeighbours(const std::vector<TooN::Vector<2, float>>& queries,
                                               const std::vector<TooN::Vector<2, float>>& targets, int k, float radius,
                                               const TooN::Vector<2, float>& offset,
                                               std::vector<std::vector<int>>& out) const {
    out.resize(queries.size());
    const std::size_t limit = k > 0 ? std::min(static_cast<std::size_t>(k), targets.size()) : 0;
    const bool bounded = radius > 0.0f;
    // The kept squared distances of the current query, in the order of its list.
    thread_local std::vector<float> kept;
    thread_local std::vector<int> nearby;
    // With a radius, only the targets in the cells around a query can be its neighbours; they
    // are offered in index order as the plain scan offers them, so both give the same lists.
    // The grid is the thread's own and keeps its storage: the second frame allocates nothing.
    thread_local TargetGrid grid;
    const bool useGrid = bounded && limit > 0 && queries.size() * targets.size() >= kGridWorthIt &&
                         grid.build(targets, radius);
    for (std::size_t q = 0; q < queries.size(); ++q) {
        std::vector<int>& list = out[q];
        list.clear();
        if (limit == 0) continue;
        kept.clear();
        NearestList nearest{list, kept, limit, bounded, radius * radius};
        const float px = queries[q][0] + offset[0];
        const float py = queries[q][1] + offset[1];
        if (useGrid) {
            grid.around(px, py, nearby);
            for (const int t : nearby)
                nearest.offer(t, targets[static_cast<std::size_t>(t)][0] - px, targets[static_cast<std::size_t>(t)][1] - py);
        } else {
            for (std::size_t t = 0; t < targets.size(); ++t)
                nearest.offer(static_cast<int>(t), targets[t][0] - px, targets[t][1] - py);
        }
    }
}

}  // namespace ostrel
