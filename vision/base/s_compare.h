#pragma once

#include <set>
#include <utility>

namespace ostrel {

// Strict orderings of stored records by their index. Each record type that is ordered this way
// specialises s_compare next to its own definition (key frames by frame index, map points by
// point index); a pair is ordered by its first element alone.
template <typename T>
struct s_compare;

template <typename A, typename B>
struct s_compare<std::pair<A, B>> {
    bool operator()(const std::pair<A, B>& a, const std::pair<A, B>& b) const {
        return s_compare<A>()(a.first, b.first);
    }
};

// A set sorted by s_compare.
template <typename T>
using s_set = std::set<T, s_compare<T>>;

}  // namespace ostrel
