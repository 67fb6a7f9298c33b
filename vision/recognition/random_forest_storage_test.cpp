#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "vision/base/binary_input_stream.h"
#include "vision/base/binary_stream_testing.h"
#include "vision/base/serializer_cache.h"
#include "vision/base/variant_convert.h"
#include "vision/compute/engine/random_generator.h"
#include "vision/recognition/random_forest.h"
#include "vision/recognition/random_forest_testing.h"
#include "vision/recognition/target_forest.h"

namespace ostrel {
namespace {

using testing::randomWords;
using Words = std::vector<unsigned>;
using Array = std::vector<std::uint32_t>;

constexpr std::uint32_t kNull = 0xFFFFFFFFu;

RandomForest builtForest() {
    NVRandGen::_engine.seed(31);
    const Words words = randomWords(500, 8, 30);
    std::vector<Words> images;
    for (std::size_t at = 0; at < 500; at += 25) images.emplace_back(words.begin() + 8 * at, words.begin() + 8 * (at + 25));
    return RandomForest(images, DescriptorWords256, 4, 1000);
}

void expectSameArrays(const RandomForest& a, const RandomForest& b) {
    EXPECT_EQ(a.getForest(), b.getForest());
    EXPECT_EQ(a.getDescriptors(), b.getDescriptors());
    EXPECT_EQ(a.getDescriptorsSplit(), b.getDescriptorsSplit());
}

std::map<std::string, Variant> compositeOf(const Array& forest, const Array& descriptors, const Array& split) {
    SerializerCache cache;
    std::map<std::string, Variant> members;
    storeMember(members, "forest", forest, cache);
    storeMember(members, "descriptors", descriptors, cache);
    storeMember(members, "descriptors_split", split, cache);
    return members;
}

std::string streamOf(std::uint32_t type, const Array& descriptors, const Array& split, const Array& forest) {
    testing::Bytes bytes;
    bytes.u32(type).u32(static_cast<std::uint32_t>(descriptors.size()));
    for (auto w : descriptors) bytes.u32(w);
    bytes.u32(static_cast<std::uint32_t>(split.size()));
    for (auto w : split) bytes.u32(w);
    bytes.u32(static_cast<std::uint32_t>(forest.size()));
    for (auto w : forest) bytes.u32(w);
    return bytes.str();
}

TEST(RandomForestStorage, TheStreamFormRoundTripsIdentically) {
    const RandomForest source = builtForest();
    std::stringstream bytes;
    bytes << source;
    const std::string written = bytes.str();
    EXPECT_EQ(written.size(), 4 * (4 + source.getDescriptors().size() + source.getDescriptorsSplit().size() +
                                   source.getForest().size()));
    EXPECT_EQ(written, streamOf(8, source.getDescriptors(), source.getDescriptorsSplit(), source.getForest()));

    RandomForest read(DescriptorWords256, 1, 1000);
    bytes >> read;
    EXPECT_FALSE(bytes.fail());
    EXPECT_FALSE(read.inputRefused());
    expectSameArrays(read, source);
    std::ostringstream again;
    again << read;
    EXPECT_EQ(again.str(), written);
}

TEST(RandomForestStorage, TheCompositeRoundTripsIdentically) {
    const RandomForest source = builtForest();
    SerializerCache cache;
    std::map<std::string, Variant> members;
    source.toCompositeData(members, cache);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members.at("forest").type(), Variant::Array);
    EXPECT_EQ(members.at("forest").asArray().at(0).type(), Variant::UInt);
    members["other"] = Variant(5);

    RandomForest direct(DescriptorWords256, 2, 1000);
    direct.fromCompositeData(members, cache);
    expectSameArrays(direct, source);
    EXPECT_EQ(members.size(), 1u) << "the forest's keys are taken, others stay";

    // Through the binary stream, read by template and as events.
    const std::string stored = testing::writeBinary(source);
    {
        std::istringstream in(stored);
        BinaryInputStream stream(in);
        RandomForest read(DescriptorWords256, 2, 1000);
        stream >> read;
        expectSameArrays(read, source);
    }
    {
        std::istringstream in(stored);
        BinaryInputStream stream(in);
        RandomForest read(DescriptorWords256, 2, 1000);
        read << stream;
        expectSameArrays(read, source);
        EXPECT_FALSE(read.inputRefused());
    }
}

TEST(RandomForestStorage, AbsentKeysKeepTheMember) {
    const RandomForest source = builtForest();
    RandomForest read(DescriptorWords256, 3, 1000);
    SerializerCache cache;
    std::map<std::string, Variant> none;
    read.fromCompositeData(none, cache);
    EXPECT_EQ(read.getForest(), (Array{3, kNull, kNull}));
    EXPECT_FALSE(read.inputRefused());
}

// One malformed stored forest: the three arrays as stored.
struct Malformed {
    const char* what;
    Array descriptors, split, forest;
};

std::vector<Malformed> malformedForests() {
    const RandomForest base = builtForest();
    const Array& f = base.getForest();
    const Array& d = base.getDescriptors();
    const Array& s = base.getDescriptorsSplit();
    const std::uint32_t n = s.back();
    const std::uint32_t root = f[0];  // an internal node: 500 descriptors
    std::vector<Malformed> cases;
    const auto withForest = [&](const char* what, auto change) {
        Array changed = f;
        change(changed);
        cases.push_back({what, d, s, changed});
    };
    withForest("no trees in entry 0", [](Array& a) { a[0] = 0; });
    withForest("more trees than entries", [](Array& a) { a[0] = static_cast<std::uint32_t>(a.size() + 1); });
    withForest("a root outside the array", [](Array& a) { a[1] = static_cast<std::uint32_t>(a.size()); });
    withForest("a root inside the table", [](Array& a) { a[1] = 0; });
    withForest("a child before its parent (a cycle)", [&](Array& a) {
        for (int c = 0; c < 4; ++c) {
            if (a[root + 4 + c] != kNull) a[root + 4 + c] = root;
        }
    });
    withForest("a child outside the array", [&](Array& a) {
        for (int c = 0; c < 4; ++c) {
            if (a[root + 4 + c] != kNull) a[root + 4 + c] = static_cast<std::uint32_t>(a.size() + 3);
        }
    });
    withForest("two children sharing a node", [&](Array& a) {
        std::uint32_t first = kNull;
        for (int c = 0; c < 4; ++c) {
            if (a[root + 4 + c] == kNull) continue;
            if (first == kNull) {
                first = a[root + 4 + c];
            } else {
                a[root + 4 + c] = first;
            }
        }
    });
    withForest("a centre at or above the descriptor count", [&](Array& a) { a[root + 2] = n; });
    cases.push_back({"a leaf index at or above the count", Array(9 * 8, 1), {9}, {1, 0x80000000u | (1u << 28), 9}});
    cases.push_back({"a first leaf index at or above the count", Array(9 * 8, 1), {9}, {1, 0x80000000u | 9u}});
    cases.push_back({"a leaf run longer than the array", Array(9 * 8, 1), {9}, {1, 0x80000000u | (7u << 28), 1, 2}});
    {
        // One tree that is a chain of 70 internal nodes of 4 centres each, every other child
        // null: loads like a tree, but every query would walk all of it.
        const std::uint32_t depth = 70, chained = 4 * depth + 1;
        Array chain = {1};
        for (std::uint32_t k = 0; k < depth; ++k) {
            const auto at = static_cast<std::uint32_t>(chain.size());
            chain.insert(chain.end(), {4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 3, at + 8, kNull, kNull, kNull});
        }
        chain.push_back(0x80000000u | (chained - 1));
        cases.push_back({"a chain of internal nodes deeper than any search may walk", Array(chained * 8, 1), {chained},
                         chain});
    }
    cases.push_back({"a descriptor twice in one tree", Array(9 * 8, 1), {9},
                     {1, 0, 1, 2, 3, 9, kNull, kNull, kNull, 0x80000000u | (4u << 28) | 4u, 5, 6, 7, 0}});
    cases.push_back({"a falling split table", d, {300, 200, n}, f});
    cases.push_back({"a split table that does not end at the count", d, {n - 1}, f});
    cases.push_back({"fewer descriptors than the split table counts", Array(d.begin(), d.end() - 8), s, f});
    cases.push_back({"trees over no descriptors", {}, {}, f});
    cases.push_back({"descriptors without a split table", d, {}, f});
    return cases;
}

void expectRefused(const RandomForest& forest, unsigned trees, const char* what) {
    EXPECT_TRUE(forest.inputRefused()) << what;
    Array empty(trees, kNull);
    empty[0] = trees;
    EXPECT_EQ(forest.getForest(), empty) << what;
    EXPECT_TRUE(forest.getDescriptors().empty()) << what;
    EXPECT_TRUE(forest.getDescriptorsSplit().empty()) << what;
    const Words query = randomWords(4, 8, 1);
    EXPECT_EQ(forest.classify(query, 0), kNull) << what;
    EXPECT_TRUE(forest.matchAgainstTree(query, 0, 1.0f, 512).empty()) << what;
}

TEST(RandomForestStorage, MalformedForestsAreRefusedAndLeftEmpty) {
    for (const Malformed& bad : malformedForests()) {
        {
            std::istringstream in(streamOf(8, bad.descriptors, bad.split, bad.forest));
            RandomForest read(DescriptorWords256, 3, 1000);
            in >> read;
            EXPECT_TRUE(in.fail()) << bad.what;
            expectRefused(read, 3, bad.what);
        }
        {
            auto members = compositeOf(bad.forest, bad.descriptors, bad.split);
            SerializerCache cache;
            RandomForest read(DescriptorWords256, 2, 1000);
            read.fromCompositeData(members, cache);
            expectRefused(read, 2, bad.what);
        }
        {
            std::istringstream in(testing::writeBinary(testing::composite(compositeOf(bad.forest, bad.descriptors, bad.split))));
            BinaryInputStream stream(in);
            RandomForest read(DescriptorWords256, 2, 1000);
            read << stream;
            expectRefused(read, 2, bad.what);
        }
        {
            std::istringstream in(testing::Bytes().u32(8).str() +
                                  streamOf(8, bad.descriptors, bad.split, bad.forest).substr(8 + 4 * bad.descriptors.size()));
            RandomForestNVMT read(DescriptorWords256, 4);
            in >> read;
            // Without its store the forest is checked against the split table's count only.
            if (!read.inputRefused()) {
                EXPECT_FALSE(in.fail()) << bad.what;
                EXPECT_TRUE(read.getDescriptors().empty());
                const Words query = randomWords(2, 8, 3);
                EXPECT_TRUE(read.classify(reinterpret_cast<const unsigned char*>(query.data()), 2, 32).empty());
            } else {
                EXPECT_TRUE(in.fail()) << bad.what;
                expectRefused(read, 4, bad.what);
            }
        }
    }
}

// The deepest internal-node path of any tree of a well-formed array.
std::uint32_t deepestPath(const Array& forest) {
    std::uint32_t deepest = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pending;
    for (std::uint32_t t = 0; t < forest[0]; ++t) {
        if (forest[t] != kNull) pending.emplace_back(forest[t], 0);
    }
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        if (forest[node] & 0x80000000u) continue;
        for (std::uint32_t c = 0; c < 4; ++c) {
            if (forest[node + 4 + c] != kNull) pending.emplace_back(forest[node + 4 + c], depth + 1);
        }
    }
    return deepest;
}

// Trees built in one pass and grown by insertion over many descriptors stay far below the depth
// a loaded forest may have, so the bound refuses only arrays no forest of ours writes.
TEST(RandomForestStorage, BuiltTreesStayFarBelowTheDepthBound) {
    NVRandGen::_engine.seed(7);
    const Words words = randomWords(40000, 8, 11);
    RandomForest built(testing::oneImagePerDescriptor(Words(words.begin(), words.begin() + 8 * 900), 8),
                       DescriptorWords256, 4, 1000);
    EXPECT_LT(deepestPath(built.getForest()), RandomForest::maxTreeDepth / 3);
    // Beyond the image limit every further image is inserted into the trees.
    ASSERT_TRUE(built.add_images(testing::oneImagePerDescriptor(Words(words.begin() + 8 * 900, words.end()), 8), -1));
    const std::uint32_t deepest = deepestPath(built.getForest());
    EXPECT_LT(deepest, RandomForest::maxTreeDepth / 3);
    std::ostringstream out;
    out << built;
    std::istringstream in(out.str());
    RandomForest read(DescriptorWords256, 1, 1000);
    in >> read;
    EXPECT_FALSE(read.inputRefused()) << deepest;
}

TEST(RandomForestStorage, StreamsThatEndEarlyOrNameAnotherTypeAreRefused) {
    const RandomForest source = builtForest();
    std::ostringstream whole;
    whole << source;
    const std::string bytes = whole.str();
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{9}, bytes.size() / 2, bytes.size() - 1}) {
        std::istringstream in(bytes.substr(0, cut));
        RandomForest read(DescriptorWords256, 3, 1000);
        in >> read;
        EXPECT_TRUE(in.fail()) << cut;
        expectRefused(read, 3, "cut");
    }
    // A stream of 16-word descriptors does not fit a forest measuring 8 words.
    std::istringstream other(streamOf(16, source.getDescriptors(), {250}, source.getForest()));
    RandomForest read(DescriptorWords256, 3, 1000);
    other >> read;
    EXPECT_TRUE(other.fail());
    expectRefused(read, 3, "type");
    // A count far beyond the stream allocates no more than the stream holds.
    std::istringstream huge(testing::Bytes().u32(8).u32(0xFFFFFFF0u).u32(1).str());
    huge >> read;
    EXPECT_TRUE(huge.fail());
}

TEST(RandomForestStorage, AValidLoadReplacesARefusedOne) {
    const RandomForest source = builtForest();
    RandomForest read(DescriptorWords256, 3, 1000);
    std::istringstream bad(streamOf(8, {}, {}, {7}));
    bad >> read;
    ASSERT_TRUE(read.inputRefused());
    std::stringstream good;
    good << source;
    good >> read;
    EXPECT_FALSE(read.inputRefused());
    expectSameArrays(read, source);
}

}  // namespace
}  // namespace ostrel
