#include <gtest/gtest.h>

#include <sstream>

#include "vision/base/binary_input_stream.h"
#include "vision/base/binary_stream_testing.h"
#include "vision/base/event_adapter.h"
#include "vision/base/test_records.h"
#include "vision/base/variant_convert.h"

namespace ostrel {
namespace {

using testing::array;
using testing::Bytes;
using testing::composite;
using testing::Describer;
using testing::FieldRecord;
using testing::Hidden;
using testing::Leaf;
using testing::Node;
using testing::Visible;
using testing::Scene;
using testing::SceneGenerator;
using testing::sameDescription;
using testing::writeBinary;

// Streamed reading of one record; returns whether the stream stayed good.
template <typename R>
bool readEvents(const std::string& bytes, R& record) {
    std::istringstream in(bytes);
    BinaryInputStream stream(in);
    record << stream;
    return stream.good();
}

template <typename R>
bool readTemplate(const std::string& bytes, R& record) {
    std::istringstream in(bytes);
    BinaryInputStream stream(in);
    stream >> record;
    return stream.good();
}

TEST(EventReadingTest, GivesWhatTemplateReadingGives) {
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        Scene original = SceneGenerator(seed).scene();
        const std::string bytes = writeBinary(original);
        Scene byTemplate, byEvents;
        ASSERT_TRUE(readTemplate(bytes, byTemplate)) << seed;
        ASSERT_TRUE(readEvents(bytes, byEvents)) << seed;
        const std::string expected = Describer()(original);
        ASSERT_TRUE(sameDescription(Describer()(byTemplate), expected)) << seed;
        ASSERT_TRUE(sameDescription(Describer()(byEvents), expected)) << seed;
    }
}

TEST(EventReadingTest, OnLoadedRunsOncePerRecordAndTwiceForTheRoot) {
    Scene scene;
    auto leaf = std::make_shared<Leaf>();
    scene.pool = {leaf, leaf, nullptr};
    Node node;
    node.leaves.resize(2);
    node.anchor = leaf;
    scene.nodes = {node};
    scene.history = {node};

    Scene read;
    ASSERT_TRUE(readEvents(writeBinary(scene), read));
    EXPECT_EQ(read.loadedCount, 2);
    ASSERT_EQ(read.nodes.size(), 1u);
    EXPECT_EQ(read.nodes[0].loadedCount, 1);
    EXPECT_EQ(read.nodes[0].leaves[1].loadedCount, 1);
    EXPECT_EQ(read.history[0].loadedCount, 1);
    // The shared leaf hears it at each of its four references.
    ASSERT_NE(read.pool[0], nullptr);
    EXPECT_EQ(read.pool[0]->loadedCount, 4);
    EXPECT_EQ(read.pool[2], nullptr);

    // A channel that has ended delivers nothing more.
    std::istringstream in(writeBinary(scene));
    BinaryInputStream stream(in);
    Scene first, second;
    second.name = "kept";
    first << stream;
    second << stream;
    EXPECT_EQ(second.loadedCount, 1);
    EXPECT_EQ(second.name, "kept");
}

struct Small : FieldRecord<Small> {
    int a = 0;
    std::string b;
    template <typename F>
    void fields(F&& visit) {
        visit("a", a);
        visit("b", b);
    }
};

TEST(EventReadingTest, MembersInAnyOrderAndUntakenOnesSkipped) {
    const std::string b = Bytes().u32(1).u32(1).text("x");
    const std::string a = Bytes().u32(0).u32(5);
    // Member c (not taken) whole, with the skip flag set and clear.
    for (int flag : {1, 0}) {
        const std::string c = Bytes().u32(2).u32(4 + 4 + 4).u8(flag).u32(1).u32('I').u32(7);
        for (const std::string& items : {b + a + c, b + c + a}) {
            const std::string bytes = Bytes().entry("a", 'I').entry("b", 'S').entry("c", 'A').u8(0)
                                          .u32(static_cast<std::uint32_t>(4 + items.size())).u8(1).u32(3)
                                          .bytes(items);
            Small small;
            EXPECT_TRUE(readEvents(bytes, small)) << flag;
            EXPECT_EQ(small.a, 5) << flag;
            EXPECT_EQ(small.b, "x") << flag;
            EXPECT_EQ(small.loadedCount, 2) << flag;
        }
    }
    // Formats before version 3 have no skip flag: untaken members are consumed event by event.
    const std::string v2 = Bytes().u8(1).u8('I').text("a").u8(2).u8(1).u8('A').text("c").u8(2).u8(0)
                               .u32(4 + 8 + 4 + 20).u32(2)
                               .u32(1).u32(4 + 16).u32(2).u32('I').u32(7).u32('S').u32(1).text("z")
                               .u32(0).u32(6);
    Small small;
    EXPECT_TRUE(readEvents(v2, small));
    EXPECT_EQ(small.a, 6);
}

struct Shapes : FieldRecord<Shapes> {
    TooN::Vector<3, double> v = TooN::makeVector(7.0, 8.0, 9.0);
    std::vector<Leaf> leaves;
    std::map<int, int> m;
    template <typename F>
    void fields(F&& visit) {
        visit("leaves", leaves);
        visit("m", m);
        visit("v", v);
    }
};

TEST(EventReadingTest, ContainersFillAsStored) {
    Leaf one;
    one.id = 1;
    Variant leaf1;
    SerializerCache cache;
    leaf1.copyFrom(one, cache);
    const struct {
        const char* name;
        Variant stored;
        TooN::Vector<3, double> v;
        std::size_t leaves;
        std::map<int, int> m;
    } cases[] = {
        {"three elements", composite({{"v", array({Variant(1.0), Variant(2.0), Variant(3.0)})}}),
         TooN::makeVector(1.0, 2.0, 3.0), 1, {}},
        {"two elements", composite({{"v", array({Variant(1.0), Variant(2.0)})}}),
         TooN::makeVector(1.0, 2.0, 9.0), 1, {}},
        {"no records", composite({{"leaves", array({})}}), TooN::makeVector(7.0, 8.0, 9.0), 1, {}},
        {"two records", composite({{"leaves", array({leaf1, leaf1})}}), TooN::makeVector(7.0, 8.0, 9.0), 3, {}},
        {"a key twice",
         composite({{"m", array({array({Variant(1), Variant(10)}), array({Variant(1), Variant(20)}),
                                 array({Variant(2), Variant(30)})})}}),
         TooN::makeVector(7.0, 8.0, 9.0), 1, {{1, 10}, {2, 30}}},
    };
    for (const auto& c : cases) {
        Shapes shapes;
        shapes.leaves.resize(1);
        EXPECT_TRUE(readEvents(writeBinary(c.stored), shapes)) << c.name;
        EXPECT_EQ(shapes.v, c.v) << c.name;
        EXPECT_EQ(shapes.leaves.size(), c.leaves) << c.name;
        EXPECT_EQ(shapes.m, c.m) << c.name;
    }
}

struct Fixed : FieldRecord<Fixed> {
    TooN::SE3<float> a;
    std::array<float, 5> b{};
    TooN::Vector<2, float> c = TooN::Zeros;
    std::pair<int, int> d;
    int e = 0;
    int f = 0;
    std::string g;
    template <typename F>
    void fields(F&& visit) {
        visit("a", a);
        visit("b", b);
        visit("c", c);
        visit("d", d);
        visit("e", e);
        visit("f", f);
        visit("g", g);
    }
};

struct Pair : FieldRecord<Pair> {
    std::map<int, std::shared_ptr<Leaf>> first;
    std::map<int, std::shared_ptr<Leaf>> second;
    template <typename F>
    void fields(F&& visit) {
        visit("first", first);
        visit("second", second);
    }
};

struct Reader : FieldRecord<Reader> {
    std::shared_ptr<Leaf> u;
    template <typename F>
    void fields(F&& visit) {
        visit("u", u);
    }
};

TEST(EventReadingTest, FixedSizeMembersDropSurplusItems) {
    const Variant five = array({Variant(1.0), Variant(2.0), Variant(3.0), Variant(4.0), Variant(5.0)});
    const Variant row = array({Variant(1.0), Variant(2.0), Variant(3.0), Variant(4.0)});
    const Variant pose = composite({{"extra", five},
                                    {"rotation", array({row, row, row, row})},
                                    {"translation", five}});
    const Variant stored = composite({
        {"a", pose},
        {"b", array({Variant(1.f), Variant(2.f), Variant(3.f), Variant(4.f), Variant(5.f), Variant(6.f)})},
        {"c", array({Variant(1.0), Variant(2.0), Variant(3.0)})},
        {"d", array({Variant(1), Variant(2), Variant(3)})},
        {"e", Variant(5)},
        {"f", array({Variant(1), array({Variant(2)})})},  // not a number: consumed whole
        {"g", Variant("after")},
    });
    Fixed fixed;
    ASSERT_TRUE(readEvents(writeBinary(stored), fixed));
    EXPECT_EQ(fixed.a.get_translation(), TooN::makeVector<float>(1, 2, 3));
    EXPECT_EQ(fixed.b[4], 5.f);
    EXPECT_EQ(fixed.c, TooN::makeVector<float>(1, 2));
    EXPECT_EQ(fixed.d, std::make_pair(1, 2));
    EXPECT_EQ(fixed.e, 5);
    EXPECT_EQ(fixed.f, 0);
    EXPECT_EQ(fixed.g, "after");
}

TEST(EventReadingTest, FloatMembersTakeStoredDoublesNarrowed) {
    Leaf leaf;
    leaf.position = TooN::makeVector<float>(1.5f, -2.f, 0.1f);
    Node node;
    node.rotation[2][1] = 0.3f;
    node.pose.get_translation() = TooN::makeVector<float>(0.7f, 0.f, -1e-3f);
    Leaf readLeaf;
    Node readNode;
    ASSERT_TRUE(readEvents(writeBinary(leaf), readLeaf));
    ASSERT_TRUE(readEvents(writeBinary(node), readNode));
    EXPECT_EQ(readLeaf.position, leaf.position);
    EXPECT_EQ(readNode.rotation[2][1], 0.3f);
    EXPECT_EQ(readNode.pose.get_translation(), node.pose.get_translation());
}

TEST(EventReadingTest, SharedMembersMeetOneInstance) {
    Pair pair;
    auto leaf = std::make_shared<Leaf>();
    leaf->label = "one";
    pair.first[1] = leaf;
    pair.second[2] = leaf;
    Pair read;
    ASSERT_TRUE(readEvents(writeBinary(pair), read));
    ASSERT_NE(read.first[1], nullptr);
    EXPECT_EQ(read.first[1], read.second[2]);
    EXPECT_EQ(read.first[1]->label, "one");
}

TEST(EventReadingTest, DefinitionsInSkippedMembersAreReplayedWhereReferenced) {
    Hidden hidden;
    auto y = std::make_shared<Leaf>();
    y->label = "y";
    auto w = std::make_shared<Leaf>();
    w->label = "w";
    auto x = std::make_shared<Node>();
    x->index = 5;
    x->anchor = y;  // written as a reference: y is defined in a1
    hidden.a1 = y;
    hidden.a2 = x;
    hidden.a3 = {w, w};
    hidden.use = x;
    hidden.use2 = w;
    hidden.z = 9;

    Visible visible;
    ASSERT_TRUE(readEvents(writeBinary(hidden), visible));
    ASSERT_NE(visible.use, nullptr);
    EXPECT_EQ(visible.use->index, 5u);
    // The replay of x's definition meets the reference to y, whose definition is replayed in
    // the middle of it.
    ASSERT_NE(visible.use->anchor, nullptr);
    EXPECT_EQ(visible.use->anchor->label, "y");
    ASSERT_NE(visible.use2, nullptr);
    EXPECT_EQ(visible.use2->label, "w");
    EXPECT_EQ(visible.z, 9);
}

TEST(EventReadingTest, ReplayedBytesAreNeverOverrun) {
    // Member s (not taken) defines object 5 with a string member n whose length runs past the
    // payload; member u refers to object 5 and so replays that payload.
    const std::string payload = Bytes().u32(1).u32(2).u32(50).text("x");
    const std::string bytes = Bytes().entry("s", 'H').entry("u", 'H').entry("n", 'S').u8(0)
                                  .u32(4 + 4 + 4 + 5 + 13 + 4 + 4 + 9).u8(0).u32(2)
                                  .u32(0).u32(5).u32(13).u8(0).bytes(payload)
                                  .u32(1).u32(5).u32(4).u8(1).u32(0);
    Reader reader;
    EXPECT_FALSE(readEvents(bytes, reader));
    EXPECT_NE(reader.u, nullptr);
}

// Members that need work on arrival: the callback receives the value once it is read.
struct Callbacks : Serializable {
    std::vector<int> indexes;
    std::vector<std::size_t> blobSizes;
    void toCompositeData(std::map<std::string, Variant>&, SerializerCache&) const override {}
    void fromCompositeData(std::map<std::string, Variant>&, SerializerCache&) override {}
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override {
        if (name == "index")
            return DeserializerChannel::EventAdapter::create<int>([this](const int& v) { indexes.push_back(v); }, cache);
        if (name == "data")
            return DeserializerChannel::EventAdapter::create<std::vector<unsigned char>>(
                [this](const std::vector<unsigned char>& v) { blobSizes.push_back(v.size()); }, cache);
        return nullptr;
    }
};

TEST(EventReadingTest, CallbackAdaptersHandOverTheValue) {
    Variant data;
    data.setType(Variant::Blob);
    data.asBlob().assign(300, 7);
    Callbacks callbacks;
    ASSERT_TRUE(readEvents(writeBinary(composite({{"data", data}, {"index", Variant(12)}, {"other", Variant(1)}})),
                           callbacks));
    EXPECT_EQ(callbacks.indexes, std::vector<int>{12});
    EXPECT_EQ(callbacks.blobSizes, std::vector<std::size_t>{300});
}

TEST(EventReadingTest, TruncatedStreamsEndEveryElement) {
    Scene scene = SceneGenerator(3).scene();
    const std::string bytes = writeBinary(scene);
    for (std::size_t length = 0; length < bytes.size(); length += 1 + length / 64) {
        Scene read;
        EXPECT_FALSE(readEvents(bytes.substr(0, length), read)) << length;
        EXPECT_GE(read.loadedCount, 1) << length;
    }
}

}  // namespace
}  // namespace ostrel
