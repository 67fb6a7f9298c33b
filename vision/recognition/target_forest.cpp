#include "vision/recognition/target_forest.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "vision/recognition/forest_stream_io.h"
#include "vision/recognition/random_forest_descend.h"

namespace ostrel {

namespace {

constexpr unsigned kImageLimit = 1000;
constexpr unsigned kVotingTrees = 16;
constexpr float kRatio = 0.7f;
constexpr int kRowBytes = 64;

unsigned word(const unsigned char* b) {
    return (unsigned{b[0]} << 24) | (unsigned{b[1]} << 16) | (unsigned{b[2]} << 8) | unsigned{b[3]};
}

}  // namespace

void kpd2desc(const std::vector<KPD>& records, unsigned long index, std::vector<unsigned>& out) {
    if (index >= records.size()) return;
    const Layer<unsigned char>& layer = records[index].descriptors;
    const int width = std::min(layer.width * layer.channels, kRowBytes);
    unsigned char row[kRowBytes];
    for (int r = 0; r < layer.height; ++r) {
        std::fill(row, row + kRowBytes, 0);
        if (width > 0) std::copy(layer.ptr(0, r), layer.ptr(0, r) + width, row);
        for (int w = 0; w < kRowBytes / 4; ++w) out.push_back(word(row + 4 * w));
    }
}

void layer2desc(const Layer<unsigned char>& layer, std::vector<unsigned>& out) {
    unsigned char group[4];
    for (int r = 0; r < layer.height; ++r) {
        for (int x = 0; x + 4 <= layer.width; x += 4) {
            for (int b = 0; b < 4; ++b) group[b] = *layer.ptr(x + b, r);
            out.push_back(word(group));
        }
    }
}

RandomForestNVMT::RandomForestNVMT(dType type, unsigned numTrees) : RandomForest(type, numTrees, kImageLimit) {}

bool RandomForestNVMT::train(const std::vector<KPD>& records) {
    std::vector<std::vector<unsigned>> images;
    for (std::size_t i = imageCount(); i < records.size(); ++i) kpd2desc(records, i, images.emplace_back());
    return add_images(images, -1);
}

bool RandomForestNVMT::train(const std::vector<NVCEntry>& entries) {
    std::vector<std::vector<unsigned>> images;
    for (std::size_t i = imageCount(); i < entries.size(); ++i) layer2desc(entries[i].descriptors, images.emplace_back());
    return add_images(images, -1);
}

bool RandomForestNVMT::train(const NVCEntry& entry) {
    std::vector<unsigned> image;
    layer2desc(entry.descriptors, image);
    return add_image(image);
}

bool RandomForestNVMT::setDescriptors(const std::vector<KPD>& records) {
    descriptors.clear();
    for (std::size_t i = 0; i < records.size(); ++i) kpd2desc(records, i, descriptors);
    const std::uint64_t counted = descriptors_split.empty() ? 0 : descriptors_split.back();
    if (descriptors.size() != counted * descriptorType) {
        refuseInput();
        return false;
    }
    return true;
}

void RandomForestNVMT::pack(const unsigned char* data, int count, int length, std::vector<unsigned>& words) const {
    words.clear();
    if (count <= 0 || length <= 0 || !data) return;
    // One query per row: rows narrower than the stored descriptors (ORB rows of 32 bytes against
    // a collection's 64-byte rows) are padded with zero bytes as the stored rows were, wider ones
    // cut. Packing rows straight through would pair unrelated descriptors into one query.
    const std::size_t width = std::size_t{descriptorType} * 4;
    const std::size_t taken = std::min(width, static_cast<std::size_t>(length));
    std::vector<unsigned char> row(width, 0);
    words.reserve(std::size_t(count) * descriptorType);
    for (int r = 0; r < count; ++r) {
        std::copy_n(data + std::size_t(r) * std::size_t(length), taken, row.begin());
        for (std::size_t at = 0; at < width; at += 4) words.push_back(word(row.data() + at));
    }
}

std::vector<float> RandomForestNVMT::classify(const unsigned char* data, int count, int length) const {
    std::vector<unsigned> words;
    pack(data, count, length, words);
    std::vector<unsigned> votes;
    RandomForest::classify(words, votes, kVotingTrees);
    return std::vector<float>(votes.begin(), votes.end());
}

std::ostream& operator<<(std::ostream& out, const RandomForestNVMT& forest) {
    forest_io::writeWord(out, forest.descriptorType);
    forest_io::writeWords(out, forest.descriptors_split);
    forest_io::writeWords(out, forest.forest);
    return out;
}

std::istream& operator>>(std::istream& in, RandomForestNVMT& forest) { return readBounded(in, forest, UINT64_MAX); }

std::istream& readBounded(std::istream& in, RandomForestNVMT& forest, std::uint64_t maxBytes) {
    // The words each array may still claim: the bytes left after the type and both counts.
    const std::uint64_t words = maxBytes == UINT64_MAX ? UINT64_MAX : (maxBytes >= 12 ? (maxBytes - 12) / 4 : 0);
    std::uint32_t type = 0;
    bool read = forest_io::readWord(in, type) && type == forest.descriptorType &&
                forest_io::readWords(in, forest.descriptors_split, words);
    read = read && forest_io::readWords(in, forest.forest,
                                        words == UINT64_MAX ? UINT64_MAX : words - forest.descriptors_split.size());
    // The store belonged to the previous array; setDescriptors brings the one of this array.
    forest.descriptors.clear();
    if (!read) {
        forest.refuseInput();
        in.setstate(std::ios::failbit);
    } else if (!forest.acceptLoaded(false)) {
        in.setstate(std::ios::failbit);
    }
    return in;
}

void RandomForestNVMT_HE::random_tree_search(unsigned tree, const std::vector<unsigned>& query, unsigned queryIndex,
                                             unsigned& index, unsigned& distance) const {
    RandomForest::random_tree_search(tree, query, queryIndex, index, distance, kRatio);
    // The ratio test passed (0 / 0 included); the best must also be near.
    if (index != nullIndex && distance > kMaxDistance) {
        index = nullIndex;
        distance = noMatchDistance;
    }
}

std::vector<unsigned> RandomForestNVMT_HE::classify(const unsigned char* data, int count, int length,
                                                    const std::vector<InterestPoint>& queryPoints,
                                                    std::vector<std::vector<InterestPoint>>& targetPoints,
                                                    std::vector<std::vector<InterestPoint>>& framePoints,
                                                    std::vector<std::vector<int>>& distances,
                                                    const std::vector<NVCEntry>& entries, bool strictSearch) const {
    std::vector<unsigned> words;
    pack(data, count, length, words);
    const std::size_t images = imageCount();
    std::vector<unsigned> votes(images, 0);
    targetPoints.resize(images);
    framePoints.resize(images);
    distances.resize(images);
    if (!searchable() || words.size() < descriptorType) return votes;
    const unsigned trees = treeCount();
    const auto queries = static_cast<unsigned>(words.size() / descriptorType);
    for (unsigned q = 0; q < queries; ++q) {
        std::uint32_t agreed = nullIndex, nearest = startDistance;
        bool ambiguous = false;
        for (unsigned t = 0; t < trees && !ambiguous; ++t) {
            unsigned index, distance;
            if (strictSearch) {
                random_tree_search(t, words, q, index, distance);
            } else {
                RandomForest::random_tree_search(t, words, q, index, distance, kRatio);
            }
            if (index == nullIndex) continue;
            ambiguous = agreed != nullIndex && agreed != index;
            agreed = index;
            nearest = std::min(nearest, distance);
        }
        // Only a descriptor every finding tree agrees on is a match.
        if (ambiguous || agreed == nullIndex) continue;
        const std::uint32_t image = imageOf(agreed);
        const std::uint32_t keypoint = agreed - (image == 0 ? 0 : descriptors_split[image - 1]);
        if (image >= entries.size() || keypoint >= entries[image].keypoints.size() || q >= queryPoints.size()) {
            continue;
        }
        ++votes[image];
        targetPoints[image].emplace_back().coordsPixel = entries[image].keypoints[keypoint].coordsPixel;
        framePoints[image].emplace_back().coordsPixel = queryPoints[q].coordsPixel;
        distances[image].push_back(static_cast<int>(nearest));
    }
    return votes;
}

}  // namespace ostrel
