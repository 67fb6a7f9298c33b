#pragma once

// Internal to the random forest: writing trees into the flat array, the tree form used while
// descriptors are inserted one by one, and the random draws of both.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vision/compute/hamming/hamming_kernels.h"

namespace ostrel::forest_trees {

// The descriptor store as the tree code reads it: row i starts at `first + i * rowBytes`.
struct Store {
    const unsigned char* first;
    std::size_t rowBytes;
    const cmp::kernels::HammingPath* path;

    const unsigned char* row(std::uint32_t index) const { return first + index * rowBytes; }
    std::uint32_t distance(std::uint32_t a, std::uint32_t b) const { return path->pair(row(a), row(b)); }
};

// A uniform draw from [0, k] of the engine's process-wide random source.
std::uint32_t draw(std::uint32_t k);
// The forward Fisher-Yates pass: for p = 0 .. n-2, j = draw(n - 1 - p), swap p and p + j
// when j is not 0.
void shuffle(std::uint32_t* first, std::size_t n);

// Appends one tree over the descriptor indices of `order` (in that order) to `forest`, depth
// first; returns nothing, the caller records the tree's offset before the call.
void writeTree(std::vector<std::uint32_t>& forest, const std::vector<std::uint32_t>& order, const Store& store);

// One tree as a node list: nodes[0] is the tree's root (index nullIndex); a node whose
// children all have no children is a bucket (a leaf run in the array), any other node with
// children is internal and has exactly four.
struct TreeForm {
    struct Node {
        std::uint32_t index;
        std::vector<std::uint32_t> children;  // positions in `nodes`
    };
    std::vector<Node> nodes;
};

// Tree `tree` of a well-formed array.
TreeForm readTree(const std::vector<std::uint32_t>& forest, unsigned tree);
// Inserts descriptor `index`: down through the nearest child to a bucket (or a childless
// node), appended there; a node left with more than 8 children is shuffled and its surplus
// children past the first 4 move under the nearest of those 4.
void insert(TreeForm& tree, std::uint32_t index, const Store& store);
// The flat array of the trees, in tree order.
void writeTrees(std::vector<std::uint32_t>& forest, const std::vector<TreeForm>& trees);

// True when `forest` is a well-formed array over `count` descriptors (see RandomForest).
bool wellFormed(const std::vector<std::uint32_t>& forest, std::uint32_t count);
// True when `split` never falls and ends at `count` (empty only for no descriptors).
bool wellFormedSplit(const std::vector<std::uint32_t>& split, std::uint64_t count);

}  // namespace ostrel::forest_trees
