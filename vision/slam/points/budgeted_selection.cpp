// The two selections that fill the budget: by score over a grid of cells and pyramid levels, and
// by score split between coarse and fine levels.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "vision/slam/points/sd_tracking_point_selector.h"
#include "vision/slam/points/selection_rules.h"

namespace ostrel {

namespace {

using Points = SDTrackingPointSelector::Points;

// A float (a double) as an unsigned number of the same order, both zeros alike; every value that
// is not a number gives 0, below every number.
std::uint32_t orderedBits(float v) {
    if (std::isnan(v)) return 0;
    if (v == 0.0f) v = 0.0f;
    const auto bits = std::bit_cast<std::uint32_t>(v);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

std::uint64_t orderedBits(double v) {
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
Rank gridRank(const SDTrackingPoint& p, std::uint32_t position) {
    return (Rank{orderedBits(selection::selectionKey(p))} << 96) | (Rank{orderedBits(p.scoreStrength)} << 32) |
           Rank{~position};
}
std::uint32_t positionOf(Rank gridRank) { return ~static_cast<std::uint32_t>(gridRank); }
// The tracking-score order: scoreTrackingCount, then the strength.
Rank trackingScoreRank(const SDTrackingPoint& p) {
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

// Positions of candidates in the order of their ranks, larger first, sorted only as far as a
// pass gets: a pass stops, or refuses the rest whatever their order, once its budget is spent,
// so most candidates never need a place.
template <typename Ranked>
class LazyOrder {
public:
    void reserve(std::size_t n) { ranked_.reserve(n); }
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
            if (last != ranked_.end()) std::nth_element(first, last, ranked_.end(), std::greater<>());
            std::sort(first, last, std::greater<>());
            sorted_ = end;
        }
        return ranked_[i].at();
    }
    // The position of the i-th in any order, for candidates that no longer need one.
    std::uint32_t inAnyOrder(std::size_t i) const { return ranked_[i].at(); }

private:
    std::vector<Ranked> ranked_;
    std::size_t sorted_ = 0;
};

// How far ahead of the point in hand the next points' fields are asked for.
constexpr std::size_t kAhead = 8;

}  // namespace

void SDTrackingPointSelector::selectByScoreAndDistribution(Points& out, Points& candidates, int flags,
                                                           const TooN::SE3<float>& pose) {
    scoreAndDistribute(out, CandidateView{&candidates, nullptr, nullptr}, flags, pose);
}

void SDTrackingPointSelector::selectByCoarseFineAndScore(Points& out, Points& candidates, const TooN::SE3<float>& pose,
                                                         int flags, int numPrevInliers, int numPrevCoarseInliers) {
    coarseAndFine(out, CandidateView{&candidates, nullptr, nullptr}, pose, flags, numPrevInliers, numPrevCoarseInliers);
}

void SDTrackingPointSelector::scoreAndDistribute(Points& out, const CandidateView& candidates, int flags,
                                                 const TooN::SE3<float>& pose) {
    const TooN::Vector<3, float> centre = selection::cameraCentre(pose);
    const int columns = gridColumns(), rows = gridRows();
    const int width = overlapMap.width, height = overlapMap.height;
    for (int level = 0; level < 4; ++level) {
        if (columns > 0) std::fill_n(distributionGrids[level].data, columns * rows, 0);
        if (useSuppressionMaps && width > 0)
            std::memset(suppressionMaps[level].data, kFreePixel, static_cast<std::size_t>(width) * height);
    }
    const int cellCap = columns > 0 ? (MAX_NUM_SELECTED_POINTS + columns * rows - 1) / (columns * rows) : 0;
    const int radius = std::max(width, height) / 40;

    // Whether a candidate is taken depends only on the candidates of its own level before it (the
    // quotas, the grids and the suppression maps are per level): each level is ranked and filled
    // on its own, and the points taken are put back into the one order at the end. Once a
    // level's quota is full its remaining candidates are rejected untested: the projection and
    // visibility of points that are not selected stay as they were (and trackedByKLT is cleared
    // where a failing view-angle test would have kept it); nothing reads those of an unselected
    // point before a later pass tests it again.
    std::array<LazyOrder<GridRank>, 4> levels;
    std::vector<std::uint32_t> outsideThePyramid;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i + kAhead < candidates.size()) selection::prefetchForRanking(*candidates[i + kAhead]);
        const SDTrackingPoint& p = *candidates[i];
        const auto position = static_cast<std::uint32_t>(i);
        if (p.sceneLevel >= 0 && p.sceneLevel <= 3)
            levels[p.sceneLevel].add(GridRank{gridRank(p, position)});
        else
            outsideThePyramid.push_back(position);
    }
    // Such a level fails the visibility test, after the view-angle test as any other candidate.
    for (const std::uint32_t position : outsideThePyramid) {
        SDTrackingPoint& p = *candidates[position];
        if (p.isInlier)
            reject(p);
        else if ((flags & kNoViewAngle) || checkMeasViewAngle(p, centre))
            checkVisibilityAndGoodness(p, pose);
    }

    std::vector<Rank> taken;  // the grid rank of each point taken
    taken.reserve(MAX_NUM_SELECTED_POINTS);
    for (int level = 0; level < 4; ++level) {
        LazyOrder<GridRank>& ranked = levels[level];
        const int quota = selection::levelQuota(level, MAX_NUM_SELECTED_POINTS);
        // A little more than the quota usually fills it: full cells turn some candidates away.
        const std::size_t firstChunk = static_cast<std::size_t>(quota) + static_cast<std::size_t>(quota) / 4 + 16;
        int count = 0;
        std::size_t next = 0;
        for (; next < ranked.size() && count < quota; ++next) {
            const std::uint32_t position = ranked.inOrder(next, firstChunk);
            if (next + kAhead < ranked.size())
                selection::prefetchForSelection(*candidates[ranked.inOrder(next + kAhead, firstChunk)]);
            SDTrackingPoint& p = *candidates[position];
            if (!p.isInlier) {
                if (!(flags & kNoViewAngle) && !checkMeasViewAngle(p, centre)) continue;
                if (!checkVisibilityAndGoodness(p, pose)) continue;
            }
            if (columns == 0) {  // no maps yet
                reject(p);
                continue;
            }
            const float x = p.pixProjected[0], y = p.pixProjected[1];
            const int column = selection::truncatedWithin(x / cellWidth, 0, columns - 1);
            const int row = selection::truncatedWithin(y / cellHeight, 0, rows - 1);
            const int px = selection::truncatedWithin(x, 0, width - 1);
            const int py = selection::truncatedWithin(y, 0, height - 1);
            int& cellCount = *distributionGrids[level].ptr(column, row);
            if (cellCount >= cellCap || (useSuppressionMaps && *suppressionMaps[level].ptr(px, py) != kFreePixel)) {
                reject(p);
                continue;
            }
            ++count;
            ++cellCount;
            if (useSuppressionMaps) {
                const int top = std::max(py - radius, 0), bottom = std::min(py + radius, height - 1);
                const int left = std::max(px - radius, 0), right = std::min(px + radius, width - 1);
                for (int r = top; r <= bottom; ++r)
                    std::memset(suppressionMaps[level].ptr(left, r), kBlockedPixel,
                                static_cast<std::size_t>(right - left + 1));
            }
            taken.push_back(gridRank(p, position));
        }
        for (; next < ranked.size(); ++next) reject(*candidates[ranked.inAnyOrder(next)]);
    }
    std::sort(taken.begin(), taken.end(), std::greater<>());
    for (const Rank rank : taken) out.push_back(candidates[positionOf(rank)]);
}

void SDTrackingPointSelector::takeBestVisible(Points& out, const CandidateView& candidates, bool coarse, int budget,
                                              const TooN::SE3<float>& pose, int flags) {
    if (budget < 1) return;
    const TooN::Vector<3, float> centre = selection::cameraCentre(pose);
    LazyOrder<RankAndPosition> ranked;
    ranked.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i + kAhead < candidates.size()) selection::prefetchForRanking(*candidates[i + kAhead]);
        const SDTrackingPoint& p = *candidates[i];
        if ((p.sceneLevel > 1) == coarse) ranked.add({trackingScoreRank(p), static_cast<std::uint32_t>(i)});
    }
    // Most candidates pass the tests: a little more than the budget usually spends it.
    const std::size_t firstChunk = static_cast<std::size_t>(budget) + static_cast<std::size_t>(budget) / 2 + 16;
    for (std::size_t next = 0; budget >= 1 && next < ranked.size(); ++next) {
        const std::shared_ptr<SDTrackingPoint>& handle = candidates[ranked.inOrder(next, firstChunk)];
        if (next + kAhead < ranked.size())
            selection::prefetchForSelection(*candidates[ranked.inOrder(next + kAhead, firstChunk)]);
        SDTrackingPoint& p = *handle;
        if (!(flags & kNoViewAngle) && !checkMeasViewAngle(p, centre)) continue;
        if (!checkVisibilityAndGoodness(p, pose)) continue;
        out.push_back(handle);
        --budget;
    }
}

void SDTrackingPointSelector::coarseAndFine(Points& out, const CandidateView& candidates, const TooN::SE3<float>& pose,
                                            int flags, int numPrevInliers, int numPrevCoarseInliers) {
    out.reserve(static_cast<std::size_t>(std::max(0, MAX_NUM_SELECTED_POINTS - numPrevInliers)));
    const int coarseBudget = static_cast<int>(MAX_NUM_SELECTED_POINTS * 0.3) - numPrevCoarseInliers;
    takeBestVisible(out, candidates, true, coarseBudget, pose, flags);
    const int fineBudget = MAX_NUM_SELECTED_POINTS - static_cast<int>(out.size()) - numPrevInliers;
    takeBestVisible(out, candidates, false, fineBudget, pose, flags);
}

}  // namespace ostrel
