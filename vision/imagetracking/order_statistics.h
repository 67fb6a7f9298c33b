#pragma once

// Exact order statistics found by counting: the element that an ascending sort would put at a
// rank, without sorting or partially ordering the values (the robust scales and intensity
// quartiles of template alignment need a few ranks of a few thousand values per step). Values are
// counted into buckets, and only the bucket holding a rank is ordered.
#include <cstddef>
#include <vector>

namespace ostrel {

// Reusable buckets and scratch, so that repeated queries allocate nothing once they have run.
class OrderStatistics {
public:
    // The elements of ascending ranks ranks[0 .. count) (each below values.size(), count at most
    // 3) of intensities: values in [0, 256) (a value outside counts as the nearest end).
    void intensitiesOfRanks(const std::vector<float>& values, const std::size_t* ranks, float* out, int count);
    // The same for bytes, which need counting alone.
    void bytesOfRanks(const std::vector<unsigned char>& values, const std::size_t* ranks, float* out, int count);
    // The element of ascending rank `rank` (below values.size()) of values that are not negative
    // and not a number; their bit patterns order as they do.
    float nonNegativeOfRank(const std::vector<float>& values, std::size_t rank);

private:
    std::vector<unsigned> counts;
    std::vector<float> bucket[3];
    std::vector<int> slots;  // per intensity bucket, the gathered bucket it goes to, or -1
};

}  // namespace ostrel
