#include "vision/recognition/random_forest.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <stdexcept>

#include "vision/compute/hamming/hamming_distance.h"
#include "vision/compute/hamming/hamming_kernels.h"
#include "vision/recognition/random_forest_trees.h"

namespace ostrel {

namespace {

dType checkedType(dType type) {
    if (type != DescriptorWords256 && type != DescriptorWords512) {
        throw std::invalid_argument("random forest descriptors are 8 or 16 words wide");
    }
    return type;
}

}  // namespace

RandomForest::RandomForest(dType type, unsigned numTrees, unsigned limit)
    : descriptorType(checkedType(type)), imageLimit(limit) {
    selectKernel(type);
    reset(type, numTrees, limit);
}

RandomForest::RandomForest(const std::vector<std::vector<unsigned>>& images, dType type, unsigned numTrees,
                           unsigned limit)
    : RandomForest(type, numTrees, limit) {
    if (images.size() < limit) {
        if (!appendImages(images)) {
            inputRefused_ = true;
            return;
        }
        buildTrees();
    } else if (!add_images(images, -1)) {
        inputRefused_ = true;
    }
}

RandomForest::RandomForest(std::vector<unsigned>& source, unsigned count, dType type, unsigned numTrees,
                           std::vector<unsigned>& split, unsigned limit)
    : RandomForest(type, numTrees, limit) {
    const std::uint64_t words = std::uint64_t{count} * type;
    if (count >= maxDescriptors || words > source.size() || !forest_trees::wellFormedSplit(split, count)) {
        inputRefused_ = true;
        return;
    }
    descriptors_split = split;
    descriptors.assign(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(words));
    buildTrees();
}

RandomForest::~RandomForest() = default;
RandomForest::RandomForest(const RandomForest&) = default;
RandomForest& RandomForest::operator=(const RandomForest&) = default;

void RandomForest::selectKernel(dType type) {
    if (type == DescriptorWords256) {
        distanceKernel = static_cast<DistanceKernel>(&cmp::hamming_distance_256);
        path_ = &cmp::kernels::bestHammingPath256();
    } else {
        distanceKernel = static_cast<DistanceKernel>(&cmp::hamming_distance_512);
        path_ = &cmp::kernels::bestHammingPath512();
    }
}

void RandomForest::reset(dType type, unsigned limit) { reset(type, treeCount(), limit); }

void RandomForest::reset(dType type, unsigned numTrees, unsigned limit) {
    descriptorType = checkedType(type);
    imageLimit = limit;
    selectKernel(type);
    descriptors.clear();
    descriptors_split.clear();
    plannedTrees_ = numTrees;
    buildTrees(numTrees);
}

unsigned RandomForest::treeCount() const { return forest.empty() ? 0 : forest[0]; }

std::uint32_t RandomForest::imageOf(std::uint32_t index) const {
    return static_cast<std::uint32_t>(std::upper_bound(descriptors_split.begin(), descriptors_split.end(), index) -
                                      descriptors_split.begin());
}

bool RandomForest::searchable() const {
    return !descriptors_split.empty() && !forest.empty() &&
           descriptors.size() == std::uint64_t{descriptors_split.back()} * descriptorType;
}

void RandomForest::buildTrees() { buildTrees(treeCount()); }

void RandomForest::buildTrees(unsigned numTrees) {
    forest.clear();
    if (numTrees == 0) return;
    forest.assign(numTrees, nullIndex);
    const auto count = static_cast<std::uint32_t>(descriptorCount());
    if (count == 0) {
        forest[0] = numTrees;
        return;
    }
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    const forest_trees::Store store{reinterpret_cast<const unsigned char*>(descriptors.data()),
                                    std::size_t{descriptorType} * sizeof(std::uint32_t), path_};
    // Each tree takes the next permutation of the same buffer.
    for (unsigned t = 0; t < numTrees; ++t) {
        forest_trees::shuffle(order.data(), order.size());
        forest[t] = static_cast<std::uint32_t>(forest.size());
        forest_trees::writeTree(forest, order, store);
    }
}

bool RandomForest::appendImages(const std::vector<std::vector<unsigned>>& images) {
    std::uint64_t total = descriptorCount();
    for (const auto& image : images) total += image.size() / descriptorType;
    if (total >= maxDescriptors) return false;
    std::uint32_t count = static_cast<std::uint32_t>(descriptorCount());
    for (const auto& image : images) {
        const std::size_t whole = image.size() / descriptorType;
        descriptors.insert(descriptors.end(), image.begin(),
                           image.begin() + static_cast<std::ptrdiff_t>(whole * descriptorType));
        count += static_cast<std::uint32_t>(whole);
        descriptors_split.push_back(count);
    }
    return true;
}

bool RandomForest::add_image(const std::vector<unsigned>& image) {
    const auto first = static_cast<std::uint32_t>(descriptorCount());
    if (!appendImages({image})) return false;
    if (imageCount() <= imageLimit) {
        buildTrees();
    } else {
        insertDescriptors(first, false, -1);
    }
    return true;
}

bool RandomForest::add_images(const std::vector<std::vector<unsigned>>& images, long ownerId) {
    const auto first = static_cast<std::uint32_t>(descriptorCount());
    if (!appendImages(images)) return false;
    if (imageCount() <= imageLimit) {
        buildTrees();
    } else {
        insertDescriptors(first, true, ownerId);
    }
    return true;
}

bool RandomForest::removeImage(const std::vector<unsigned>& image) {
    std::uint32_t begin = 0;
    for (std::size_t k = 0; k < descriptors_split.size(); ++k) {
        const std::uint32_t end = descriptors_split[k];
        const std::size_t wordsBegin = std::size_t{begin} * descriptorType;
        const std::size_t wordsEnd = std::size_t{end} * descriptorType;
        if (wordsEnd - wordsBegin == image.size() &&
            std::equal(image.begin(), image.end(), descriptors.begin() + static_cast<std::ptrdiff_t>(wordsBegin))) {
            descriptors.erase(descriptors.begin() + static_cast<std::ptrdiff_t>(wordsBegin),
                              descriptors.begin() + static_cast<std::ptrdiff_t>(wordsEnd));
            const std::uint32_t removed = end - begin;
            descriptors_split.erase(descriptors_split.begin() + static_cast<std::ptrdiff_t>(k));
            for (std::size_t later = k; later < descriptors_split.size(); ++later) descriptors_split[later] -= removed;
            return true;
        }
        begin = end;
    }
    std::fputs("** IMAGE NOT PRESENT IN THE FOREST! \n", stdout);
    return false;
}

void RandomForest::delete_image(const std::vector<unsigned>& image) {
    removeImage(image);
    buildTrees();
}

void RandomForest::delete_images(const std::vector<std::vector<unsigned>>& images) {
    for (const auto& image : images) removeImage(image);
    buildTrees();
}

void RandomForest::refuseInput() {
    descriptors.clear();
    descriptors_split.clear();
    buildTrees(plannedTrees_);
    inputRefused_ = true;
}

bool RandomForest::acceptLoaded(bool withStore) {
    inputRefused_ = false;
    const std::uint64_t count = descriptors_split.empty() ? 0 : descriptors_split.back();
    const bool storeFits = !withStore || descriptors.size() == count * descriptorType;
    if (count >= maxDescriptors || !storeFits || !forest_trees::wellFormedSplit(descriptors_split, count) ||
        !forest_trees::wellFormed(forest, static_cast<std::uint32_t>(count))) {
        refuseInput();
        return false;
    }
    plannedTrees_ = treeCount();
    return true;
}

}  // namespace ostrel
