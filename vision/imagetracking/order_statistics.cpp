#include "vision/imagetracking/order_statistics.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ostrel {

namespace {

constexpr int kIntensityBuckets = 256;
// The top bits of a non-negative float: its exponent and the two leading bits of its fraction.
constexpr int kBitShift = 21;
constexpr int kBitBuckets = 1 << (32 - kBitShift);

inline int intensityBucket(float value) {
    const float clamped = std::min(std::max(0.0f, value), 255.0f);  // not a number: 0
    return static_cast<int>(clamped);
}

inline int bitBucket(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return static_cast<int>(bits >> kBitShift);
}

// The bucket holding `rank` and the rank within it.
void locate(const std::vector<unsigned>& counts, std::size_t rank, int& bucket, std::size_t& within) {
    std::size_t before = 0;
    bucket = 0;
    while (before + counts[bucket] <= rank) before += counts[bucket++];
    within = rank - before;
}

}  // namespace

void OrderStatistics::intensitiesOfRanks(const std::vector<float>& values, const std::size_t* ranks, float* out,
                                         int count) {
    counts.assign(kIntensityBuckets, 0);
    for (float value : values) ++counts[intensityBucket(value)];
    slots.assign(kIntensityBuckets, -1);
    std::size_t within[3];
    int slotOf[3];
    for (int i = 0; i < count; ++i) {
        int b;
        locate(counts, ranks[i], b, within[i]);
        if (slots[b] < 0) {
            slots[b] = i;
            bucket[i].resize(counts[b]);
        }
        slotOf[i] = slots[b];
    }
    float* next[3] = {bucket[0].data(), bucket[1].data(), bucket[2].data()};
    for (float value : values) {
        const int slot = slots[intensityBucket(value)];
        if (slot >= 0) *next[slot]++ = value;
    }
    for (int i = 0; i < count; ++i) {
        std::vector<float>& chosen = bucket[slotOf[i]];
        std::nth_element(chosen.begin(), chosen.begin() + within[i], chosen.end());
        out[i] = chosen[within[i]];
    }
}

void OrderStatistics::bytesOfRanks(const std::vector<unsigned char>& values, const std::size_t* ranks, float* out,
                                   int count) {
    counts.assign(kIntensityBuckets, 0);
    for (unsigned char value : values) ++counts[value];
    for (int i = 0; i < count; ++i) {
        int b;
        std::size_t within;
        locate(counts, ranks[i], b, within);
        out[i] = float(b);
    }
}

float OrderStatistics::nonNegativeOfRank(const std::vector<float>& values, std::size_t rank) {
    counts.assign(kBitBuckets, 0);
    for (float value : values) ++counts[bitBucket(value)];
    int target;
    std::size_t within;
    locate(counts, rank, target, within);
    std::vector<float>& chosen = bucket[0];
    chosen.clear();
    for (float value : values)
        if (bitBucket(value) == target) chosen.push_back(value);
    std::nth_element(chosen.begin(), chosen.begin() + within, chosen.end());
    return chosen[within];
}

}  // namespace ostrel
