#include "vision/recognition/random_forest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <numeric>
#include <set>
#include <vector>

#include "vision/compute/engine/random_generator.h"
#include "vision/recognition/random_forest_match.h"
#include "vision/recognition/random_forest_testing.h"

namespace ostrel {
namespace {

using testing::hamming;
using testing::oneImagePerDescriptor;
using testing::randomWords;
using testing::treeIndices;
using Words = std::vector<unsigned>;
using Array = std::vector<std::uint32_t>;

constexpr std::uint32_t kNullNode = 0xFFFFFFFFu;

// The flat array of the trees over `words`, written out from the definition: each tree takes
// the next permutation, a list of more than 8 indices gives 4 centres (its first 4) and hands
// every other index to its nearest centre (first centre on ties), in list order; the centres'
// subtrees follow depth first; a list of 1 to 8 indices is one leaf run.
void expectedNode(const std::vector<std::uint32_t>& list, const Words& words, unsigned type, Array& out) {
    if (list.size() <= 8) {
        out.push_back(list[0] | 0x80000000u | static_cast<std::uint32_t>((list.size() - 1) << 28));
        out.insert(out.end(), list.begin() + 1, list.end());
        return;
    }
    const std::size_t at = out.size();
    out.insert(out.end(), list.begin(), list.begin() + 4);
    out.insert(out.end(), 4, kNullNode);
    std::vector<std::uint32_t> children[4];
    for (std::size_t i = 4; i < list.size(); ++i) {
        unsigned best = ~0u, nearest = 0;
        for (unsigned c = 0; c < 4; ++c) {
            const unsigned d = hamming(&words[list[i] * type], &words[list[c] * type], type);
            if (d < best) best = d, nearest = c;
        }
        children[nearest].push_back(list[i]);
    }
    for (unsigned c = 0; c < 4; ++c) {
        if (children[c].empty()) continue;
        out[at + 4 + c] = static_cast<std::uint32_t>(out.size());
        expectedNode(children[c], words, type, out);
    }
}

Array expectedForest(const Words& words, unsigned type, unsigned trees, std::uint32_t seed) {
    const auto n = static_cast<std::uint32_t>(words.size() / type);
    Array out(trees, kNullNode);
    if (n == 0) {
        out[0] = trees;
        return out;
    }
    const auto permutations = testing::treePermutations(n, trees, seed);
    for (unsigned t = 0; t < trees; ++t) {
        out[t] = static_cast<std::uint32_t>(out.size());
        expectedNode(permutations[t], words, type, out);
    }
    return out;
}

RandomForest seededForest(const Words& words, dType type, unsigned trees, std::uint32_t seed, unsigned limit = 1000) {
    NVRandGen::_engine.seed(seed);
    return RandomForest(oneImagePerDescriptor(words, type), type, trees, limit);
}

void expectEveryTreeHoldsEveryDescriptorOnce(const RandomForest& forest) {
    const auto n = static_cast<std::uint32_t>(forest.descriptorCount());
    std::vector<std::uint32_t> all(n);
    std::iota(all.begin(), all.end(), 0u);
    for (unsigned t = 0; t < forest.treeCount(); ++t) {
        auto found = treeIndices(forest.getForest(), t);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, all) << "tree " << t;
    }
}

TEST(RandomForestLayout, AForestWithoutDescriptorsIsItsRootTable) {
    for (dType type : {DescriptorWords256, DescriptorWords512}) {
        for (unsigned trees : {1u, 4u, 16u}) {
            const RandomForest forest(type, trees, 1000);
            Array expected(trees, kNullNode);
            expected[0] = trees;
            EXPECT_EQ(forest.getForest(), expected);
            std::vector<unsigned> votes = {7, 8};
            const Words query = randomWords(3, type, 1);
            forest.classify(query, votes, 0);
            EXPECT_EQ(votes, (std::vector<unsigned>{7, 8}));
            forest.classify(query, votes, 3, 0);
            EXPECT_EQ(votes, (std::vector<unsigned>{7, 8}));
            EXPECT_EQ(forest.classify(query, 0), kNullNode);
            EXPECT_TRUE(forest.matchAgainstTree(query, 0, 0.8f, 512).empty());
        }
    }
    EXPECT_TRUE(RandomForest(DescriptorWords256, 0, 1000).getForest().empty());
    EXPECT_THROW(RandomForest(static_cast<dType>(12), 4, 1000), std::invalid_argument);
}

TEST(RandomForestLayout, TheArrayIsTheOneTheDefinitionGives) {
    struct Case {
        std::size_t descriptors;
        unsigned trees;
        dType type;
    };
    for (const Case& c : {Case{1, 1, DescriptorWords256}, Case{8, 1, DescriptorWords256},
                          Case{9, 1, DescriptorWords256}, Case{9, 2, DescriptorWords512},
                          Case{200, 3, DescriptorWords256}, Case{1000, 4, DescriptorWords512}}) {
        const Words words = randomWords(c.descriptors, c.type, static_cast<unsigned>(c.descriptors));
        const RandomForest forest = seededForest(words, c.type, c.trees, 1234);
        EXPECT_EQ(forest.getForest(), expectedForest(words, c.type, c.trees, 1234))
            << c.descriptors << " descriptors, " << c.trees << " trees";
        // The same descriptors as one image build the same trees.
        NVRandGen::_engine.seed(1234);
        const RandomForest asOneImage({words}, c.type, c.trees, 1000);
        EXPECT_EQ(asOneImage.getForest(), forest.getForest());
    }
}

TEST(RandomForestLayout, EightDescriptorsAreOneLeafRunAndNineAnInternalNode) {
    const Words words = randomWords(9, 8, 5);
    const auto order = testing::treePermutations(8, 1, 77)[0];
    const RandomForest eight = seededForest(Words(words.begin(), words.begin() + 64), DescriptorWords256, 1, 77);
    ASSERT_EQ(eight.getForest().size(), 9u);
    EXPECT_EQ(eight.getForest()[0], 1u);
    EXPECT_EQ(eight.getForest()[1], order[0] | 0x80000000u | (7u << 28));
    EXPECT_EQ(Array(eight.getForest().begin() + 2, eight.getForest().end()), Array(order.begin() + 1, order.end()));

    const auto nine = seededForest(words, DescriptorWords256, 1, 77).getForest();
    const auto order9 = testing::treePermutations(9, 1, 77)[0];
    ASSERT_GE(nine.size(), 9u + 5u);
    EXPECT_EQ(Array(nine.begin() + 1, nine.begin() + 5), Array(order9.begin(), order9.begin() + 4));
    unsigned inLeaves = 0;
    for (int c = 0; c < 4; ++c) {
        const std::uint32_t child = nine[5 + c];
        if (child == kNullNode) continue;
        EXPECT_TRUE(nine[child] & 0x80000000u);
        inLeaves += ((nine[child] & 0x7FFFFFFFu) >> 28) + 1;
    }
    EXPECT_EQ(inLeaves, 5u);  // the centres do not reappear below
}

TEST(RandomForestLayout, EveryTreeHoldsEveryDescriptorOnce) {
    const Words words = randomWords(1000, 8, 9);
    std::vector<Words> images;
    for (std::size_t at = 0, size = 1; at < words.size() / 8; at += size, size = size % 7 + 1) {
        const std::size_t end = std::min(words.size() / 8, at + size);
        images.emplace_back(words.begin() + static_cast<std::ptrdiff_t>(8 * at),
                            words.begin() + static_cast<std::ptrdiff_t>(8 * end));
    }
    NVRandGen::_engine.seed(3);
    RandomForest forest(images, DescriptorWords256, 16, 1000);
    expectEveryTreeHoldsEveryDescriptorOnce(forest);

    // Beyond the image limit the new descriptors go into the existing trees.
    RandomForest incremental(DescriptorWords256, 5, 50);
    for (const Words& image : images) ASSERT_TRUE(incremental.add_image(image));
    expectEveryTreeHoldsEveryDescriptorOnce(incremental);

    forest.delete_image(images[17]);
    EXPECT_EQ(forest.imageCount(), images.size() - 1);
    expectEveryTreeHoldsEveryDescriptorOnce(forest);
}

TEST(RandomForestIncremental, ANodeReachingNineChildrenIsSplitBackToFour) {
    const Words words = randomWords(9, 8, 21);
    RandomForest forest(DescriptorWords256, 1, 0);  // every image is inserted
    for (unsigned i = 0; i < 8; ++i) forest.add_image(Words(words.begin() + 8 * i, words.begin() + 8 * i + 8));
    ASSERT_EQ(forest.getForest().size(), 9u);
    EXPECT_EQ(forest.getForest()[1] & 0xF0000000u, 0x80000000u | (7u << 28));

    forest.add_image(Words(words.end() - 8, words.end()));
    const Array& array = forest.getForest();
    EXPECT_EQ(array[1] & 0x80000000u, 0u) << "the root became an internal node";
    unsigned moved = 0;
    for (int c = 0; c < 4; ++c) {
        const std::uint32_t child = array[5 + c];
        if (child == kNullNode) continue;
        const unsigned run = ((array[child] & 0x7FFFFFFFu) >> 28) + 1;
        EXPECT_LE(run, 5u);
        moved += run;
    }
    EXPECT_EQ(moved, 5u);
    expectEveryTreeHoldsEveryDescriptorOnce(forest);
}

TEST(RandomForestSearch, AnExactDuplicatePassesTheRatioTest) {
    for (dType type : {DescriptorWords256, DescriptorWords512}) {
        const Words one = randomWords(1, type, 4);
        Words stored = one;
        stored.insert(stored.end(), one.begin(), one.end());
        const RandomForest forest({stored}, type, 2, 1000);
        unsigned index = 7, distance = 7;
        forest.random_tree_search(0, one, 0, index, distance, 0.01f);  // 0 / 0 is not a number
        EXPECT_LT(index, 2u);
        EXPECT_EQ(distance, 0u);
    }
}

TEST(RandomForestSearch, AFailingRatioGivesTheNoMatchRecordAndNoVote) {
    for (dType type : {DescriptorWords256, DescriptorWords512}) {
        // Two stored descriptors 10 and 12 bits away from the query: 10 / 12 > 0.7.
        Words query = randomWords(1, type, 6);
        Words a = query, b = query;
        a[0] ^= 0x3FFu;
        b[1] ^= 0xFFFu;
        const RandomForest forest({a, b}, type, 3, 1000);
        unsigned index = 0, distance = 0;
        forest.random_tree_search(1, query, 0, index, distance, 0.7f);
        EXPECT_EQ(index, kNullNode);
        EXPECT_EQ(distance, 512u);
        std::vector<unsigned> votes;
        forest.classify(query, votes, 0);
        EXPECT_EQ(votes, (std::vector<unsigned>{0, 0}));
        EXPECT_EQ(forest.classify(query, 0), kNullNode);
        // Loose enough, the same search finds the nearer one.
        forest.random_tree_search(1, query, 0, index, distance, 0.9f);
        EXPECT_EQ(index, 0u);
        EXPECT_EQ(distance, 10u);
    }
}

TEST(RandomForestSearch, NoTreeCountOrTooManyMeansEveryTree) {
    const Words words = randomWords(300, 8, 8);
    const RandomForest forest = seededForest(words, DescriptorWords256, 4, 5);
    // Stored descriptors as queries: found at distance 0 in every tree, and random
    // descriptors are far apart, so every tree votes for the right image.
    const Words query(words.begin(), words.begin() + 8 * 20);
    for (unsigned trees : {0u, 4u, 5u, 1000u}) {
        std::vector<unsigned> votes;
        forest.classify(query, votes, trees);
        ASSERT_EQ(votes.size(), 300u);
        for (unsigned i = 0; i < 20; ++i) EXPECT_EQ(votes[i], 4u) << trees << " trees, image " << i;
        EXPECT_EQ(std::accumulate(votes.begin(), votes.end(), 0u), 80u);
    }
    std::vector<unsigned> votes;
    forest.classify(query, votes, 2);
    EXPECT_EQ(std::accumulate(votes.begin(), votes.end(), 0u), 40u);
    EXPECT_EQ(forest.classify(Words(words.begin() + 8 * 33, words.begin() + 8 * 34), 0), 33u);
}

TEST(RandomForestSearch, AnImageWithoutDescriptorsTakesASplitEntryAndNoVotes) {
    const Words words = randomWords(20, 8, 10);
    RandomForest forest(DescriptorWords256, 4, 1000);
    forest.add_images({Words(words.begin(), words.begin() + 80), Words{}, Words(words.begin() + 80, words.end())}, -1);
    EXPECT_EQ(forest.getDescriptorsSplit(), (std::vector<std::uint32_t>{10, 10, 20}));
    std::vector<unsigned> votes;
    forest.classify(words, votes, 0);
    ASSERT_EQ(votes.size(), 3u);
    EXPECT_EQ(votes[0], 40u);
    EXPECT_EQ(votes[1], 0u);
    EXPECT_EQ(votes[2], 40u);
}

// The searches of all trees for one query, as match() meets them.
std::vector<Match> treeCandidates(const RandomForest& forest, const Words& query, unsigned q, float ratio) {
    std::vector<Match> found;
    for (unsigned t = 0; t < forest.treeCount(); ++t) {
        unsigned index, distance;
        forest.random_tree_search(t, query, q, index, distance, ratio);
        if (index != kNullNode) found.push_back({static_cast<int>(index), static_cast<int>(q), static_cast<float>(distance), FLT_MAX});
    }
    return found;
}

// Deliberate: of the candidates the trees propose, match() tests the one of the lowest image,
// not the nearest. Stored-map relocalisation reads the forest's matches this way.
TEST(RandomForestMatch, TestsTheCandidateOfTheLowestImageNotTheNearest) {
    const Words words = randomWords(400, 8, 12);
    const RandomForest forest = seededForest(words, DescriptorWords256, 16, 99);
    const Words queries = randomWords(200, 8, 13);
    const float ratio = 100.0f;  // only the choice of candidate decides
    std::vector<Match> out;
    forest.match(queries, out, 200, 0, ratio, 512);
    ASSERT_EQ(out.size(), 200u);
    int lowestNotNearest = 0;
    for (unsigned q = 0; q < 200; ++q) {
        const auto found = treeCandidates(forest, queries, q, ratio);
        ASSERT_FALSE(found.empty());
        const Match lowest = *std::min_element(found.begin(), found.end(), [](const Match& a, const Match& b) {
            return a.queryIdx != b.queryIdx ? a.queryIdx < b.queryIdx : a.distance < b.distance;
        });
        const Match nearest = *std::min_element(found.begin(), found.end(),
                                                [](const Match& a, const Match& b) { return a.distance < b.distance; });
        // One descriptor per image: the first field is the image, which is the descriptor.
        EXPECT_EQ(out[q].queryIdx, lowest.queryIdx) << "query " << q;
        EXPECT_EQ(out[q].trainIdx, static_cast<int>(q));
        EXPECT_EQ(out[q].distance, lowest.distance);
        EXPECT_EQ(out[q].auxDistance, FLT_MAX);
        if (nearest.distance < lowest.distance) ++lowestNotNearest;
    }
    EXPECT_GT(lowestNotNearest, 10) << "the data should show the choice";
}

TEST(RandomForestMatch, TheTestedCandidateMustBeNearAndPassTheRatio) {
    const Words words = randomWords(400, 8, 14);
    const RandomForest forest = seededForest(words, DescriptorWords256, 8, 15);
    const Words queries = randomWords(300, 8, 16);
    std::vector<Match> all;
    forest.match(queries, all, 300, 0, 100.0f, 512);
    ASSERT_EQ(all.size(), 300u);
    std::vector<float> distances;
    for (const Match& m : all) distances.push_back(m.distance);
    std::nth_element(distances.begin(), distances.begin() + 150, distances.end());
    const int limit = static_cast<int>(distances[150]);
    std::vector<Match> near;
    forest.match(queries, near, 300, 0, 100.0f, limit);
    std::vector<Match> expected;
    for (const Match& m : all) {
        if (m.distance <= static_cast<float>(limit)) expected.push_back(m);
    }
    ASSERT_EQ(near.size(), expected.size());
    for (std::size_t i = 0; i < near.size(); ++i) EXPECT_EQ(near[i].trainIdx, expected[i].trainIdx);

    // Each tree's search applies the ratio as well: a query halfway between two stored
    // descriptors passes 1.5 but not 0.5.
    Words between(words.begin(), words.begin() + 8);
    for (int w = 0; w < 8; ++w) between[w] = (words[w] & 0xFFFF0000u) | (words[8 + w] & 0x0000FFFFu);
    const RandomForest pair({Words(words.begin(), words.begin() + 8), Words(words.begin() + 8, words.begin() + 16)},
                            DescriptorWords256, 4, 1000);
    std::vector<Match> out;
    pair.match(between, out, 1, 0, 1.5f, 512);
    EXPECT_EQ(out.size(), 1u);
    out.clear();
    pair.match(between, out, 1, 0, 0.5f, 512);
    EXPECT_TRUE(out.empty());
    std::vector<Match> none;
    forest.match(queries, none, 0, 0, 100.0f, 512);
    EXPECT_TRUE(none.empty());
}

TEST(RandomForestMatch, TheFirstFieldCountsFromTheFirstImagesEnd) {
    // Images of 3, 2 and 4 descriptors: split [3, 5, 9]; a match in image u carries
    // split[u] - split[0].
    const Words words = randomWords(9, 8, 17);
    const RandomForest forest({Words(words.begin(), words.begin() + 24), Words(words.begin() + 24, words.begin() + 40),
                               Words(words.begin() + 40, words.end())},
                              DescriptorWords256, 2, 1000);
    const std::vector<Match> found = forest.matchAgainstTree(words, 0, 0.8f, 0);
    ASSERT_EQ(found.size(), 9u);
    const int expected[] = {0, 0, 0, 2, 2, 6, 6, 6, 6};
    for (const Match& m : found) EXPECT_EQ(m.queryIdx, expected[m.trainIdx]) << m.trainIdx;
}

TEST(RandomForestTwoNearest, KeepsTheTwoNearestCandidatesPerQuery) {
    const Words words = randomWords(60, 8, 18);
    NVRandGen::_engine.seed(7);
    RandomForestMatch forest(DescriptorWords256, 6, 1000);
    forest.add_images(oneImagePerDescriptor(words, 8), -1);
    const Words query(words.begin() + 8 * 5, words.begin() + 8 * 7);
    const auto lists = forest.matchAgainstTree(query);
    ASSERT_EQ(lists.size(), 2u);
    for (unsigned q = 0; q < 2; ++q) {
        ASSERT_EQ(lists[q].size(), 2u);
        EXPECT_EQ(lists[q][0].queryIdx, static_cast<int>(5 + q));  // forest order after the swap
        EXPECT_EQ(lists[q][0].trainIdx, static_cast<int>(q));
        EXPECT_EQ(lists[q][0].distance, 0.0f);
        EXPECT_NE(lists[q][1].queryIdx, lists[q][0].queryIdx);
        EXPECT_GT(lists[q][1].distance, 0.0f);
    }
    EXPECT_TRUE(RandomForestMatch().matchAgainstTree(query).empty());
}

TEST(RandomForestDelete, AMissingImageIsReportedAndTheStoreStays) {
    const Words words = randomWords(30, 8, 19);
    const std::vector<Words> images = {Words(words.begin(), words.begin() + 80), Words(words.begin() + 80, words.begin() + 160),
                                       Words(words.begin() + 160, words.end())};
    RandomForest forest(images, DescriptorWords256, 3, 1000);
    const Words store = forest.getDescriptors();
    // Words that are stored, but straddle two images, are no image of the forest.
    const Words straddling(words.begin() + 40, words.begin() + 120);
    ::testing::internal::CaptureStdout();
    forest.delete_images({straddling, randomWords(2, 8, 20)});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "** IMAGE NOT PRESENT IN THE FOREST! \n** IMAGE NOT PRESENT IN THE FOREST! \n");
    EXPECT_EQ(forest.getDescriptors(), store);
    EXPECT_EQ(forest.getDescriptorsSplit(), (std::vector<std::uint32_t>{10, 20, 30}));
    expectEveryTreeHoldsEveryDescriptorOnce(forest);

    forest.delete_image(images[1]);
    EXPECT_EQ(forest.getDescriptorsSplit(), (std::vector<std::uint32_t>{10, 20}));
    Words remaining = images[0];
    remaining.insert(remaining.end(), images[2].begin(), images[2].end());
    EXPECT_EQ(forest.getDescriptors(), remaining);
    EXPECT_EQ(forest.treeCount(), 3u);
    expectEveryTreeHoldsEveryDescriptorOnce(forest);
}

TEST(RandomForestReset, KeepsOrSetsTheTreeCount) {
    const Words words = randomWords(40, 8, 22);
    RandomForest forest({words}, DescriptorWords256, 5, 1000);
    forest.reset(DescriptorWords512, 7);
    EXPECT_EQ(forest.getForest(), (Array{5, kNullNode, kNullNode, kNullNode, kNullNode}));
    EXPECT_EQ(forest.getDescriptorType(), DescriptorWords512);
    EXPECT_EQ(forest.getImageLimit(), 7u);
    EXPECT_TRUE(forest.getDescriptors().empty() && forest.getDescriptorsSplit().empty());
    forest.reset(DescriptorWords256, 0, 1000);
    EXPECT_TRUE(forest.getForest().empty());
    forest.reset(DescriptorWords256, 1000);
    EXPECT_TRUE(forest.getForest().empty());
    EXPECT_EQ(forest.classify(words, 0), kNullNode);
}

TEST(RandomForestConstruction, TakesAStoreAndSplitTableWhenTheyAgree) {
    Words words = randomWords(12, 8, 23);
    std::vector<unsigned> split = {4, 12};
    NVRandGen::_engine.seed(8);
    const RandomForest forest(words, 12, DescriptorWords256, 2, split, 1000);
    EXPECT_FALSE(forest.inputRefused());
    EXPECT_EQ(forest.getForest(), expectedForest(words, 8, 2, 8));
    EXPECT_EQ(forest.getDescriptorsSplit(), (std::vector<std::uint32_t>{4, 12}));

    for (std::vector<unsigned> bad : {std::vector<unsigned>{4, 11}, std::vector<unsigned>{8, 4, 12}, std::vector<unsigned>{}}) {
        const RandomForest refused(words, 12, DescriptorWords256, 2, bad, 1000);
        EXPECT_TRUE(refused.inputRefused());
        EXPECT_EQ(refused.getForest(), (Array{2, kNullNode}));
    }
    std::vector<unsigned> tooMany = {13};
    EXPECT_TRUE(RandomForest(words, 13, DescriptorWords256, 2, tooMany, 1000).inputRefused());
}

}  // namespace
}  // namespace ostrel
