#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/match.h"
#include "vision/base/serializable.h"

namespace cmp::kernels {
struct HammingPath;
}

namespace ostrel {

// Width of one stored descriptor in 32-bit words. 8 words (256 bits) select the 256-bit
// Hamming distance, 16 words (512 bits) the 512-bit one; no other width is used.
enum dType : std::uint32_t {
    DescriptorWords256 = 8,
    DescriptorWords512 = 16,
};

// An index of binary descriptors grouped into images (an image is any set of descriptors that is
// recognised together: the keypoints of one target, the one descriptor of one map point), held
// as a forest of randomised hierarchical clustering trees. It answers how many query descriptors
// find their approximate nearest neighbour in each image (classify) and, per query descriptor,
// which stored descriptor is nearest within a distance limit and a ratio test (match).
//
// Descriptors are `descriptorType` consecutive words; the forest never looks inside the words,
// so stored descriptors and queries must pack their bytes the same way (the engine packs four
// bytes per word, first byte most significant).
//
// Stored form. The forest is searched and stored as one flat array of uint32 entries (a stored
// format: maps, map collections and target collections carry it):
//   - entries 0 .. T-1: offset of each tree's root node; entry 0 is T itself (tree 0 starts
//     right after the table). A forest without descriptors is exactly [T, 0xFFFFFFFF, ...].
//   - internal node: 4 centre entries (descriptor indices, top bit clear), then 4 child
//     entries, each the offset of the node built from the descriptors nearest that centre, or
//     0xFFFFFFFF when none was. Centres do not reappear below.
//   - leaf run of n entries, 1 <= n <= 8: first entry = index | 0x80000000 | ((n - 1) << 28),
//     then n - 1 plain indices.
//   - trees follow each other in tree order; inside a tree nodes are written depth first (a
//     node, then the subtrees of centres 0, 1, 2, 3), so every child lies after its parent.
// Descriptor indices therefore stay below 2^28. `descriptors_split` holds one entry per image,
// the cumulative descriptor count up to and including that image.
//
// Untrusted arrays. Whatever comes from a stored form (composite, streamed or byte stream) is
// checked before it can be searched: the first entry, every offset inside the array and after
// its parent, every node reached once, descriptor indices below the descriptor count and each
// descriptor once per tree, no leaf deeper than maxTreeDepth internal nodes (so a search's cost
// is bounded whatever the array: a chain of nodes would make every query walk all of it), a
// split table that never falls and ends at that count, and a descriptor type equal to the
// forest's. A forest that fails is left empty (the root table of its tree count, no
// descriptors, no images) and inputRefused() tells so; no search ever reads outside the arrays.
//
// Randomness. Tree building and incremental insertion draw from the engine's process-wide
// random source (NVRandGen), seeded per process; seed NVRandGen::_engine for repeatable trees.
//
// Threads. The forest has no lock: its owner keeps writers (adding, deleting, loading, reset)
// apart from readers. Queries are const and may run on any number of threads at once.
class RandomForest : public Serializable {
public:
    static constexpr std::uint32_t branching = 4;
    static constexpr std::uint32_t maxLeafSize = 8;
    static constexpr std::uint32_t leafSizeBits = 3;
    static constexpr std::uint32_t nullIndex = 0xFFFFFFFFu;
    static constexpr std::uint32_t leafFlag = 0x80000000u;
    static constexpr std::uint32_t startDistance = 0xFFFFFFFFu;
    // Descriptor indices are held in 28 bits; a store never reaches this many descriptors.
    static constexpr std::uint32_t maxDescriptors = 1u << 28;
    // The distance a search reports when it finds nothing.
    static constexpr std::uint32_t noMatchDistance = 512;
    // The most internal nodes a search may pass on its way to a leaf in a loaded forest. Trees
    // built from real descriptors stay far below it (a few times log4 of their size); only a tree
    // over hundreds of identical descriptors, which all follow the first centre, grows a chain as
    // long.
    static constexpr std::uint32_t maxTreeDepth = 64;

    using DistanceKernel = std::uint32_t (*)(const unsigned int*, const unsigned int*);

    // An empty forest of `numTrees` trees (0 trees: an empty array). Images up to `imageLimit`
    // are added by rebuilding every tree; beyond it they are inserted into the existing trees.
    // A type other than 8 or 16 words is misuse (std::invalid_argument).
    RandomForest(dType type, unsigned numTrees, unsigned imageLimit);
    // Appends every image and builds the trees in one pass when there are fewer than
    // `imageLimit` images, else inserts them as add_images(images, -1) does.
    RandomForest(const std::vector<std::vector<unsigned>>& images, dType type, unsigned numTrees,
                 unsigned imageLimit);
    // Takes `split` as the split table and the first count * type words of `descriptors`, then
    // builds the trees over `count` descriptors. Inconsistent arguments (fewer words than
    // count descriptors, a split table that falls or does not end at count, 2^28 descriptors or
    // more) leave an empty forest and inputRefused() true.
    RandomForest(std::vector<unsigned>& descriptors, unsigned count, dType type, unsigned numTrees,
                 std::vector<unsigned>& split, unsigned imageLimit);
    ~RandomForest() override;
    RandomForest(const RandomForest&);
    RandomForest& operator=(const RandomForest&);

    // Empties the forest keeping its tree count (forest[0], or 0 for an empty array), with a new
    // descriptor type and image limit.
    void reset(dType type, unsigned imageLimit);
    // The same with a new tree count; 0 trees leave the array empty.
    void reset(dType type, unsigned numTrees, unsigned imageLimit);

    // Appends one image (whole descriptors of `image`; trailing words that do not make one are
    // ignored). Up to the image limit every tree is rebuilt; beyond it the image's descriptors
    // are inserted into each tree in turn on the calling thread. Returns false, and changes
    // nothing, when the store would reach 2^28 descriptors.
    bool add_image(const std::vector<unsigned>& image);
    // Appends the images. Up to the image limit every tree is rebuilt; beyond it one task per
    // tree, tagged with `ownerId`, inserts the new images into its tree on queue 0 of the
    // engine's thread pool, and the call waits for all of them. Tasks the pool does not run (a
    // stop in progress, ThreadPool::stopForId) are run on the calling thread instead, so the
    // trees always end up holding every stored descriptor. If the pool cannot be started its
    // std::runtime_error is rethrown after the trees were completed on the calling thread.
    // Must not be called from a task of pool queue 0 (the tasks would wait behind it).
    // Returns false, and changes nothing, when the store would reach 2^28 descriptors.
    bool add_images(const std::vector<std::vector<unsigned>>& images, long ownerId);
    // Removes the first stored image equal to `image` (word for word, whole images only) and
    // rebuilds every tree over the remaining descriptors. An image that is not stored prints
    // "** IMAGE NOT PRESENT IN THE FOREST! " and a newline to standard output; the store stays
    // and the trees are rebuilt all the same.
    void delete_image(const std::vector<unsigned>& image);
    void delete_images(const std::vector<std::vector<unsigned>>& images);

    // Adds to votes[image] one vote per tree (the first `nTrees`; 0 or more than the tree count
    // means all) and per query descriptor (the first `nQueries` whole descriptors of `query`)
    // whose search in that tree passes the ratio test 0.7. `votes` grows to the image count
    // when it is shorter.
    void classify(const std::vector<unsigned>& query, std::vector<unsigned>& votes, unsigned nQueries,
                  unsigned nTrees) const;
    // Nothing happens on an empty store; otherwise `votes` is resized to the image count (kept
    // counts are added to) and every whole descriptor of `query` votes.
    void classify(const std::vector<unsigned>& query, std::vector<unsigned>& votes, unsigned nTrees) const;
    // The image with the most votes (the first of equal maxima), or nullIndex when the store is
    // empty or no image received a vote.
    unsigned classify(const std::vector<unsigned>& query, unsigned nTrees) const;

    // Appends at most one Match per query descriptor (the first `nQueries`). Matches carry the
    // forest side first: queryIdx = split[u] - split[0] for the image u of the found descriptor
    // (the image index in a forest of one descriptor per image), trainIdx = the query index,
    // distance = the Hamming distance, auxDistance FLT_MAX. Each tree's search (with `ratio`)
    // proposes one candidate per query; of the candidates, the nearest of each image stays and
    // the one with the LOWEST image (not the nearest) is tested: it is kept unless its
    // distance exceeds `maxDistance` or, with another image's candidate next, its distance
    // over that one's exceeds `ratio`. Stored-map relocalisation reads matches this way.
    void match(const std::vector<unsigned>& query, std::vector<Match>& out, unsigned nQueries, unsigned nTrees,
               float ratio, int maxDistance) const;
    // match() over every whole descriptor of `query`; empty on an empty store.
    std::vector<Match> matchAgainstTree(const std::vector<unsigned>& query, unsigned nTrees, float ratio,
                                        int maxDistance) const;

    // One tree's search for query descriptor `queryIndex`: the greedy descent through the
    // nearest centre of each level into one leaf run, with best and second the two smallest
    // distances met. When best / second (as floats) exceeds `ratio`, index = nullIndex and
    // distance = 512; otherwise index = the best descriptor, distance = best (0 / 0 passes). A
    // tree, query or store that does not exist gives nullIndex and 512.
    void random_tree_search(unsigned tree, const std::vector<unsigned>& query, unsigned queryIndex, unsigned& index,
                            unsigned& distance, float ratio) const;

    // Stored form: "forest", "descriptors", "descriptors_split", each an array of uint32.
    // Absent keys keep the member; the descriptor type, image limit and tree count (forest[0])
    // are not stored apart. A loaded forest is checked (see above); loading never rebuilds.
    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override;
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void onLoaded() override;

    // Byte stream form, little-endian uint32: descriptorType, n1, descriptors[n1], n2,
    // descriptors_split[n2], n3, forest[n3]. A stream that ends early, names another descriptor
    // type or holds a malformed forest sets failbit and leaves the forest empty.
    friend std::ostream& operator<<(std::ostream& out, const RandomForest& forest);
    friend std::istream& operator>>(std::istream& in, RandomForest& forest);

    dType getDescriptorType() const { return descriptorType; }
    unsigned getImageLimit() const { return imageLimit; }
    // forest[0], or 0 for an empty array.
    unsigned treeCount() const;
    std::size_t imageCount() const { return descriptors_split.size(); }
    std::size_t descriptorCount() const { return descriptors.size() / descriptorType; }
    const std::vector<std::uint32_t>& getForest() const { return forest; }
    const std::vector<std::uint32_t>& getDescriptors() const { return descriptors; }
    const std::vector<std::uint32_t>& getDescriptorsSplit() const { return descriptors_split; }
    // True when the last load or construction from given arrays was refused and left the
    // forest empty.
    bool inputRefused() const { return inputRefused_; }

protected:
    // The image of descriptor `index`: the position of the first split entry above it.
    std::uint32_t imageOf(std::uint32_t index) const;
    // True when the arrays can be searched: a non-empty store whose size matches the split
    // table. Derived forests that fill the store themselves rely on it.
    bool searchable() const;
    // The Hamming paths of the descriptor width, for searching many rows at once.
    const cmp::kernels::HammingPath& hammingPath() const { return *path_; }
    // Calls offer(distance, index) for the nearest centre of every level of tree `tree` and
    // for every entry of the leaf run the descent ends in. The tree and the store must be
    // searchable.
    template <typename Offer>
    void descend(unsigned tree, const unsigned char* query, Offer&& offer) const;
    // Checks the arrays as a load must (the descriptor store only when `withStore`); on failure
    // empties the forest, sets inputRefused() and returns false.
    bool acceptLoaded(bool withStore);
    // Empties the forest to the root table of its tree count and sets inputRefused().
    void refuseInput();

    dType descriptorType;
    unsigned imageLimit;
    DistanceKernel distanceKernel;
    std::vector<std::uint32_t> forest;
    std::vector<std::uint32_t> descriptors;
    std::vector<std::uint32_t> descriptors_split;

private:
    void selectKernel(dType type);
    // Rebuilds every tree of the current tree count over all stored descriptors.
    void buildTrees();
    void buildTrees(unsigned numTrees);
    // Appends the whole descriptors of the images with their split entries; false (nothing
    // appended) when the store would reach 2^28 descriptors.
    bool appendImages(const std::vector<std::vector<unsigned>>& images);
    // Inserts descriptors first .. descriptorCount()-1 into every tree through the tree form,
    // on the calling thread or, with `pooled`, one pool task per tree.
    void insertDescriptors(std::uint32_t first, bool pooled, long ownerId);
    // Removes the first image equal to `image`; false (store unchanged) when none is.
    bool removeImage(const std::vector<unsigned>& image);

    const cmp::kernels::HammingPath* path_ = nullptr;
    // The tree count of an empty forest after a refused load.
    unsigned plannedTrees_ = 0;
    bool inputRefused_ = false;
    // A streamed read has delivered a member since its start; onLoaded checks it once.
    bool streamedLoad_ = false;
};

}  // namespace ostrel
