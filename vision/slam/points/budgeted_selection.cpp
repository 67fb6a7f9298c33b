// The two selections that fill the budget: by score over a grid of cells and pyramid levels, and
// by score split between coarse and fine levels.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "vision/slam/points/sd_tracking_point_selector.h"
#include "vision/slam/points/selection_buffers.h"
#include "vision/slam/points/selection_order.h"
#include "vision/slam/points/selection_rules.h"

namespace ostrel {

namespace {

using Points = SDTrackingPointSelector::Points;
using selection::GridRank;
using selection::Rank;
using selection::RankAndPosition;

// How far ahead of the point in hand the next points' fields are asked for.
constexpr std::size_t kAhead = 8;

// The flags that a rejection clears, as a candidate had them before the ranking walk.
constexpr std::uint8_t kWasInlier = 1;
constexpr std::uint8_t kWasTrackedByKLT = 2;
constexpr std::uint8_t kWasFound = 4;

std::uint8_t rejectionFlags(const SDTrackingPoint& p) {
    return static_cast<std::uint8_t>((p.isInlier ? kWasInlier : 0) | (p.trackedByKLT ? kWasTrackedByKLT : 0) |
                                     (p.found ? kWasFound : 0));
}

void restoreRejectionFlags(SDTrackingPoint& p, std::uint8_t flags) {
    p.isInlier = (flags & kWasInlier) != 0;
    p.trackedByKLT = (flags & kWasTrackedByKLT) != 0;
    p.found = (flags & kWasFound) != 0;
}

}  // namespace

void SDTrackingPointSelector::selectByScoreAndDistribution(Points& out, Points& candidates, int flags,
                                                           const TooN::SE3<float>& pose) {
    beginGrid();
    rankForGrid(candidates, 0, false);
    fillGrid(out, CandidateView{&candidates, nullptr}, flags, pose);
}

void SDTrackingPointSelector::selectByCoarseFineAndScore(Points& out, Points& candidates, const TooN::SE3<float>& pose,
                                                         int flags, int numPrevInliers, int numPrevCoarseInliers) {
    rankCoarseAndFine(candidates, false);
    takeCoarseAndFine(out, candidates, pose, flags, numPrevInliers, numPrevCoarseInliers);
}

void SDTrackingPointSelector::beginGrid() {
    Buffers& b = buffers();
    for (auto& level : b.levels) level.clear();
    b.outsideThePyramid.clear();
}

void SDTrackingPointSelector::rankForGrid(const Points& points, std::size_t firstPosition, bool skipInliers) {
    Buffers& b = *buffers_;
    if (b.savedFlags.size() < firstPosition + points.size()) b.savedFlags.resize(firstPosition + points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i + kAhead < points.size()) selection::prefetchForRanking(*points[i + kAhead]);
        SDTrackingPoint& p = *points[i];
        if (skipInliers && p.isInlier) continue;
        const auto position = static_cast<std::uint32_t>(firstPosition + i);
        if (p.sceneLevel >= 0 && p.sceneLevel <= 3)
            b.levels[p.sceneLevel].add(GridRank{selection::gridRank(p, position)});
        else
            b.outsideThePyramid.push_back(position);
        b.savedFlags[position] = rejectionFlags(p);
        reject(p);
    }
}

void SDTrackingPointSelector::fillGrid(Points& out, const CandidateView& candidates, int flags,
                                       const TooN::SE3<float>& pose) {
    Buffers& b = *buffers_;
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
    // on its own, and the points taken are put back into the one order at the end. Every
    // candidate was rejected while it was ranked, and one that is offered gets its flags back
    // before its tests: once a level's quota is full its remaining candidates stay rejected
    // untested (the projection and visibility of points that are not selected stay as they
    // were, and trackedByKLT is cleared where a failing view-angle test would have kept it;
    // nothing reads those of an unselected point before a later pass tests it again).
    //
    // Such a level fails the visibility test, after the view-angle test as any other candidate.
    for (const std::uint32_t position : b.outsideThePyramid) {
        SDTrackingPoint& p = *candidates[position];
        const std::uint8_t saved = b.savedFlags[position];
        if (saved & kWasInlier) continue;  // rejected already
        restoreRejectionFlags(p, saved);
        if ((flags & kNoViewAngle) || checkMeasViewAngle(p, centre)) checkVisibilityAndGoodness(p, pose);
    }

    b.taken.clear();
    for (int level = 0; level < 4; ++level) {
        selection::LazyOrder<GridRank>& ranked = b.levels[level];
        const int quota = selection::levelQuota(level, MAX_NUM_SELECTED_POINTS);
        // A little more than the quota usually fills it: full cells turn some candidates away.
        const std::size_t firstChunk = static_cast<std::size_t>(quota) + static_cast<std::size_t>(quota) / 4 + 16;
        int count = 0;
        for (std::size_t next = 0; next < ranked.size() && count < quota; ++next) {
            const std::uint32_t position = ranked.inOrder(next, firstChunk);
            if (next + kAhead < ranked.size())
                selection::prefetchForSelection(*candidates[ranked.inOrder(next + kAhead, firstChunk)]);
            SDTrackingPoint& p = *candidates[position];
            const std::uint8_t saved = b.savedFlags[position];
            restoreRejectionFlags(p, saved);
            if (!(saved & kWasInlier)) {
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
            b.taken.push_back(selection::gridRank(p, position));
        }
    }
    std::sort(b.taken.begin(), b.taken.end(), std::greater<>());
    for (const Rank rank : b.taken) out.push_back(candidates[selection::positionOf(rank)]);
}

void SDTrackingPointSelector::rankCoarseAndFine(const Points& points, bool skipInliers) {
    Buffers& b = buffers();
    b.coarse.clear();
    b.fine.clear();
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i + kAhead < points.size()) selection::prefetchForRanking(*points[i + kAhead]);
        const SDTrackingPoint& p = *points[i];
        if (skipInliers && p.isInlier) continue;
        (p.sceneLevel > 1 ? b.coarse : b.fine).add({selection::trackingScoreRank(p), static_cast<std::uint32_t>(i)});
    }
}

template <typename Group>
void SDTrackingPointSelector::takeBestVisible(Points& out, Group& group, const Points& candidates, int budget,
                                              const TooN::SE3<float>& pose, int flags) {
    if (budget < 1) return;
    const TooN::Vector<3, float> centre = selection::cameraCentre(pose);
    // Most candidates pass the tests: a little more than the budget usually spends it.
    const std::size_t firstChunk = static_cast<std::size_t>(budget) + static_cast<std::size_t>(budget) / 2 + 16;
    for (std::size_t next = 0; budget >= 1 && next < group.size(); ++next) {
        const std::shared_ptr<SDTrackingPoint>& handle = candidates[group.inOrder(next, firstChunk)];
        if (next + kAhead < group.size())
            selection::prefetchForSelection(*candidates[group.inOrder(next + kAhead, firstChunk)]);
        SDTrackingPoint& p = *handle;
        if (!(flags & kNoViewAngle) && !checkMeasViewAngle(p, centre)) continue;
        if (!checkVisibilityAndGoodness(p, pose)) continue;
        out.push_back(handle);
        --budget;
    }
}

void SDTrackingPointSelector::takeCoarseAndFine(Points& out, const Points& candidates, const TooN::SE3<float>& pose,
                                                int flags, int numPrevInliers, int numPrevCoarseInliers) {
    out.reserve(static_cast<std::size_t>(std::max(0, MAX_NUM_SELECTED_POINTS - numPrevInliers)));
    const int coarseBudget = static_cast<int>(MAX_NUM_SELECTED_POINTS * 0.3) - numPrevCoarseInliers;
    takeBestVisible(out, buffers_->coarse, candidates, coarseBudget, pose, flags);
    const int fineBudget = MAX_NUM_SELECTED_POINTS - static_cast<int>(out.size()) - numPrevInliers;
    takeBestVisible(out, buffers_->fine, candidates, fineBudget, pose, flags);
}

}  // namespace ostrel
