#pragma once

#include <iosfwd>
#include <vector>

#include "vision/base/interest_point.h"
#include "vision/base/layer.h"
#include "vision/recognition/random_forest.h"
#include "vision/recognition/target_records.h"

namespace ostrel {

// Descriptor words: four consecutive descriptor bytes make one word, the first byte most
// significant (b0 << 24 | b1 << 16 | b2 << 8 | b3).

// Appends the descriptor rows of records[index] as words: the first 64 bytes of each row, 16
// words per row. Rows narrower than 64 bytes are padded with zero bytes. An index outside
// `records` appends nothing.
void kpd2desc(const std::vector<KPD>& records, unsigned long index, std::vector<unsigned>& out);
// Appends the layer's rows as words: each complete group of four bytes of a row (in column
// order) gives one word; the bytes of a row that do not complete a group are dropped.
void layer2desc(const Layer<unsigned char>& layer, std::vector<unsigned>& out);

// The forest of image-target datasets: one image per target. Adds training from keypoint
// records or training entries, the descriptor store of a collection read from a file, voting
// with raw descriptor bytes and the compact stream form of collection files.
class RandomForestNVMT : public RandomForest {
public:
    // An empty forest with the image limit 1000.
    RandomForestNVMT(dType type, unsigned numTrees);
    ~RandomForestNVMT() override = default;
    RandomForestNVMT(const RandomForestNVMT&) = default;
    RandomForestNVMT& operator=(const RandomForestNVMT&) = default;

    using RandomForest::classify;

    // Adds one image per record from position imageCount() on (records the forest already holds
    // are passed over), through add_images(images, -1). False when the store would reach 2^28
    // descriptors (nothing is added then).
    bool train(const std::vector<KPD>& records);
    // The same with the entries' descriptor layers (layer2desc).
    bool train(const std::vector<NVCEntry>& entries);
    // One image from the entry's descriptor layer, through add_image.
    bool train(const NVCEntry& entry);

    // Rebuilds the descriptor store that belongs to a split table and tree array read from a
    // file: every record's rows through kpd2desc, in order. The store must then hold exactly
    // the descriptors the split table counts (descriptors of 16 words, so a forest of type 16);
    // otherwise the forest is emptied, inputRefused() is set and false returned.
    bool setDescriptors(const std::vector<KPD>& records);

    // Votes per image, as floats in image order, of `count` descriptors of `length` bytes stored
    // one after the other at `data`. Each descriptor is one query of the forest's width, its
    // bytes padded with zeros (or cut) to it, as the stored rows of a collection were padded, and
    // votes once per tree over at most 16 trees with the ratio test 0.7. Empty when the store is
    // empty.
    std::vector<float> classify(const unsigned char* data, int count, int length) const;

    // Stream form (collection files), little-endian: int32 descriptorType, uint32 S,
    // descriptors_split[S], uint32 F, forest[F]. The descriptor store is not part of it:
    // reading drops the store, and setDescriptors restores it. A stream that ends early, names
    // another descriptor type or holds a malformed split table or tree array sets failbit and
    // leaves the forest empty (inputRefused()).
    friend std::ostream& operator<<(std::ostream& out, const RandomForestNVMT& forest);
    friend std::istream& operator>>(std::istream& in, RandomForestNVMT& forest);
    // The stream form within at most `maxBytes` bytes: a split table or tree array whose count
    // claims more than that is refused before anything is allocated for it (failbit, the forest
    // left empty); otherwise as operator>>. Readers of a file entry pass the bytes it holds.
    friend std::istream& readBounded(std::istream& in, RandomForestNVMT& forest, std::uint64_t maxBytes);

protected:
    // The query words of `count` descriptors of `length` bytes: one descriptor of the forest's
    // width per row, zero-padded or cut (empty for a count or length of 0 or less).
    void pack(const unsigned char* data, int count, int length, std::vector<unsigned>& words) const;
};

// The forest of HE run-time datasets and of every training entry: a stricter search, and a
// classification that returns the matched point pairs spatial verification needs.
class RandomForestNVMT_HE : public RandomForestNVMT {
public:
    static constexpr unsigned kMaxDistance = 45;

    RandomForestNVMT_HE(dType type, unsigned numTrees) : RandomForestNVMT(type, numTrees) {}
    ~RandomForestNVMT_HE() override = default;
    RandomForestNVMT_HE(const RandomForestNVMT_HE&) = default;
    RandomForestNVMT_HE& operator=(const RandomForestNVMT_HE&) = default;

    using RandomForestNVMT::classify;
    using RandomForestNVMT::random_tree_search;

    // The search of RandomForest::random_tree_search with the ratio 0.7 that also requires the
    // best distance to be 45 or less; otherwise index = nullIndex, distance = 512.
    void random_tree_search(unsigned tree, const std::vector<unsigned>& query, unsigned queryIndex, unsigned& index,
                            unsigned& distance) const;

    // Votes per image for the descriptors at `data` (one query per descriptor, as
    // classify(data, count, length) makes them), counting a query descriptor only when every tree that found something found the
    // same stored descriptor (the HE search with `strictSearch`, else the ratio 0.7 search).
    // For each vote of image i, targetPoints[i] gets a point at the pixel position of the
    // matched keypoint of entries[i], framePoints[i] one at queryPoints[q]'s, distances[i] the
    // smallest distance the trees found. The three lists are resized to the image count
    // (existing lists keep their points). A match whose entry, keypoint or query point does
    // not exist casts no vote.
    std::vector<unsigned> classify(const unsigned char* data, int count, int length,
                                   const std::vector<InterestPoint>& queryPoints,
                                   std::vector<std::vector<InterestPoint>>& targetPoints,
                                   std::vector<std::vector<InterestPoint>>& framePoints,
                                   std::vector<std::vector<int>>& distances, const std::vector<NVCEntry>& entries,
                                   bool strictSearch) const;
};

}  // namespace ostrel
