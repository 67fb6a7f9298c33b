// Queries of the random forest: the single-tree search, voting and matching.
#include <algorithm>
#include <cfloat>

#include "vision/recognition/random_forest.h"
#include "vision/recognition/random_forest_descend.h"

namespace ostrel {

namespace {

constexpr float kVotingRatio = 0.7f;

const unsigned char* descriptorAt(const std::vector<unsigned>& words, std::size_t index, dType type) {
    return reinterpret_cast<const unsigned char*>(words.data() + index * type);
}

// The first `requested` trees, or all of them for 0 or too many.
unsigned treesToSearch(unsigned requested, unsigned trees) {
    return requested == 0 || requested > trees ? trees : requested;
}

}  // namespace

void RandomForest::random_tree_search(unsigned tree, const std::vector<unsigned>& query, unsigned queryIndex,
                                      unsigned& index, unsigned& distance, float ratio) const {
    index = nullIndex;
    distance = noMatchDistance;
    if (tree >= treeCount() || queryIndex >= query.size() / descriptorType || !searchable()) return;
    std::uint32_t best = startDistance, second = startDistance, bestIndex = 0;
    bool found = false;
    descend(tree, descriptorAt(query, queryIndex, descriptorType), [&](std::uint32_t d, std::uint32_t at) {
        found = true;
        if (d < best) {
            second = best;
            best = d;
            bestIndex = at;
        } else if (d < second) {
            second = d;
        }
    });
    // 0 / 0 (two exact duplicates) is not a number and passes.
    if (!found || static_cast<float>(best) / static_cast<float>(second) > ratio) return;
    index = bestIndex;
    distance = best;
}

void RandomForest::classify(const std::vector<unsigned>& query, std::vector<unsigned>& votes, unsigned nQueries,
                            unsigned nTrees) const {
    if (!searchable()) return;
    const unsigned trees = treesToSearch(nTrees, treeCount());
    const auto queries = static_cast<unsigned>(std::min<std::size_t>(nQueries, query.size() / descriptorType));
    if (votes.size() < imageCount()) votes.resize(imageCount(), 0);
    for (unsigned t = 0; t < trees; ++t) {
        for (unsigned q = 0; q < queries; ++q) {
            unsigned index, distance;
            random_tree_search(t, query, q, index, distance, kVotingRatio);
            if (index != nullIndex) ++votes[imageOf(index)];
        }
    }
}

void RandomForest::classify(const std::vector<unsigned>& query, std::vector<unsigned>& votes, unsigned nTrees) const {
    if (descriptors.empty()) return;
    votes.resize(imageCount(), 0);
    classify(query, votes, static_cast<unsigned>(query.size() / descriptorType), nTrees);
}

unsigned RandomForest::classify(const std::vector<unsigned>& query, unsigned nTrees) const {
    std::vector<unsigned> votes;
    classify(query, votes, nTrees);
    const auto most = std::max_element(votes.begin(), votes.end());
    if (most == votes.end() || *most == 0) return nullIndex;
    return static_cast<unsigned>(most - votes.begin());
}

void RandomForest::match(const std::vector<unsigned>& query, std::vector<Match>& out, unsigned nQueries,
                         unsigned nTrees, float ratio, int maxDistance) const {
    const unsigned trees = treesToSearch(nTrees, treeCount());
    const auto queries = static_cast<unsigned>(std::min<std::size_t>(nQueries, query.size() / descriptorType));
    if (trees == 0 || queries == 0 || !searchable()) return;
    // Candidates of query j at j * trees ...; count[j] of them.
    std::vector<Match> candidates(std::size_t{queries} * trees);
    std::vector<unsigned> counts(queries, 0);
    for (unsigned t = 0; t < trees; ++t) {
        for (unsigned q = 0; q < queries; ++q) {
            unsigned index, distance;
            random_tree_search(t, query, q, index, distance, ratio);
            if (index == nullIndex) continue;
            Match& candidate = candidates[std::size_t{q} * trees + counts[q]++];
            candidate.queryIdx = static_cast<std::int32_t>(descriptors_split[imageOf(index)] - descriptors_split[0]);
            candidate.trainIdx = static_cast<std::int32_t>(q);
            candidate.distance = static_cast<float>(distance);
            candidate.auxDistance = FLT_MAX;
        }
    }
    for (unsigned q = 0; q < queries; ++q) {
        const auto first = candidates.begin() + static_cast<std::ptrdiff_t>(std::size_t{q} * trees);
        auto last = first + counts[q];
        if (first == last) continue;
        std::sort(first, last, [](const Match& a, const Match& b) {
            return a.queryIdx != b.queryIdx ? a.queryIdx < b.queryIdx : a.distance < b.distance;
        });
        // The nearest candidate of each image stays.
        last = std::unique(first, last, [](const Match& a, const Match& b) { return a.queryIdx == b.queryIdx; });
        // The candidate of the lowest image is the one tested, whatever the others' distances.
        const Match& front = *first;
        if (front.distance > static_cast<float>(maxDistance)) continue;
        if (last - first >= 2 && front.distance / first[1].distance > ratio) continue;
        out.push_back(front);
    }
}

std::vector<Match> RandomForest::matchAgainstTree(const std::vector<unsigned>& query, unsigned nTrees, float ratio,
                                                  int maxDistance) const {
    std::vector<Match> out;
    if (descriptors.empty()) return out;
    match(query, out, static_cast<unsigned>(query.size() / descriptorType), nTrees, ratio, maxDistance);
    return out;
}

}  // namespace ostrel
