#include "vision/compute/features/brisk/brisk_pattern.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <tuple>

namespace dodizoVoduvavu {

namespace {

constexpr std::uint64_t kMostPoints = 65535;
constexpr float kLargestRadius = 1.0e5f;

struct Key {
    std::vector<float> radii;
    std::vector<int> counts;
    float dMax, dMin;
    std::vector<int> indexList;
    bool operator<(const Key& other) const {
        return std::tie(radii, counts, dMax, dMin, indexList) <
               std::tie(other.radii, other.counts, other.dMax, other.dMin, other.indexList);
    }
};

void check(const Key& key) {
    if (key.radii.size() != key.counts.size())
        throw std::invalid_argument("BRISK pattern: one point count per radius");
    std::uint64_t points = 0;
    for (std::size_t k = 0; k < key.radii.size(); ++k) {
        if (!(key.radii[k] >= 0.0f && key.radii[k] <= kLargestRadius))
            throw std::invalid_argument("BRISK pattern: radius out of range");
        if (key.counts[k] < 0) throw std::invalid_argument("BRISK pattern: negative point count");
        points += static_cast<std::uint64_t>(key.counts[k]);
        if (points > kMostPoints) throw std::invalid_argument("BRISK pattern: too many points");
    }
    if (!std::isfinite(key.dMax) || !std::isfinite(key.dMin) || key.dMax < 0 || key.dMin < 0)
        throw std::invalid_argument("BRISK pattern: pair distances out of range");
}

std::shared_ptr<const BriskPattern> build(const Key& key) {
    auto pattern = std::make_shared<BriskPattern>();
    BriskPattern& p = *pattern;
    constexpr int kScales = BriskPattern::kScales, kRotations = BriskPattern::kRotations;
    p.dMax = key.dMax;
    p.dMin = key.dMin;
    for (const int count : key.counts) p.points += static_cast<std::uint32_t>(count);

    const float step = BriskPattern::kLog2ScaleRange / static_cast<float>(kScales);
    p.scaleList.resize(kScales);
    p.sizeList.assign(kScales, 0);
    for (int s = 0; s < kScales; ++s)
        p.scaleList[s] =
            static_cast<float>(std::pow(2.0, static_cast<double>(static_cast<float>(s) * step)));

    // The direction of every point at every rotation, shared by all scales.
    struct Direction {
        double cos, sin;
    };
    std::vector<Direction> directions(static_cast<std::size_t>(p.points) * kRotations);
    for (int r = 0; r < kRotations; ++r) {
        const double theta = static_cast<double>(r) * 2.0 * std::numbers::pi / kRotations;
        Direction* direction = directions.data() + static_cast<std::size_t>(r) * p.points;
        for (const int count : key.counts)
            for (int m = 0; m < count; ++m, ++direction) {
                const double alpha = static_cast<double>(m) * 2.0 * std::numbers::pi / count;
                direction->cos = std::cos(theta + alpha);
                direction->sin = std::sin(theta + alpha);
            }
    }

    p.table.resize(static_cast<std::size_t>(p.points) * kScales * kRotations);
    BriskPattern::Point* entry = p.table.data();
    for (int s = 0; s < kScales; ++s) {
        const float scale = p.scaleList[s];
        // Reach and smoothing of each point at this scale.
        std::vector<double> reach;
        std::vector<float> sigma;
        for (std::size_t ring = 0; ring < key.radii.size(); ++ring) {
            const float radius = key.radii[ring];
            const int count = key.counts[ring];
            const float ringSigma =
                ring == 0 ? scale * 1.3f * 0.5f
                          : static_cast<float>(std::sin(std::numbers::pi / count) *
                                               (static_cast<double>(scale) * 1.3) * radius);
            for (int m = 0; m < count; ++m) {
                reach.push_back(static_cast<double>(scale) * radius);
                sigma.push_back(ringSigma);
                const auto border =
                    static_cast<std::uint32_t>(std::ceil(scale * radius + ringSigma)) + 1;
                p.sizeList[s] = std::max(p.sizeList[s], border);
            }
        }
        const Direction* direction = directions.data();
        for (int r = 0; r < kRotations; ++r)
            for (std::uint32_t point = 0; point < p.points; ++point, ++entry, ++direction) {
                entry->x = static_cast<float>(direction->cos * reach[point]);
                entry->y = static_cast<float>(direction->sin * reach[point]);
                entry->sigma = sigma[point];
            }
    }

    const std::uint32_t pairs = p.points * (p.points == 0 ? 0 : p.points - 1) / 2;
    std::vector<int> indexList = key.indexList;
    if (indexList.empty()) {
        indexList.resize(pairs);
        for (std::uint32_t k = 0; k < pairs; ++k) indexList[k] = static_cast<int>(k);
    }
    p.shortPairs.assign(pairs, {0, 0});
    p.longPairs.reserve(pairs);
    const float dMaxSquared = p.dMax * p.dMax, dMinSquared = p.dMin * p.dMin;
    for (std::uint32_t i = 1; i < p.points; ++i) {
        for (std::uint32_t j = 0; j < i; ++j) {
            const BriskPattern::Point& a = p.at(0, 0, static_cast<int>(i));
            const BriskPattern::Point& b = p.at(0, 0, static_cast<int>(j));
            const float dx = b.x - a.x, dy = b.y - a.y;
            const float squared = dx * dx + dy * dy;
            if (squared > dMinSquared) {
                p.longPairs.push_back(
                    {i, j,
                     static_cast<std::int32_t>(static_cast<double>(dx / squared) * 2048.0 + 0.5),
                     static_cast<std::int32_t>(static_cast<double>(dy / squared) * 2048.0 + 0.5)});
            } else if (squared < dMaxSquared) {
                const std::uint32_t k = p.shortPairCount++;
                if (k >= indexList.size() || indexList[k] < 0 ||
                    static_cast<std::uint32_t>(indexList[k]) >= pairs)
                    throw std::invalid_argument(
                        "BRISK pattern: index list does not cover the short pairs");
                p.shortPairs[static_cast<std::size_t>(indexList[k])] = {i, j};
            }
        }
    }
    p.longPairs.shrink_to_fit();
    p.longPairCount = static_cast<std::uint32_t>(p.longPairs.size());
    p.descriptorLength = static_cast<std::int32_t>((p.shortPairCount + 127) / 128 * 16);
    return pattern;
}

}  // namespace

std::shared_ptr<const BriskPattern> BriskPattern::shared(const std::vector<float>& radii,
                                                         const std::vector<int>& counts, float dMax,
                                                         float dMin,
                                                         const std::vector<int>& indexList) {
    Key key{radii, counts, dMax, dMin, indexList};
    check(key);
    // The standard pattern is about 17.7 MB: extractors alive at the same time share it.
    static std::mutex mutex;
    static std::map<Key, std::weak_ptr<const BriskPattern>> patterns;
    const std::lock_guard<std::mutex> lock(mutex);
    for (auto it = patterns.begin(); it != patterns.end();)
        it = it->second.expired() ? patterns.erase(it) : std::next(it);
    if (auto found = patterns.find(key); found != patterns.end())
        if (auto alive = found->second.lock()) return alive;
    auto pattern = build(key);
    patterns[std::move(key)] = pattern;
    return pattern;
}

}  // namespace dodizoVoduvavu
