#pragma once

// The orders in which a selection pass offers its candidates, as single numbers, and a list of
// them sorted only as far as a pass reads it. Internal to the selector.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "vision/map/sd_tracking_point.h"
#include "vision/slam/points/selection_rules.h"

namespace ostrel::selection {

// A float (a double) as an unsigned number of the same order, both zeros alike; every value that
// is not a number gives 0, below every number.
inline std::uint32_t orderedBits(float v) {
    if (std::isnan(v)) return 0;
    if (v == 0.0f) v = 0.0f;
    const auto bits = std::bit_cast<std::uint32_t>(v);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

inline std::uint64_t orderedBits(double v) {
    if (std::isnan(v)) return 0;
    if (v == 0.0) v = 0.0;
    const auto bits = std::bit_cast<std::uint64_t>(v);
    return (bits & 0x8000000000000000ull) != 0 ? ~bits : bits | 0x8000000000000000ull;
}

// A point's place in an order of the selection as one number, larger first: a first score, then a
// second one, each with values that are not numbers last. One comparison decides the order.
using Rank = unsigned __int128;

// The grid selection's order: the key in single precision, then the strength. The key takes 32
// bits, which leaves the rank's lowest 32 bits to tell equal ranks apart by position (lower
// first): a grid rank is whole in one number, which moves and compares as one.
inline Rank gridRank(const SDTrackingPoint& p, std::uint32_t position) {
    return (Rank{orderedBits(selectionKey(p))} << 96) | (Rank{orderedBits(p.scoreStrength)} << 32) | Rank{~position};
}
inline std::uint32_t positionOf(Rank gridRank) { return ~static_cast<std::uint32_t>(gridRank); }
// The tracking-score order: scoreTrackingCount, then the strength.
inline Rank trackingScoreRank(const SDTrackingPoint& p) {
    return (Rank{orderedBits(p.scoreTrackingCount)} << 64) | Rank{orderedBits(p.scoreStrength)};
}

// A rank with its candidate's position beside it, equal ranks by position.
struct RankAndPosition {
    Rank rank;
    std::uint32_t position;

    friend bool operator>(const RankAndPosition& a, const RankAndPosition& b) {
        return a.rank != b.rank ? a.rank > b.rank : a.position < b.position;
    }
    std::uint32_t at() const { return position; }
};
// A grid rank, which holds its position.
struct GridRank {
    Rank rank;

    friend bool operator>(const GridRank& a, const GridRank& b) { return a.rank > b.rank; }
    std::uint32_t at() const { return positionOf(rank); }
};

// Moves the k largest of `ranked` from `from` on (k below their number) to the front of that
// range in any order. A pivot from a sample of the range is chosen so that a little more than k
// exceed it, a pass without branches splits the range around it through `scratch`, and
// nth_element finishes among those that exceed it; when fewer than k do, they are the largest
// of all and nth_element finishes among the others. Most of the range is thus compared once
// with one value, where nth_element alone compares it several times with branches that go
// either way.
template <typename Ranked>
void moveLargestToFront(std::vector<Ranked>& ranked, std::size_t from, std::size_t k, std::vector<Ranked>& scratch) {
    const auto first = ranked.begin() + static_cast<std::ptrdiff_t>(from);
    const auto nth = first + static_cast<std::ptrdiff_t>(k);
    const std::size_t n = ranked.size() - from;
    constexpr std::size_t kSample = 64;
    if (n < 4 * kSample || 4 * k > n) {
        std::nth_element(first, nth, ranked.end(), std::greater<>());
        return;
    }
    Ranked sample[kSample];
    for (std::size_t i = 0; i < kSample; ++i) sample[i] = first[static_cast<std::ptrdiff_t>(i * n / kSample)];
    // About k kSample / n of the sample exceed the k-th largest; a quarter more and a few spare.
    const std::size_t s = std::min(kSample - 1, k * kSample * 5 / 4 / n + 3);
    std::nth_element(sample, sample + s, sample + kSample, std::greater<>());
    const Ranked pivot = sample[s];
    // Those that exceed the pivot fill the scratch from the front, the others from the back.
    // Each element is written to both ends and only one end moves on: the other write lands
    // where a later element (or this one) goes.
    scratch.resize(n);
    Ranked* const out = scratch.data();
    std::size_t above = 0, below = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Ranked x = first[static_cast<std::ptrdiff_t>(i)];
        const bool exceeds = x > pivot;
        out[above] = x;
        out[n - 1 - below] = x;
        above += exceeds ? 1 : 0;
        below += exceeds ? 0 : 1;
    }
    std::copy(out, out + n, first);
    if (above > k)
        std::nth_element(first, nth, first + static_cast<std::ptrdiff_t>(above), std::greater<>());
    else if (above < k)
        std::nth_element(first + static_cast<std::ptrdiff_t>(above), nth, ranked.end(), std::greater<>());
}

// Positions of candidates in the order of their ranks, larger first, sorted only as far as a
// pass gets: a pass stops, or refuses the rest whatever their order, once its budget is spent,
// so most candidates never need a place. Kept between passes: clear() keeps the storage.
template <typename Ranked>
class LazyOrder {
public:
    void clear() {
        ranked_.clear();
        sorted_ = 0;
    }
    void add(const Ranked& ranked) { ranked_.push_back(ranked); }
    std::size_t size() const { return ranked_.size(); }
    // The position of the i-th in order, i counted from 0 up; the first chunk sorted holds
    // `firstChunk`, each further one as many as all before it.
    std::uint32_t inOrder(std::size_t i, std::size_t firstChunk) {
        if (i >= sorted_) {
            const std::size_t chunk = sorted_ == 0 ? std::max<std::size_t>(firstChunk, 1) : sorted_;
            const std::size_t end = std::min(ranked_.size(), std::max(i + 1, sorted_ + chunk));
            const auto first = ranked_.begin() + static_cast<std::ptrdiff_t>(sorted_);
            const auto last = ranked_.begin() + static_cast<std::ptrdiff_t>(end);
            if (last != ranked_.end()) moveLargestToFront(ranked_, sorted_, end - sorted_, scratch_);
            std::sort(first, last, std::greater<>());
            sorted_ = end;
        }
        return ranked_[i].at();
    }

private:
    std::vector<Ranked> ranked_, scratch_;
    std::size_t sorted_ = 0;
};

// A mark of the selection mask: the pixels [left, right) x [top, bottom).
struct Mark {
    int top, bottom, left, right;
};

}  // namespace ostrel::selection
