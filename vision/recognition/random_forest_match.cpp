#include "vision/recognition/random_forest_match.h"

#include <algorithm>
#include <cfloat>
#include <utility>

#include "vision/recognition/random_forest_descend.h"

namespace ostrel {

void RandomForestMatch::random_tree_search(unsigned tree, const std::vector<unsigned>& query, unsigned queryIndex,
                                           unsigned& best, unsigned& bestDistance, unsigned& second,
                                           unsigned& secondDistance) const {
    best = second = nullIndex;
    bestDistance = secondDistance = startDistance;
    if (tree >= treeCount() || queryIndex >= query.size() / descriptorType || !searchable()) return;
    const auto* descriptor = reinterpret_cast<const unsigned char*>(query.data() + std::size_t{queryIndex} * descriptorType);
    descend(tree, descriptor, [&](std::uint32_t d, std::uint32_t at) {
        if (d < bestDistance) {
            second = best;
            secondDistance = bestDistance;
            best = at;
            bestDistance = d;
        } else if (d < secondDistance) {
            second = at;
            secondDistance = d;
        }
    });
}

void RandomForestMatch::match(const std::vector<unsigned>& query, std::vector<std::vector<Match>>& out,
                              unsigned nQueries) const {
    const auto queries = static_cast<unsigned>(std::min<std::size_t>(nQueries, query.size() / descriptorType));
    out.resize(queries);
    const unsigned trees = treeCount();
    std::vector<std::vector<Match>> found(queries);
    for (unsigned t = 0; t < trees; ++t) {
        for (unsigned q = 0; q < queries; ++q) {
            unsigned best, bestDistance, second, secondDistance;
            random_tree_search(t, query, q, best, bestDistance, second, secondDistance);
            const auto record = [&](unsigned index, unsigned distance) {
                if (index == nullIndex) return;
                found[q].push_back({static_cast<std::int32_t>(q), static_cast<std::int32_t>(index),
                                    static_cast<float>(distance), FLT_MAX});
            };
            record(best, bestDistance);
            record(second, secondDistance);
        }
    }
    for (unsigned q = 0; q < queries; ++q) {
        auto& records = found[q];
        std::stable_sort(records.begin(), records.end(),
                         [](const Match& a, const Match& b) { return a.distance < b.distance; });
        records.erase(std::unique(records.begin(), records.end(),
                                  [](const Match& a, const Match& b) {
                                      return a.queryIdx == b.queryIdx && a.trainIdx == b.trainIdx;
                                  }),
                      records.end());
        const std::size_t kept = std::min<std::size_t>(2, records.size());
        out[q].insert(out[q].end(), records.begin(), records.begin() + static_cast<std::ptrdiff_t>(kept));
    }
}

std::vector<std::vector<Match>> RandomForestMatch::matchAgainstTree(const std::vector<unsigned>& query) const {
    std::vector<std::vector<Match>> out;
    if (descriptors.empty()) return out;
    match(query, out, static_cast<unsigned>(query.size() / descriptorType));
    for (auto& records : out) {
        for (Match& record : records) std::swap(record.queryIdx, record.trainIdx);
    }
    return out;
}

}  // namespace ostrel
