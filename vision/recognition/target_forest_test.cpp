#include "vision/recognition/target_forest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "vision/base/binary_stream_testing.h"
#include "vision/compute/engine/random_generator.h"
#include "vision/recognition/random_forest_testing.h"

namespace ostrel {
namespace {

using Bytes = std::vector<unsigned char>;
using Words = std::vector<unsigned>;

constexpr std::uint32_t kNullTree = 0xFFFFFFFFu;

Bytes randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

// Four bytes per word, first byte most significant, straight through.
Words packed(const Bytes& bytes) {
    Words words;
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        words.push_back((unsigned{bytes[at]} << 24) | (unsigned{bytes[at + 1]} << 16) | (unsigned{bytes[at + 2]} << 8) |
                        unsigned{bytes[at + 3]});
    }
    return words;
}

Layer<unsigned char> rows(const Bytes& bytes, int width) {
    const int height = static_cast<int>(bytes.size()) / width;
    return Layer<unsigned char>(width, height, bytes.data(), FrameColorSpaceGreyscale);
}

KPD record(const Bytes& bytes, int width) {
    KPD kpd;
    kpd.descriptors = rows(bytes, width);
    kpd.width = 640;
    kpd.height = 480;
    return kpd;
}

// Every query row is one descriptor of the forest's width: a row of the forest's width as it is,
// a narrower one (ORB's 32 bytes against a collection's 64) padded with zero bytes as the stored
// rows were, a wider one cut. Packing rows straight through would pair unrelated descriptors.
TEST(TargetForestPacking, EachQueryRowIsOneDescriptorPaddedOrCut) {
    for (const int length : {32, 20, 33}) {
        SCOPED_TRACE(length);
        const Bytes bytes = randomBytes(100 * static_cast<std::size_t>(length), 40);
        // The stored images: each row padded or cut to 32 bytes, as the query will be.
        Bytes stored(100 * 32, 0);
        for (int r = 0; r < 100; ++r) {
            std::copy_n(bytes.begin() + r * length, std::min(length, 32), stored.begin() + r * 32);
        }
        const Words words = packed(stored);
        RandomForestNVMT forest(DescriptorWords256, 4);
        forest.add_images(testing::oneImagePerDescriptor(words, 8), -1);
        const std::vector<float> votes = forest.classify(bytes.data(), 100, length);
        ASSERT_EQ(votes.size(), 100u);
        for (float v : votes) EXPECT_EQ(v, 4.0f);  // each row found at distance 0 by every tree
    }
    // 32-byte ORB rows against a forest of 64-byte rows whose stored descriptors were padded.
    const Bytes orb = randomBytes(50 * 32, 42);
    std::vector<KPD> records(1);
    records[0] = record(orb, 32);
    RandomForestNVMT collection(DescriptorWords512, 4);
    ASSERT_TRUE(collection.train(records));
    const std::vector<float> votes = collection.classify(orb.data(), 50, 32);
    ASSERT_EQ(votes.size(), 1u);
    EXPECT_EQ(votes[0], 50.0f * 4.0f);
    RandomForestNVMT empty(DescriptorWords256, 4);
    const Bytes bytes = randomBytes(64, 1);
    EXPECT_TRUE(empty.classify(bytes.data(), 2, 32).empty());
}

TEST(TargetForestPacking, KeypointRecordsGiveTheFirst64BytesOfEveryRow) {
    for (int width : {64, 80, 32}) {
        const Bytes bytes = randomBytes(3 * static_cast<std::size_t>(width), 41);
        Words out = {7};
        kpd2desc({KPD{}, record(bytes, width)}, 1, out);
        Words expected = {7};
        for (int r = 0; r < 3; ++r) {
            Bytes row(bytes.begin() + r * width, bytes.begin() + r * width + std::min(width, 64));
            row.resize(64, 0);  // narrower rows are padded
            const Words words = packed(row);
            expected.insert(expected.end(), words.begin(), words.end());
        }
        EXPECT_EQ(out, expected) << width;
    }
    Words none;
    kpd2desc({}, 0, none);
    EXPECT_TRUE(none.empty());
}

TEST(TargetForestPacking, LayersGiveTheirCompleteGroupsOfFourBytesPerRow) {
    struct Case {
        int width;
        std::size_t wordsPerRow;
    };
    for (const Case& c : {Case{6, 1}, Case{3, 0}, Case{8, 2}, Case{32, 8}}) {
        const Bytes bytes = randomBytes(2 * static_cast<std::size_t>(c.width), 42);
        Words out;
        layer2desc(rows(bytes, c.width), out);
        Words expected;
        for (int r = 0; r < 2; ++r) {
            const Words words = packed(Bytes(bytes.begin() + r * c.width, bytes.begin() + (r + 1) * c.width));
            expected.insert(expected.end(), words.begin(), words.end());
        }
        EXPECT_EQ(out.size(), 2 * c.wordsPerRow);
        EXPECT_EQ(out, expected) << c.width;
    }
}

TEST(TargetForestTraining, TrainingAddsOnlyTheRecordsNotYetHeld) {
    const Bytes first = randomBytes(3 * 64, 43), second = randomBytes(5 * 64, 44);
    std::vector<KPD> records = {record(first, 64)};
    RandomForestNVMT forest(DescriptorWords512, 4);
    EXPECT_TRUE(forest.train(records));
    records.push_back(record(second, 64));
    EXPECT_TRUE(forest.train(records));
    EXPECT_EQ(forest.getDescriptorsSplit(), (std::vector<std::uint32_t>{3, 8}));
    EXPECT_TRUE(forest.train(records));  // nothing new
    EXPECT_EQ(forest.imageCount(), 2u);
    const std::vector<float> votes = forest.classify(second.data(), 5, 64);
    EXPECT_EQ(votes, (std::vector<float>{0.0f, 20.0f}));

    std::vector<NVCEntry> entries(2);
    entries[0].descriptors = rows(randomBytes(4 * 32, 45), 32);
    entries[1].descriptors = rows(randomBytes(2 * 32, 46), 32);
    RandomForestNVMT fromEntries(DescriptorWords256, 16);
    fromEntries.train(entries);
    fromEntries.train(entries[1]);
    EXPECT_EQ(fromEntries.getDescriptorsSplit(), (std::vector<std::uint32_t>{4, 6, 8}));
}

TEST(TargetForestStream, HoldsTheSplitTableAndTheTreeArrayOnly) {
    std::vector<KPD> records = {record(randomBytes(5 * 64, 47), 64), record(randomBytes(4 * 64, 48), 64)};
    NVRandGen::_engine.seed(5);
    RandomForestNVMT source(DescriptorWords512, 3);
    source.train(records);
    ASSERT_EQ(source.getDescriptorsSplit(), (std::vector<std::uint32_t>{5, 9}));
    std::stringstream bytes;
    bytes << source;
    const std::size_t arrayWords = source.getForest().size();
    EXPECT_EQ(bytes.str().size(), 4 + 4 + 8 + 4 + 4 * arrayWords);
    testing::Bytes expected;
    expected.u32(16).u32(2).u32(5).u32(9).u32(static_cast<std::uint32_t>(arrayWords));
    for (std::uint32_t w : source.getForest()) expected.u32(w);
    EXPECT_EQ(bytes.str(), expected.str());

    RandomForestNVMT read(DescriptorWords512, 1);
    bytes >> read;
    ASSERT_FALSE(bytes.fail());
    EXPECT_EQ(read.getDescriptorsSplit(), source.getDescriptorsSplit());
    EXPECT_EQ(read.getForest(), source.getForest());
    EXPECT_TRUE(read.getDescriptors().empty());
    EXPECT_TRUE(read.classify(records[1].descriptors.data, 4, 64).empty()) << "no store, no votes";

    // Records of 3 + 5 rows do not give the 9 descriptors the split table counts.
    RandomForestNVMT wrong = read;
    EXPECT_FALSE(wrong.setDescriptors({record(randomBytes(3 * 64, 49), 64), record(randomBytes(5 * 64, 50), 64)}));
    EXPECT_TRUE(wrong.inputRefused());
    EXPECT_TRUE(wrong.getDescriptorsSplit().empty());

    EXPECT_TRUE(read.setDescriptors(records));
    EXPECT_EQ(read.getDescriptors(), source.getDescriptors());
    EXPECT_EQ(read.getForest(), source.getForest());
    EXPECT_EQ(read.classify(records[1].descriptors.data, 4, 64), (std::vector<float>{0.0f, 12.0f}));

    // A forest of 8-word descriptors cannot take keypoint records' 16-word rows.
    RandomForestNVMT narrow(DescriptorWords256, 2);
    narrow.train(std::vector<NVCEntry>(1));
    std::stringstream narrowBytes;
    narrowBytes << source;
    narrowBytes >> narrow;
    EXPECT_TRUE(narrowBytes.fail()) << "another descriptor type";
    EXPECT_TRUE(narrow.inputRefused());
}

// A query descriptor `bits` bits away from a stored one, whose other stored descriptor is far.
struct NearTarget {
    Bytes query;
    std::vector<NVCEntry> entries;
    std::vector<InterestPoint> queryPoints;
};

NearTarget nearTarget(int bits) {
    NearTarget t;
    t.query = randomBytes(32, 51);
    Bytes stored = t.query;
    for (int b = 0; b < bits; ++b) stored[static_cast<std::size_t>(b / 8)] ^= static_cast<unsigned char>(1u << (b % 8));
    for (int i = 0; i < 32; ++i) stored.push_back(static_cast<unsigned char>(~t.query[static_cast<std::size_t>(i)]));
    t.entries.resize(1);
    t.entries[0].descriptors = rows(stored, 32);
    t.entries[0].keypoints.resize(2);
    t.entries[0].keypoints[0].coordsPixel = TooN::makeVector(11.0f, 12.0f);
    t.entries[0].keypoints[1].coordsPixel = TooN::makeVector(21.0f, 22.0f);
    t.queryPoints.resize(1);
    t.queryPoints[0].coordsPixel = TooN::makeVector(5.0f, 6.0f);
    return t;
}

TEST(TargetForestHE, TheStrictSearchMatchesUpTo45Bits) {
    struct Case {
        int bits;
        bool strict;
        unsigned votes;
    };
    for (const Case& c : {Case{45, true, 1}, Case{46, true, 0}, Case{46, false, 1}}) {
        NearTarget t = nearTarget(c.bits);
        RandomForestNVMT_HE forest(DescriptorWords256, 4);
        forest.train(t.entries[0]);
        unsigned index = 0, distance = 0;
        forest.random_tree_search(2, packed(t.query), 0, index, distance);
        EXPECT_EQ(index, c.bits <= 45 ? 0u : kNullTree) << c.bits;
        EXPECT_EQ(distance, c.bits <= 45 ? 45u : 512u) << c.bits;

        std::vector<std::vector<InterestPoint>> targetPoints(3), framePoints;
        targetPoints[2].resize(4);  // lists beyond the image count go
        std::vector<std::vector<int>> distances;
        const auto votes = forest.classify(t.query.data(), 1, 32, t.queryPoints, targetPoints, framePoints, distances,
                                           t.entries, c.strict);
        ASSERT_EQ(votes.size(), 1u);
        EXPECT_EQ(votes[0], c.votes) << c.bits << (c.strict ? " strict" : "");
        ASSERT_EQ(targetPoints.size(), 1u);
        ASSERT_EQ(targetPoints[0].size(), c.votes);
        if (c.votes == 0) continue;
        EXPECT_EQ(targetPoints[0][0].coordsPixel, t.entries[0].keypoints[0].coordsPixel);
        EXPECT_EQ(targetPoints[0][0].response, -1.0);
        EXPECT_EQ(framePoints[0][0].coordsPixel, t.queryPoints[0].coordsPixel);
        EXPECT_EQ(distances[0], (std::vector<int>{c.bits}));
    }
}

TEST(TargetForestHE, TreesThatDisagreeCastNoVote) {
    // Clusters of near descriptors, and queries near them: the trees' greedy descents now and
    // then end at different members of a cluster.
    std::mt19937 random(52);
    Bytes stored;
    const Bytes bases = randomBytes(120 * 32, 53);
    for (int b = 0; b < 120; ++b) {
        for (int member = 0; member < 3; ++member) {
            Bytes d(bases.begin() + b * 32, bases.begin() + (b + 1) * 32);
            for (int flip = 0; flip < 10; ++flip) d[random() % 32] ^= static_cast<unsigned char>(1u << (random() % 8));
            stored.insert(stored.end(), d.begin(), d.end());
        }
    }
    Bytes queries;
    for (int q = 0; q < 400; ++q) {
        const int b = static_cast<int>(random() % 120);
        Bytes d(bases.begin() + b * 32, bases.begin() + (b + 1) * 32);
        for (int flip = 0; flip < 6; ++flip) d[random() % 32] ^= static_cast<unsigned char>(1u << (random() % 8));
        queries.insert(queries.end(), d.begin(), d.end());
    }
    std::vector<NVCEntry> entries(1);
    entries[0].descriptors = rows(stored, 32);
    for (int k = 0; k < 360; ++k) entries[0].keypoints.emplace_back().coordsPixel = TooN::makeVector(float(k), float(2 * k));
    std::vector<InterestPoint> queryPoints(400);
    for (int q = 0; q < 400; ++q) queryPoints[static_cast<std::size_t>(q)].coordsPixel = TooN::makeVector(float(q), -1.0f);

    NVRandGen::_engine.seed(54);
    RandomForestNVMT_HE forest(DescriptorWords256, 4);
    forest.train(entries);

    // What the trees find for each query, and what a vote should follow from it.
    const Words words = packed(queries);
    std::vector<int> expectedKeypoints, expectedQueries, expectedDistances;
    int disagreeing = 0;
    for (unsigned q = 0; q < 400; ++q) {
        std::set<unsigned> found;
        unsigned nearest = kNullTree;
        for (unsigned t = 0; t < 4; ++t) {
            unsigned index, distance;
            forest.RandomForest::random_tree_search(t, words, q, index, distance, 0.7f);
            if (index == kNullTree) continue;
            found.insert(index);
            nearest = std::min(nearest, distance);
        }
        if (found.size() > 1) ++disagreeing;
        if (found.size() != 1) continue;
        expectedKeypoints.push_back(static_cast<int>(*found.begin()));
        expectedQueries.push_back(static_cast<int>(q));
        expectedDistances.push_back(static_cast<int>(nearest));
    }
    ASSERT_GT(disagreeing, 0) << "the data should make trees disagree";
    ASSERT_FALSE(expectedKeypoints.empty());

    std::vector<std::vector<InterestPoint>> targetPoints, framePoints;
    std::vector<std::vector<int>> distances;
    const auto votes =
        forest.classify(queries.data(), 400, 32, queryPoints, targetPoints, framePoints, distances, entries, false);
    ASSERT_EQ(votes, (std::vector<unsigned>{static_cast<unsigned>(expectedKeypoints.size())}));
    ASSERT_EQ(targetPoints[0].size(), expectedKeypoints.size());
    for (std::size_t i = 0; i < expectedKeypoints.size(); ++i) {
        EXPECT_EQ(targetPoints[0][i].coordsPixel[0], float(expectedKeypoints[i]));
        EXPECT_EQ(framePoints[0][i].coordsPixel[0], float(expectedQueries[i]));
        EXPECT_EQ(distances[0][i], expectedDistances[i]);
    }
}

TEST(TargetForestHE, MatchesWithoutTheirKeypointCastNoVote) {
    NearTarget t = nearTarget(10);
    RandomForestNVMT_HE forest(DescriptorWords256, 2);
    forest.train(t.entries[0]);
    std::vector<std::vector<InterestPoint>> targetPoints, framePoints;
    std::vector<std::vector<int>> distances;
    std::vector<NVCEntry> withoutKeypoints(1);
    EXPECT_EQ(forest.classify(t.query.data(), 1, 32, t.queryPoints, targetPoints, framePoints, distances,
                              withoutKeypoints, true),
              (std::vector<unsigned>{0}));
    EXPECT_EQ(forest.classify(t.query.data(), 1, 32, {}, targetPoints, framePoints, distances, t.entries, true),
              (std::vector<unsigned>{0}));
    EXPECT_EQ(forest.classify(t.query.data(), 1, 32, t.queryPoints, targetPoints, framePoints, distances, t.entries, true),
              (std::vector<unsigned>{1}));
}

}  // namespace
}  // namespace ostrel
