// The two selections that fill the budget: by score over a grid of cells and pyramid levels, and
// by score split between coarse and fine levels.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vision/slam/points/sd_tracking_point_selector.h"
#include "vision/slam/points/selection_rules.h"

namespace ostrel {

namespace {

using Points = SDTrackingPointSelector::Points;

// Sorts `points` by the grid selection's key, best first, ties by scoreStrength, then in their
// order. The keys are computed once rather than in every comparison.
void sortBySelectionKey(Points& points) {
    struct Keyed {
        float key;
        double strength;
        std::uint32_t position;
    };
    std::vector<Keyed> keyed(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        keyed[i] = {selection::selectionKey(*points[i]), points[i]->scoreStrength, static_cast<std::uint32_t>(i)};
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (selection::descendingNanLast(a.key, b.key)) return true;
        if (selection::descendingNanLast(b.key, a.key)) return false;
        return selection::descendingNanLast(a.strength, b.strength);
    });
    Points sorted(points.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) sorted[i] = std::move(points[keyed[i].position]);
    points.swap(sorted);
}

void sortByTrackingScore(Points& points) {
    std::stable_sort(points.begin(), points.end(),
                     [](const std::shared_ptr<SDTrackingPoint>& a, const std::shared_ptr<SDTrackingPoint>& b) {
                         return selection::beforeByTrackingScore(*a, *b);
                     });
}

}  // namespace

void SDTrackingPointSelector::selectByScoreAndDistribution(Points& out, Points& candidates, int flags,
                                                           const TooN::SE3<float>& pose) {
    const TooN::Vector<3, float> centre = selection::cameraCentre(pose);
    const int columns = gridColumns(), rows = gridRows();
    const int width = overlapMap.width, height = overlapMap.height;
    for (int level = 0; level < 4; ++level) {
        if (columns > 0) std::fill_n(distributionGrids[level].data, columns * rows, 0);
        if (useSuppressionMaps && width > 0)
            std::memset(suppressionMaps[level].data, kFreePixel, static_cast<std::size_t>(width) * height);
    }
    int quota[4], taken[4] = {0, 0, 0, 0};
    for (int level = 0; level < 4; ++level) quota[level] = selection::levelQuota(level, MAX_NUM_SELECTED_POINTS);
    const int cellCap = columns > 0 ? (MAX_NUM_SELECTED_POINTS + columns * rows - 1) / (columns * rows) : 0;
    const int radius = std::max(width, height) / 40;

    sortBySelectionKey(candidates);
    for (const std::shared_ptr<SDTrackingPoint>& handle : candidates) {
        SDTrackingPoint& p = *handle;
        if (!p.isInlier) {
            if (!(flags & kNoViewAngle) && !checkMeasViewAngle(p, centre)) continue;
            if (!checkVisibilityAndGoodness(p, pose)) continue;
        }
        const int level = p.sceneLevel;
        // Only an inlier that a caller handed over untested can get here with a level outside
        // the maps, or before there are maps.
        if (level < 0 || level > 3 || columns == 0) {
            reject(p);
            continue;
        }
        const float x = p.pixProjected[0], y = p.pixProjected[1];
        const int column = selection::truncatedWithin(x / cellWidth, 0, columns - 1);
        const int row = selection::truncatedWithin(y / cellHeight, 0, rows - 1);
        const int px = selection::truncatedWithin(x, 0, width - 1);
        const int py = selection::truncatedWithin(y, 0, height - 1);
        int& cellCount = *distributionGrids[level].ptr(column, row);
        if (cellCount >= cellCap || taken[level] >= quota[level] ||
            (useSuppressionMaps && *suppressionMaps[level].ptr(px, py) != kFreePixel)) {
            reject(p);
            continue;
        }
        ++taken[level];
        ++cellCount;
        if (useSuppressionMaps) {
            const int top = std::max(py - radius, 0), bottom = std::min(py + radius, height - 1);
            const int left = std::max(px - radius, 0), right = std::min(px + radius, width - 1);
            for (int r = top; r <= bottom; ++r)
                std::memset(suppressionMaps[level].ptr(left, r), kBlockedPixel, static_cast<std::size_t>(right - left + 1));
        }
        out.push_back(handle);
    }
}

void SDTrackingPointSelector::takeBestVisible(Points& out, Points& group, int budget, const TooN::SE3<float>& pose,
                                              int flags) {
    const TooN::Vector<3, float> centre = selection::cameraCentre(pose);
    sortByTrackingScore(group);
    for (std::size_t next = 0; budget >= 1 && next < group.size(); ++next) {
        SDTrackingPoint& p = *group[next];
        if (!(flags & kNoViewAngle) && !checkMeasViewAngle(p, centre)) continue;
        if (!checkVisibilityAndGoodness(p, pose)) continue;
        out.push_back(group[next]);
        --budget;
    }
}

void SDTrackingPointSelector::selectByCoarseFineAndScore(Points& out, Points& candidates, const TooN::SE3<float>& pose,
                                                         int flags, int numPrevInliers, int numPrevCoarseInliers) {
    out.reserve(static_cast<std::size_t>(std::max(0, MAX_NUM_SELECTED_POINTS - numPrevInliers)));
    Points coarse, fine;
    for (const std::shared_ptr<SDTrackingPoint>& p : candidates) (p->sceneLevel > 1 ? coarse : fine).push_back(p);
    const int coarseBudget = static_cast<int>(MAX_NUM_SELECTED_POINTS * 0.3) - numPrevCoarseInliers;
    takeBestVisible(out, coarse, coarseBudget, pose, flags);
    const int fineBudget = MAX_NUM_SELECTED_POINTS - static_cast<int>(out.size()) - numPrevInliers;
    takeBestVisible(out, fine, fineBudget, pose, flags);
}

}  // namespace ostrel
