#pragma once

// The greedy descent of one tree, shared by the searches of every forest. Internal to the forest
// code: include it only where a forest's search is defined.
#include "vision/compute/hamming/hamming_kernels.h"
#include "vision/recognition/random_forest.h"

namespace ostrel {

template <typename Offer>
void RandomForest::descend(unsigned tree, const unsigned char* query, Offer&& offer) const {
    const std::uint32_t* entries = forest.data();
    std::uint32_t node = entries[tree];
    // A forest without descriptors: its roots are null (entry 0 points past the table).
    if (node == nullIndex || node >= forest.size()) return;
    const auto* store = reinterpret_cast<const unsigned char*>(descriptors.data());
    const std::size_t rowBytes = std::size_t{descriptorType} * sizeof(std::uint32_t);
    const auto gathered = path_->gathered;
    const unsigned char* rows[maxLeafSize];
    std::uint32_t distances[maxLeafSize];
    for (;;) {
        const std::uint32_t first = entries[node];
        if (first & leafFlag) {
            const std::uint32_t n = ((first & ~leafFlag) >> (31 - leafSizeBits)) + 1;
            const std::uint32_t firstIndex = first & (0xFFFFFFFFu >> (leafSizeBits + 1));
            rows[0] = store + firstIndex * rowBytes;
            for (std::uint32_t i = 1; i < n; ++i) rows[i] = store + entries[node + i] * rowBytes;
            gathered(query, rows, static_cast<int>(n), distances);
            offer(distances[0], firstIndex);
            for (std::uint32_t i = 1; i < n; ++i) offer(distances[i], entries[node + i]);
            return;
        }
        for (std::uint32_t c = 0; c < branching; ++c) rows[c] = store + entries[node + c] * rowBytes;
        gathered(query, rows, static_cast<int>(branching), distances);
        std::uint32_t nearest = 0;
        for (std::uint32_t c = 1; c < branching; ++c) {
            if (distances[c] < distances[nearest]) nearest = c;
        }
        offer(distances[nearest], entries[node + nearest]);
        node = entries[node + branching + nearest];
        if (node == nullIndex) return;
    }
}

}  // namespace ostrel
