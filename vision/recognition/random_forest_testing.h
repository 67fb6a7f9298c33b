#pragma once

// Helpers for the forest tests: descriptors, the tree walk that collects a tree's indices, and
// the random draws the trees are built from, written out independently of the forest code.
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace ostrel::testing {

// `count` random descriptors of `words` words each, one after the other.
inline std::vector<unsigned> randomWords(std::size_t count, unsigned words, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned> out(count * words);
    for (auto& w : out) w = static_cast<unsigned>(random());
    return out;
}

// Descriptor i of a word table as an image of its own.
inline std::vector<std::vector<unsigned>> oneImagePerDescriptor(const std::vector<unsigned>& words, unsigned type) {
    std::vector<std::vector<unsigned>> images;
    for (std::size_t at = 0; at + type <= words.size(); at += type) images.emplace_back(words.begin() + at, words.begin() + at + type);
    return images;
}

inline unsigned hamming(const unsigned* a, const unsigned* b, unsigned words) {
    unsigned d = 0;
    for (unsigned w = 0; w < words; ++w) d += static_cast<unsigned>(std::popcount(a[w] ^ b[w]));
    return d;
}

// Every descriptor index tree `tree` of a flat forest array holds (centres and leaf entries),
// in the order a depth-first walk meets them.
inline std::vector<std::uint32_t> treeIndices(const std::vector<std::uint32_t>& forest, unsigned tree) {
    std::vector<std::uint32_t> found, pending{forest[tree]};
    while (!pending.empty()) {
        const std::uint32_t node = pending.back();
        pending.pop_back();
        if (node == 0xFFFFFFFFu || node >= forest.size()) continue;
        const std::uint32_t first = forest[node];
        if (first & 0x80000000u) {
            const std::uint32_t n = ((first & 0x7FFFFFFFu) >> 28) + 1;
            found.push_back(first & 0x0FFFFFFFu);
            for (std::uint32_t i = 1; i < n; ++i) found.push_back(forest[node + i]);
            continue;
        }
        for (int c = 3; c >= 0; --c) {
            found.push_back(forest[node + c]);
            pending.push_back(forest[node + 4 + c]);
        }
    }
    return found;
}

// The permutations the forest's trees take: 0 .. n-1 shuffled once per tree (cumulatively) by
// the forward Fisher-Yates pass, drawing from a minimal-standard engine with `seed`.
inline std::vector<std::vector<std::uint32_t>> treePermutations(std::uint32_t n, unsigned trees, std::uint32_t seed) {
    std::minstd_rand engine(seed);
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
    std::vector<std::vector<std::uint32_t>> out;
    for (unsigned t = 0; t < trees; ++t) {
        for (std::uint32_t p = 0; n > 1 && p + 1 < n; ++p) {
            const std::uint32_t j = std::uniform_int_distribution<std::uint32_t>(0, n - 1 - p)(engine);
            if (j != 0) std::swap(order[p], order[p + j]);
        }
        out.push_back(order);
    }
    return out;
}

}  // namespace ostrel::testing
