#include "vision/recognition/point_clusters.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <map>
#include <utility>

#include "vision/base/geometry_casts.h"

namespace ostrel {

namespace {

constexpr int kDisabled = INT_MAX;
constexpr std::size_t kScaleTestSize = 5;   // groups below this size merge without a scale test
constexpr std::size_t kSampledMembers = 20;  // members per group in the cross test
constexpr float kLow = 0.85f, kHigh = 1.15f;

struct Group {
    std::vector<std::int32_t> members;
    std::vector<int> ratios;  // partially sorted: the median sits at index size / 2
};

struct Edge {
    int distance, r, c;
};

// Median of a non-empty list, leaving it partially sorted around the middle.
int median(std::vector<int>& values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

bool inBand(float value, float reference) { return kLow * reference < value && value < kHigh * reference; }

// The triangular table of pairwise distances, row r holding columns 0 .. r - 1.
class DistanceTable {
public:
    explicit DistanceTable(int n) : cells_(static_cast<std::size_t>(n) * static_cast<std::size_t>(n > 0 ? n - 1 : 0) / 2) {}
    int& at(int r, int c) { return cells_[static_cast<std::size_t>(r) * static_cast<std::size_t>(r - 1) / 2 + static_cast<std::size_t>(c)]; }

private:
    std::vector<int> cells_;
};

class Clustering {
public:
    Clustering(int n, bool hasSecondary, const std::function<int(int, int)>& primary,
               const std::function<int(int, int)>& secondary)
        : n_(n), hasSecondary_(hasSecondary), primary_(primary), secondary_(secondary), table_(n) {}

    std::vector<std::vector<std::int32_t>> run() {
        std::vector<Edge> edges = buildTable();
        for (int i = 0; i < n_; ++i) groups_.emplace(i, Group{{i}, {}});
        std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.distance < b.distance; });
        for (const Edge& edge : edges)
            if (table_.at(edge.r, edge.c) != kDisabled) consider(edge.r, edge.c);
        std::vector<std::vector<std::int32_t>> result;
        result.reserve(groups_.size());
        for (auto& [key, group] : groups_) result.push_back(std::move(group.members));
        return result;
    }

private:
    // Distances saturate below the disabled marker, so every live pair stays enabled.
    int distanceOf(int a, int b) const { return std::min(primary_(a, b), kDisabled - 1); }

    static int length(int squared) { return saturatingTrunc(std::sqrt(static_cast<double>(std::max(squared, 0)))); }

    int ratio(int a, int b) const {
        const int frame = length(primary_(a, b));
        if (!hasSecondary_) return frame;
        const int reference = length(secondary_(a, b));
        if (frame == 0 || reference == 0) return 0;
        return saturatingTrunc(static_cast<double>(std::int64_t{reference} * 100 / frame));
    }

    std::vector<Edge> buildTable() {
        std::vector<Edge> edges;
        edges.reserve(static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_ > 0 ? n_ - 1 : 0) / 2);
        for (int r = 1; r < n_; ++r) {
            for (int c = 0; c < r; ++c) {
                const int d = distanceOf(r, c);
                table_.at(r, c) = d;
                edges.push_back({d, r, c});
            }
        }
        return edges;
    }

    // Edge (r, c) between live groups R (key r) and C (key c): merge C into R unless both are
    // large enough to be tested and their scales disagree.
    void consider(int r, int c) {
        Group& R = groups_.at(r);
        Group& C = groups_.at(c);
        std::vector<int> cross;
        if (R.members.size() >= kScaleTestSize && C.members.size() >= kScaleTestSize) {
            const float medianR = static_cast<float>(R.ratios[R.ratios.size() / 2]);
            const float medianC = static_cast<float>(C.ratios[C.ratios.size() / 2]);
            if (medianC > kHigh * medianR || medianC < kLow * medianR) return;
            const std::size_t fromC = std::min(C.members.size(), kSampledMembers);
            const std::size_t fromR = std::min(R.members.size(), kSampledMembers);
            cross.reserve(fromC * fromR);
            for (std::size_t a = 0; a < fromC; ++a)
                for (std::size_t b = 0; b < fromR; ++b) cross.push_back(ratio(C.members[a], R.members[b]));
            std::vector<int> sorted = cross;
            const float medianX = static_cast<float>(median(sorted));
            if (!inBand(medianX, medianR) || !inBand(medianX, medianC)) return;
        }
        merge(R, C, cross);
        groups_.erase(c);
        for (int x = 0; x < c; ++x) table_.at(c, x) = kDisabled;
        for (int y = c + 1; y < n_; ++y) table_.at(y, c) = kDisabled;
    }

    void merge(Group& R, Group& C, const std::vector<int>& cross) {
        R.members.insert(R.members.end(), C.members.begin(), C.members.end());
        R.ratios.insert(R.ratios.end(), C.ratios.begin(), C.ratios.end());
        if (R.members.size() < kScaleTestSize || !R.ratios.empty()) {
            R.ratios.insert(R.ratios.end(), cross.begin(), cross.end());
        } else {
            for (std::size_t k = 1; k < R.members.size(); ++k)
                for (std::size_t l = 0; l < k; ++l) R.ratios.push_back(ratio(R.members[k], R.members[l]));
        }
        if (!R.ratios.empty()) median(R.ratios);
    }

    int n_;
    bool hasSecondary_;
    const std::function<int(int, int)>& primary_;
    const std::function<int(int, int)>& secondary_;
    DistanceTable table_;
    std::map<int, Group> groups_;
};

int squared(double dx, double dy) { return saturatingTrunc(dx * dx + dy * dy, kDisabled - 1); }

}  // namespace

namespace detail {

std::vector<std::vector<std::int32_t>> clusterPoints(int n, bool hasSecondary, const std::function<int(int, int)>& primary,
                                                     const std::function<int(int, int)>& secondary) {
    if (n <= 0) return {};
    return Clustering(n, hasSecondary, primary, secondary).run();
}

}  // namespace detail

int squaredPixelDistance(const TooN::Vector<2, float>& a, const TooN::Vector<2, float>& b) {
    return std::min(squared(static_cast<double>(a[0]) - b[0], static_cast<double>(a[1]) - b[1]), kDisabled - 1);
}

int squaredPixelDistance(const InterestPoint& a, const InterestPoint& b) {
    return squaredPixelDistance(a.coordsPixel, b.coordsPixel);
}

}  // namespace ostrel
