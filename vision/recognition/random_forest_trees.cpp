#include "vision/recognition/random_forest_trees.h"

#include <algorithm>
#include <random>

#include "vision/compute/engine/random_generator.h"
#include "vision/recognition/random_forest.h"

namespace ostrel::forest_trees {

namespace {

constexpr std::uint32_t kNull = RandomForest::nullIndex;
constexpr std::uint32_t kBranching = RandomForest::branching;
constexpr std::uint32_t kLeafSize = RandomForest::maxLeafSize;
constexpr std::uint32_t kLeafFlag = RandomForest::leafFlag;
constexpr std::uint32_t kLengthShift = 31 - RandomForest::leafSizeBits;
constexpr std::uint32_t kIndexMask = 0xFFFFFFFFu >> (RandomForest::leafSizeBits + 1);

void appendLeafRun(std::vector<std::uint32_t>& forest, const std::uint32_t* indices, std::size_t n) {
    forest.push_back(indices[0] | kLeafFlag | static_cast<std::uint32_t>((n - 1) << kLengthShift));
    forest.insert(forest.end(), indices + 1, indices + n);
}

// Position (0 .. count-1) of the row nearest `query`: strict comparison from startDistance,
// so the first of equal distances wins.
std::uint32_t nearestOf(const Store& store, const unsigned char* query, const unsigned char* const* rows, int count,
                        std::uint32_t* distances) {
    store.path->gathered(query, rows, count, distances);
    std::uint32_t best = RandomForest::startDistance, position = 0;
    for (int i = 0; i < count; ++i) {
        if (distances[i] < best) {
            best = distances[i];
            position = static_cast<std::uint32_t>(i);
        }
    }
    return position;
}

}  // namespace

std::uint32_t draw(std::uint32_t k) {
    std::uniform_int_distribution<std::uint32_t> distribution(0, k);
    return distribution(NVRandGen::_engine);
}

void shuffle(std::uint32_t* first, std::size_t n) {
    if (n < 2) return;
    for (std::size_t p = 0; p + 1 < n; ++p) {
        const std::uint32_t j = draw(static_cast<std::uint32_t>(n - 1 - p));
        if (j != 0) std::swap(first[p], first[p + j]);
    }
}

void writeTree(std::vector<std::uint32_t>& forest, const std::vector<std::uint32_t>& order, const Store& store) {
    // The lists of the recursion are ranges of one buffer: a node's remaining indices are
    // grouped by centre in place (stably), so the children's lists are consecutive ranges.
    std::vector<std::uint32_t> list(order), grouped(order.size());
    std::vector<std::uint8_t> group(order.size());
    struct Pending {
        std::size_t begin, end;
        std::size_t childEntry;  // entry to point at this node; SIZE_MAX for the tree's root
    };
    std::vector<Pending> pending{{0, list.size(), SIZE_MAX}};
    std::vector<const unsigned char*> rows;
    std::vector<std::uint32_t> distances;
    while (!pending.empty()) {
        const Pending node = pending.back();
        pending.pop_back();
        if (node.childEntry != SIZE_MAX) forest[node.childEntry] = static_cast<std::uint32_t>(forest.size());
        const std::size_t count = node.end - node.begin;
        if (count <= kLeafSize) {
            appendLeafRun(forest, list.data() + node.begin, count);
            continue;
        }
        const std::size_t at = forest.size();
        forest.insert(forest.end(), list.begin() + static_cast<std::ptrdiff_t>(node.begin),
                      list.begin() + static_cast<std::ptrdiff_t>(node.begin + kBranching));
        forest.insert(forest.end(), kBranching, kNull);
        // Each centre against every remaining index in one call; the nearest centre wins, the
        // first of equal distances.
        const std::size_t rest = count - kBranching;
        rows.resize(rest);
        distances.resize(kBranching * rest);
        for (std::size_t i = 0; i < rest; ++i) rows[i] = store.row(list[node.begin + kBranching + i]);
        for (std::uint32_t c = 0; c < kBranching; ++c) {
            store.path->gathered(store.row(list[node.begin + c]), rows.data(), static_cast<int>(rest),
                                 distances.data() + c * rest);
        }
        std::size_t sizes[kBranching] = {};
        for (std::size_t i = 0; i < rest; ++i) {
            std::uint32_t best = RandomForest::startDistance, nearest = 0;
            for (std::uint32_t c = 0; c < kBranching; ++c) {
                if (distances[c * rest + i] < best) {
                    best = distances[c * rest + i];
                    nearest = c;
                }
            }
            group[node.begin + kBranching + i] = static_cast<std::uint8_t>(nearest);
            ++sizes[nearest];
        }
        std::size_t starts[kBranching];
        std::size_t next = node.begin + kBranching;
        for (std::uint32_t c = 0; c < kBranching; ++c) {
            starts[c] = next;
            next += sizes[c];
        }
        std::size_t fill[kBranching];
        std::copy(starts, starts + kBranching, fill);
        for (std::size_t i = node.begin + kBranching; i < node.end; ++i) grouped[fill[group[i]]++] = list[i];
        std::copy(grouped.begin() + static_cast<std::ptrdiff_t>(node.begin + kBranching),
                  grouped.begin() + static_cast<std::ptrdiff_t>(node.end),
                  list.begin() + static_cast<std::ptrdiff_t>(node.begin + kBranching));
        // Last pushed, first written: centre 0's subtree comes first, as in a recursion.
        for (std::uint32_t c = kBranching; c-- > 0;) {
            if (sizes[c] != 0) pending.push_back({starts[c], starts[c] + sizes[c], at + kBranching + c});
        }
    }
}

TreeForm readTree(const std::vector<std::uint32_t>& forest, unsigned tree) {
    TreeForm form;
    form.nodes.push_back({kNull, {}});
    const std::uint32_t root = tree < forest.size() ? forest[tree] : kNull;
    if (root == kNull || root >= forest.size()) return form;
    const auto addChild = [&form](std::uint32_t parent, std::uint32_t index) {
        const auto id = static_cast<std::uint32_t>(form.nodes.size());
        form.nodes.push_back({index, {}});
        form.nodes[parent].children.push_back(id);
        return id;
    };
    struct Pending {
        std::uint32_t offset, parent;
    };
    std::vector<Pending> pending{{root, 0}};
    while (!pending.empty()) {
        const Pending node = pending.back();
        pending.pop_back();
        const std::uint32_t first = forest[node.offset];
        if (first & kLeafFlag) {
            const std::uint32_t n = ((first & ~kLeafFlag) >> kLengthShift) + 1;
            addChild(node.parent, first & kIndexMask);
            for (std::uint32_t i = 1; i < n; ++i) addChild(node.parent, forest[node.offset + i]);
            continue;
        }
        for (std::uint32_t c = 0; c < kBranching; ++c) {
            const std::uint32_t id = addChild(node.parent, forest[node.offset + c]);
            const std::uint32_t child = forest[node.offset + kBranching + c];
            if (child != kNull) pending.push_back({child, id});
        }
    }
    return form;
}

void insert(TreeForm& tree, std::uint32_t index, const Store& store) {
    auto& nodes = tree.nodes;
    const unsigned char* descriptor = store.row(index);
    std::uint32_t current = 0;
    std::vector<const unsigned char*> rows;
    std::vector<std::uint32_t> distances;
    for (;;) {
        const auto& children = nodes[current].children;
        const bool internal = std::any_of(children.begin(), children.end(),
                                          [&](std::uint32_t c) { return !nodes[c].children.empty(); });
        if (!internal) break;
        rows.clear();
        for (std::uint32_t c : children) rows.push_back(store.row(nodes[c].index));
        distances.resize(rows.size());
        current = children[nearestOf(store, descriptor, rows.data(), static_cast<int>(rows.size()), distances.data())];
    }
    const auto id = static_cast<std::uint32_t>(nodes.size());
    nodes.push_back({index, {}});
    auto& children = nodes[current].children;
    children.push_back(id);
    if (children.size() <= kLeafSize) return;
    shuffle(children.data(), children.size());
    const unsigned char* kept[kBranching];
    std::uint32_t keptDistances[kBranching];
    for (std::uint32_t c = 0; c < kBranching; ++c) kept[c] = store.row(nodes[children[c]].index);
    while (children.size() > kBranching) {
        const std::uint32_t moved = children.back();
        children.pop_back();
        const std::uint32_t to = nearestOf(store, store.row(nodes[moved].index), kept, kBranching, keptDistances);
        nodes[children[to]].children.push_back(moved);
    }
}

void writeTrees(std::vector<std::uint32_t>& forest, const std::vector<TreeForm>& trees) {
    const auto count = static_cast<std::uint32_t>(trees.size());
    forest.assign(count, kNull);
    if (count == 0) return;
    std::vector<std::uint32_t> leaf;
    struct Pending {
        std::uint32_t node;
        std::size_t entry;
    };
    std::vector<Pending> pending;
    for (std::uint32_t t = 0; t < count; ++t) {
        const auto& nodes = trees[t].nodes;
        if (nodes.empty() || nodes[0].children.empty()) continue;
        pending.push_back({0, t});
        while (!pending.empty()) {
            const Pending item = pending.back();
            pending.pop_back();
            forest[item.entry] = static_cast<std::uint32_t>(forest.size());
            const auto& children = nodes[item.node].children;
            const bool bucket = std::all_of(children.begin(), children.end(),
                                            [&](std::uint32_t c) { return nodes[c].children.empty(); });
            if (bucket) {
                leaf.clear();
                for (std::uint32_t c : children) leaf.push_back(nodes[c].index);
                appendLeafRun(forest, leaf.data(), leaf.size());
                continue;
            }
            const std::size_t at = forest.size();
            for (std::uint32_t c : children) forest.push_back(nodes[c].index);
            forest.insert(forest.end(), children.size(), kNull);
            for (std::size_t c = children.size(); c-- > 0;) {
                if (!nodes[children[c]].children.empty()) pending.push_back({children[c], at + children.size() + c});
            }
        }
    }
    // Trees are empty only all together: the table of a forest without descriptors.
    if (forest.size() == count) forest[0] = count;
}

bool wellFormedSplit(const std::vector<std::uint32_t>& split, std::uint64_t count) {
    if (split.empty()) return count == 0;
    if (!std::is_sorted(split.begin(), split.end())) return false;
    return split.back() == count;
}

bool wellFormed(const std::vector<std::uint32_t>& forest, std::uint32_t count) {
    if (forest.empty()) return true;  // a forest of no trees
    const std::size_t size = forest.size();
    const std::uint32_t trees = forest[0];
    if (trees == 0 || trees > size) return false;
    if (count == 0) {
        return size == trees && std::all_of(forest.begin() + 1, forest.end(), [](std::uint32_t e) { return e == kNull; });
    }
    if (count >= RandomForest::maxDescriptors) return false;
    // Every node is reached once, children lie after their parent's entries: walks end, and
    // the tree form of the array is no larger than the array. Every descriptor appears once per
    // tree and no leaf lies deeper than maxTreeDepth internal nodes: a search costs at most
    // 4 distances per level and 8 in its leaf, however the array was made.
    std::vector<bool> reached(size, false);
    // A tree's descriptor indices, checked for repeats once it is walked (its size, not the
    // claimed descriptor count, bounds the memory).
    std::vector<std::uint32_t> inTree;
    struct Pending {
        std::uint32_t node, depth;
    };
    std::vector<Pending> pending;
    for (std::uint32_t t = 0; t < trees; ++t) {
        const std::uint32_t root = forest[t];
        if (root < trees || root >= size) return false;
        inTree.clear();
        pending.push_back({root, 0});
        while (!pending.empty()) {
            const auto [node, depth] = pending.back();
            pending.pop_back();
            if (reached[node]) return false;
            reached[node] = true;
            const std::uint32_t first = forest[node];
            if (first & kLeafFlag) {
                const std::uint32_t n = ((first & ~kLeafFlag) >> kLengthShift) + 1;
                if (size - node < n || (first & kIndexMask) >= count) return false;
                inTree.push_back(first & kIndexMask);
                for (std::uint32_t i = 1; i < n; ++i) {
                    if (forest[node + i] >= count) return false;
                    inTree.push_back(forest[node + i]);
                }
                continue;
            }
            if (size - node < 2 * kBranching || depth >= RandomForest::maxTreeDepth) return false;
            for (std::uint32_t c = 0; c < kBranching; ++c) {
                if (forest[node + c] >= count) return false;
                inTree.push_back(forest[node + c]);
                const std::uint32_t child = forest[node + kBranching + c];
                if (child == kNull) continue;
                if (child < node + 2 * kBranching || child >= size) return false;
                pending.push_back({child, depth + 1});
            }
        }
        std::sort(inTree.begin(), inTree.end());
        if (std::adjacent_find(inTree.begin(), inTree.end()) != inTree.end()) return false;
    }
    return true;
}

}  // namespace ostrel::forest_trees
