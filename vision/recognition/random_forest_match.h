#pragma once

#include <vector>

#include "vision/base/match.h"
#include "vision/recognition/random_forest.h"

namespace ostrel {

// A random forest for two-nearest-neighbour matching: each tree's descent reports its two
// nearest descriptors without a ratio test, and matching keeps the two nearest per query.
class RandomForestMatch : public RandomForest {
public:
    RandomForestMatch() : RandomForest(DescriptorWords256, 24, 1000) {}
    RandomForestMatch(dType type, unsigned numTrees, unsigned imageLimit) : RandomForest(type, numTrees, imageLimit) {}
    ~RandomForestMatch() override = default;
    RandomForestMatch(const RandomForestMatch&) = default;
    RandomForestMatch& operator=(const RandomForestMatch&) = default;

    // The descent of RandomForest::random_tree_search keeping the two nearest candidates met (a
    // distance below the best demotes the best to second, one below only the second replaces
    // it). Candidates not found are nullIndex with distance 0xFFFFFFFF.
    void random_tree_search(unsigned tree, const std::vector<unsigned>& query, unsigned queryIndex, unsigned& best,
                            unsigned& bestDistance, unsigned& second, unsigned& secondDistance) const;

    // Resizes `out` to nQueries (clamped to the whole descriptors of `query`) and appends to
    // out[j] the two nearest of all trees' candidates for query j (fewer when fewer were
    // found), nearest first, as Match{j, descriptor index, distance, FLT_MAX}; the same
    // descriptor found by several trees counts once when its records sort next to each other.
    void match(const std::vector<unsigned>& query, std::vector<std::vector<Match>>& out, unsigned nQueries) const;
    // match() over every whole query descriptor, then each record's first two fields swapped
    // into the forest order (descriptor index, query index). Empty on an empty store.
    std::vector<std::vector<Match>> matchAgainstTree(const std::vector<unsigned>& query) const;
};

}  // namespace ostrel
