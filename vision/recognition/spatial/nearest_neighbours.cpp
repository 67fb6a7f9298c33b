// The k nearest 2-D targets of each query point.
#include <algorithm>
#include <cstddef>

#include "vision/recognition/spatial/spatial_knn_matcher.h"

namespace ostrel {

std::vector<std::vector<int>> SpatialKNNMatcher::calcKNearestNeighbours(
    const std::vector<TooN::Vector<2, float>>& queries, const std::vector<TooN::Vector<2, float>>& targets, int k,
    float radius, const TooN::Vector<2, float>& offset) const {
    std::vector<std::vector<int>> out;
    calcKNearestNeighbours(queries, targets, k, radius, offset, out);
    return out;
}

void SpatialKNNMatcher::calcKNearestNeighbours(const std::vector<TooN::Vector<2, float>>& queries,
                                               const std::vector<TooN::Vector<2, float>>& targets, int k, float radius,
                                               const TooN::Vector<2, float>& offset,
                                               std::vector<std::vector<int>>& out) const {
    out.resize(queries.size());
    const std::size_t limit = k > 0 ? std::min(static_cast<std::size_t>(k), targets.size()) : 0;
    const bool bounded = radius > 0.0f;
    const float radiusSquared = radius * radius;
    // The kept squared distances of the current query, in the order of its list.
    thread_local std::vector<float> kept;
    for (std::size_t q = 0; q < queries.size(); ++q) {
        std::vector<int>& list = out[q];
        list.clear();
        if (limit == 0) continue;
        kept.clear();
        const float px = queries[q][0] + offset[0];
        const float py = queries[q][1] + offset[1];
        for (std::size_t t = 0; t < targets.size(); ++t) {
            const float dx = targets[t][0] - px, dy = targets[t][1] - py;
            const float d = dx * dx + dy * dy;
            if (d != d) continue;  // NaN positions are nobody's neighbours
            if (bounded && !(d <= radiusSquared)) continue;
            if (kept.size() == limit && !(d < kept.back())) continue;
            // Insert after every kept distance not above d: equal distances stay in index order.
            const std::size_t at =
                static_cast<std::size_t>(std::upper_bound(kept.begin(), kept.end(), d) - kept.begin());
            if (kept.size() == limit) {
                kept.pop_back();
                list.pop_back();
            }
            kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), d);
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), static_cast<int>(t));
        }
    }
}

}  // namespace ostrel
