#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace dodizoVoduvavu {

// The sampling pattern of the BRISK descriptor, precomputed for every discrete scale and
// rotation, with the point pairs the descriptor compares. Immutable once built; extractors with
// the same parameters share one.
struct BriskPattern {
    static constexpr int kScales = 48;
    static constexpr int kRotations = 512;
    static constexpr float kLog2ScaleRange = 4.321928f;  // log2 of the covered scale ratio, 20

    struct Point {
        float x;
        float y;
        float sigma;  // half side of the smoothing box
    };
    struct ShortPair {
        std::uint32_t i;
        std::uint32_t j;
    };
    struct LongPair {
        std::uint32_t i;
        std::uint32_t j;
        std::int32_t weightedDx;  // 2048 dx / d², toward the gradient
        std::int32_t weightedDy;
    };

    // Entry of point p at scale s and rotation r: table[(s * kRotations + r) * points + p].
    std::vector<Point> table;
    std::uint32_t points = 0;
    std::vector<float> scaleList;         // kScales scales from 1 up to about 18.79
    std::vector<std::uint32_t> sizeList;  // border each scale needs, in pixels
    std::int32_t descriptorLength = 0;    // bytes
    float dMax = 0;                       // short pairs are closer than this
    float dMin = 0;                       // long pairs are farther than this
    std::vector<ShortPair> shortPairs;    // room for every pair; the first shortPairCount used
    std::vector<LongPair> longPairs;
    std::uint32_t shortPairCount = 0;
    std::uint32_t longPairCount = 0;

    const Point& at(int scale, int rotation, int point) const {
        return table[(static_cast<std::size_t>(scale) * kRotations + rotation) * points + point];
    }

    // The pattern of rings with the given radii and point counts. An empty index list numbers
    // the short pairs in the order they are found; otherwise short pair k is stored at
    // indexList[k]. Radii and counts of different lengths, radii or distances that are negative
    // or not finite, more than 65535 points, or an index list that is too short or points past
    // the pairs are misuse (std::invalid_argument).
    static std::shared_ptr<const BriskPattern> shared(const std::vector<float>& radii,
                                                      const std::vector<int>& counts, float dMax,
                                                      float dMin,
                                                      const std::vector<int>& indexList);
};

}  // namespace dodizoVoduvavu
