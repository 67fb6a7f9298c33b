#include "vision/base/match_clustering.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

#include "vision/base/geometry_casts.h"

namespace ostrel {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool finite(const InterestPoint& point) {
    return std::isfinite(point.angle) && std::isfinite(point.coordsPixel[0]) &&
           std::isfinite(point.coordsPixel[1]);
}

// The keypoints of a match, or null when the match is invalid.
struct MatchedPoints {
    const InterestPoint* first = nullptr;
    const InterestPoint* second = nullptr;
};

MatchedPoints pointsOf(const std::vector<InterestPoint>& first,
                       const std::vector<InterestPoint>& second, const Match& match) {
    if (match.queryIdx < 0 || static_cast<std::size_t>(match.queryIdx) >= first.size() ||
        match.trainIdx < 0 || static_cast<std::size_t>(match.trainIdx) >= second.size())
        return {};
    const InterestPoint& a = first[static_cast<std::size_t>(match.queryIdx)];
    const InterestPoint& b = second[static_cast<std::size_t>(match.trainIdx)];
    if (!finite(a) || !finite(b)) return {};
    return {&a, &b};
}

// A keypoint angle in degrees, single precision, in [0, 360]; NaN for an angle that has no
// such value (radians too large to convert), which the caller passes over like a NaN angle.
// The angle is reduced in double before the cast: a finite double (1e39) need not be a finite
// float, and an infinite one would give a NaN bin.
float normalisedDegrees(double angle, bool anglesInDegrees) {
    if (!anglesInDegrees) angle = angle * 180.0 / kPi;
    if (!std::isfinite(angle)) return std::numeric_limits<float>::quiet_NaN();
    // The second reduction takes a double just below 360 that rounds up to 360.0f back to 0.
    float degrees = std::fmod(static_cast<float>(std::fmod(angle, 360.0)), 360.0f);
    if (degrees < 0.0f) degrees += 360.0f;
    return degrees;
}

// ---- orientation filter ----

constexpr int kBins = 360;

int orientationBin(float firstAngle, float secondAngle) {
    float difference = firstAngle - secondAngle;
    if (difference < 0.0f) difference += 360.0f;
    int bin = static_cast<int>(difference + 0.5f);
    if (bin > 359) bin -= 360;
    return bin;
}

// ---- spatial clustering ----

constexpr int kRemoved = INT_MAX;

// Distances between keypoints as the clustering measures them; beyond the int range they
// saturate below the removal mark.
int limited(double value) {
    const int result = saturatingTrunc(value, kRemoved - 1);
    return result == kRemoved ? kRemoved - 1 : result;
}

int squaredDistance(const TooN::Vector<2, float>& p, const TooN::Vector<2, float>& q) {
    const double dx = static_cast<double>(p[0]) - q[0], dy = static_cast<double>(p[1]) - q[1];
    return limited(dx * dx + std::trunc(dy * dy));
}

int distance(const TooN::Vector<2, float>& p, const TooN::Vector<2, float>& q,
             bool truncateVertical) {
    const double dx = static_cast<double>(p[0]) - q[0], dy = static_cast<double>(p[1]) - q[1];
    const double vertical = truncateVertical ? std::trunc(dy * dy) : dy * dy;
    return limited(std::sqrt(dx * dx + vertical));
}

int ratio(int distanceFirst, int distanceSecond) {
    if (distanceFirst == 0 || distanceSecond == 0) return 0;
    return limited(static_cast<double>(100 * std::int64_t{distanceFirst} / distanceSecond));
}

struct Cluster {
    bool alive = true;
    std::vector<int> members;  // indexes into the valid matches, the representative first
    std::vector<int> ratios;   // partially sorted around the middle
};

int median(std::vector<int>& values) {
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

bool within(double value, int reference) {
    return 0.85 * reference < value && value < 1.15 * reference;
}

// ---- centre vote ----

struct Grid {
    int cellSize = 1;
    int margin = 0;  // cells on each side of the second image
    int cells = 0;   // per side
    std::vector<std::vector<Match>> votes;

    std::vector<Match>& cell(int x, int y) {
        return votes[static_cast<std::size_t>(y) * static_cast<std::size_t>(cells) +
                     static_cast<std::size_t>(x)];
    }
};

// Calls visit(x, y) for every grid cell the ray from (u, v) (in cell units) in direction
// (dirX, dirY) crosses, until it leaves the grid.
template <typename Visit>
void walkRay(int cells, double u, double v, double dirX, double dirY, Visit visit) {
    int x = static_cast<int>(std::floor(u)), y = static_cast<int>(std::floor(v));
    const double infinity = std::numeric_limits<double>::infinity();
    const int stepX = dirX > 0 ? 1 : -1, stepY = dirY > 0 ? 1 : -1;
    double tMaxX = dirX > 0 ? (x + 1 - u) / dirX : dirX < 0 ? (x - u) / dirX : infinity;
    double tMaxY = dirY > 0 ? (y + 1 - v) / dirY : dirY < 0 ? (y - v) / dirY : infinity;
    const double tDeltaX = dirX != 0 ? 1.0 / std::fabs(dirX) : infinity;
    const double tDeltaY = dirY != 0 ? 1.0 / std::fabs(dirY) : infinity;
    while (x >= 0 && y >= 0 && x < cells && y < cells) {
        visit(x, y);
        if (tMaxX < tMaxY) {
            x += stepX;
            tMaxX += tDeltaX;
        } else {
            y += stepY;
            tMaxY += tDeltaY;
        }
    }
}

}  // namespace

void ir_removeOutliers(const std::vector<InterestPoint>& first,
                       const std::vector<InterestPoint>& second, const std::vector<Match>& matches,
                       std::vector<Match>& out, bool anglesInDegrees, int n) {
    n = std::clamp(n, 1, kBins);
    int histogram[kBins] = {};
    std::vector<int> bins(matches.size(), -1);
    for (std::size_t k = 0; k < matches.size(); ++k) {
        const MatchedPoints points = pointsOf(first, second, matches[k]);
        if (points.first == nullptr) continue;
        const float firstAngle = normalisedDegrees(points.first->angle, anglesInDegrees);
        const float secondAngle = normalisedDegrees(points.second->angle, anglesInDegrees);
        if (std::isnan(firstAngle) || std::isnan(secondAngle)) continue;
        bins[k] = orientationBin(firstAngle, secondAngle);
        ++histogram[bins[k]];
    }

    const int width = kBins / n;
    int start = 0, best = 0;
    for (int j = 0; j < kBins; ++j) {
        int sum = 0;
        for (int k = 0; k < width; ++k) sum += histogram[(j + k) % kBins];
        if (sum >= best) {
            best = sum;
            start = j;
        }
    }
    const int end = start >= kBins - width ? start + width - kBins : start + width;
    for (std::size_t k = 0; k < matches.size(); ++k) {
        const int bin = bins[k];
        if (bin < 0) continue;
        const bool kept = start < end ? bin >= start && bin < end : bin >= start || bin < end;
        if (kept) out.push_back(matches[k]);
    }
}

void ir_spatialClustering(const std::vector<InterestPoint>& first,
                          const std::vector<InterestPoint>& second,
                          const std::vector<Match>& matches, std::vector<std::vector<Match>>& clusters,
                          unsigned long minClusterSize) {
    // p: position in the second image, q: in the first, of every valid match in input order.
    std::vector<std::size_t> source;
    std::vector<TooN::Vector<2, float>> p, q;
    for (std::size_t k = 0; k < matches.size(); ++k) {
        const MatchedPoints points = pointsOf(first, second, matches[k]);
        if (points.first == nullptr) continue;
        source.push_back(k);
        p.push_back(points.second->coordsPixel);
        q.push_back(points.first->coordsPixel);
    }
    const std::size_t count = source.size();

    struct Pair {
        int distance, i, j;
    };
    std::vector<int> table(count * (count > 0 ? count - 1 : 0) / 2);
    const auto entry = [&table](std::size_t i, std::size_t j) -> int& {
        if (i < j) std::swap(i, j);
        return table[i * (i - 1) / 2 + j];
    };
    std::vector<Pair> pairs;
    pairs.reserve(table.size());
    for (std::size_t i = 1; i < count; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const int d = squaredDistance(p[i], p[j]);
            entry(i, j) = d;
            pairs.push_back({d, static_cast<int>(i), static_cast<int>(j)});
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.distance < b.distance; });

    std::vector<Cluster> groups(count);
    for (std::size_t k = 0; k < count; ++k) groups[k].members = {static_cast<int>(k)};
    const auto memberRatio = [&](int a, int b, bool truncateVertical) {
        const std::size_t ia = static_cast<std::size_t>(a), ib = static_cast<std::size_t>(b);
        return ratio(distance(q[ia], q[ib], truncateVertical),
                     distance(p[ia], p[ib], truncateVertical));
    };

    for (const Pair& pair : pairs) {
        const std::size_t i = static_cast<std::size_t>(pair.i), j = static_cast<std::size_t>(pair.j);
        if (entry(i, j) == kRemoved) continue;
        Cluster& A = groups[j];
        Cluster& B = groups[i];
        std::vector<int> crossRatios;
        // A cluster below five members may have no ratios yet; there is then no median to check.
        if (A.members.size() >= minClusterSize && B.members.size() >= minClusterSize &&
            !A.ratios.empty() && !B.ratios.empty()) {
            const int medianA = A.ratios[A.ratios.size() / 2];
            const int medianB = B.ratios[B.ratios.size() / 2];
            if (medianA < 0.85 * medianB || medianA > 1.15 * medianB) continue;
            const std::size_t fromA = std::min<std::size_t>(A.members.size(), 20);
            const std::size_t fromB = std::min<std::size_t>(B.members.size(), 20);
            for (std::size_t a = 0; a < fromA; ++a)
                for (std::size_t b = 0; b < fromB; ++b)
                    crossRatios.push_back(memberRatio(A.members[a], B.members[b], true));
            std::vector<int> sorted = crossRatios;
            const int medianCross = median(sorted);
            if (!within(medianCross, medianB) || !within(medianCross, medianA)) continue;
        }

        B.members.insert(B.members.end(), A.members.begin(), A.members.end());
        B.ratios.insert(B.ratios.end(), A.ratios.begin(), A.ratios.end());
        if (B.members.size() < 5 || !B.ratios.empty()) {
            B.ratios.insert(B.ratios.end(), crossRatios.begin(), crossRatios.end());
        } else {
            for (std::size_t a = 0; a < B.members.size(); ++a)
                for (std::size_t b = a + 1; b < B.members.size(); ++b)
                    B.ratios.push_back(memberRatio(B.members[a], B.members[b], false));
        }
        if (!B.ratios.empty()) median(B.ratios);

        A.alive = false;
        A.members.clear();
        A.ratios.clear();
        for (std::size_t k = 0; k < count; ++k)
            if (k != j) entry(k, j) = kRemoved;
    }

    clusters.clear();
    for (const Cluster& group : groups) {
        if (!group.alive) continue;
        std::vector<Match> members;
        members.reserve(group.members.size());
        for (int member : group.members)
            members.push_back(matches[source[static_cast<std::size_t>(member)]]);
        clusters.push_back(std::move(members));
    }
}

void ir_clusterMatches(const std::vector<InterestPoint>& first,
                       const std::vector<InterestPoint>& second, std::vector<Match>& matches,
                       std::vector<Match>& out, Size firstSize, Size secondSize,
                       bool anglesInDegrees) {
    out.clear();
    const int largest = std::max(secondSize.width, secondSize.height);
    if (largest <= 0 || firstSize.width <= 0 || firstSize.height <= 0) return;
    Grid grid;
    grid.cellSize = std::max(largest / 4, 1);
    grid.margin = largest / grid.cellSize;
    grid.cells = (largest + grid.cellSize - 1) / grid.cellSize + 2 * grid.margin;
    grid.votes.resize(static_cast<std::size_t>(grid.cells) * static_cast<std::size_t>(grid.cells));

    const double centreX = 0.5 * firstSize.width, centreY = 0.5 * firstSize.height;
    std::size_t mostVotes = 0;
    const std::vector<Match>* winner = nullptr;
    for (const Match& match : matches) {
        const MatchedPoints points = pointsOf(first, second, match);
        if (points.first == nullptr) continue;
        const double x1 = points.first->coordsPixel[0], y1 = points.first->coordsPixel[1];
        // Bearing of the centre seen from the first keypoint, counter-clockwise with y up.
        const double bearing = std::atan2(-(centreY - y1), centreX - x1) * 180.0 / kPi;
        const double turn = static_cast<double>(normalisedDegrees(points.second->angle, anglesInDegrees)) -
                            normalisedDegrees(points.first->angle, anglesInDegrees);
        if (std::isnan(turn)) continue;
        const double theta = (bearing - turn) * kPi / 180.0;
        const double u = points.second->coordsPixel[0] / grid.cellSize + grid.margin;
        const double v = points.second->coordsPixel[1] / grid.cellSize + grid.margin;
        if (!(u >= 0 && v >= 0 && u < grid.cells && v < grid.cells)) continue;
        walkRay(grid.cells, u, v, std::cos(theta), -std::sin(theta), [&](int x, int y) {
            std::vector<Match>& cell = grid.cell(x, y);
            cell.push_back(match);
            if (cell.size() > mostVotes) {
                mostVotes = cell.size();
                winner = &cell;
            }
        });
    }
    if (winner != nullptr) out = *winner;
}

}  // namespace ostrel
