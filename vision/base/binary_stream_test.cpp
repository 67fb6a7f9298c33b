#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

#include "vision/base/binary_input_stream.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/binary_stream_testing.h"
#include "vision/base/test_records.h"
#include "vision/base/unseekable_buffer_testing.h"
#include "vision/base/variant_convert.h"

namespace ostrel {
namespace {

using testing::array;
using testing::blob;
using testing::Bytes;
using testing::composite;
using testing::Describer;
using testing::handle;
using testing::hex;
using testing::Leaf;
using testing::Node;
using testing::Scene;
using testing::SceneGenerator;
using testing::writeBinary;

// Reads bytes into a template; returns whether the stream stayed good.
bool readInto(const std::string& bytes, Variant& target,
              DeserializerStream::LoadMode mode = DeserializerStream::CurrentValues) {
    std::istringstream in(bytes);
    BinaryInputStream stream(in);
    stream(mode) >> target;
    return stream.good();
}

TEST(BinaryStreamTest, WritesTheStatedBytes) {
    const struct {
        const char* name;
        Variant tree;
        std::string bytes;
    } cases[] = {
        {"one int32 member",
         composite({{"a", Variant(5)}}),
         Bytes().entry("a", 'I').u8(0).u32(12).u8(1).u32(1).u32(0).u32(5)},
        {"no composite members", array({Variant(1), Variant(2)}),
         Bytes().u8(0).u32(20).u8(1).u32(2).u32('I').u32(1).u32('I').u32(2)},
        {"empty composite", composite({}), Bytes().u8(0).u32(4).u8(1).u32(0)},
        {"primitives",
         composite({{"b", Variant(true)}, {"d", Variant(0.5)}, {"f", Variant(-2.f)}, {"n", Variant()},
                    {"o", blob({7, 8})}, {"s", Variant("xy")}, {"u", Variant(0xFFFFFFFFu)}}),
         Bytes().entry("b", 'B').entry("d", 'D').entry("f", 'F').entry("n", 'N').entry("o", 'O')
             .entry("s", 'S').entry("u", 'U').u8(0)
             .u32(4 + 5 + 12 + 8 + 4 + 10 + 10 + 8).u8(1).u32(7)
             .u32(0).u8(1)
             .u32(1).u32(0).u32(0x3FE00000)
             .u32(2).u32(0xC0000000)
             .u32(3)
             .u32(4).u32(2).u8(7).u8(8)
             .u32(5).u32(2).text("xy")
             .u32(6).u32(0xFFFFFFFF)},
        // A reference to an object written earlier: 13 bytes that leave the enclosing flag set.
        {"back-reference",
         composite({{"h", handle(3, composite({}))}}),
         Bytes().entry("h", 'H').u8(0).u32(4 + 4 + 13).u8(1).u32(1).u32(0)
             .u32(3).u32(4).u8(1).u32(0)},
        // A definition clears the flag of its payload and of every container around it.
        {"definition",
         composite({{"h", handle(3, composite({{"x", Variant(1)}}))}}),
         Bytes().entry("h", 'H').entry("x", 'I').u8(0).u32(4 + 4 + 4 + 17).u8(0).u32(1).u32(0)
             .u32(3).u32(12).u8(0).u32(1).u32(1).u32(1)},
        {"array of composites, the first holding a definition",
         composite({{"list", array({composite({{"h", handle(1, composite({{"x", Variant(1)}}))}}),
                                    composite({{"y", Variant(2)}})})}}),
         Bytes().entry("list", 'A').entry("h", 'H').entry("x", 'I').entry("y", 'I').u8(0)
             .u32(4 + 4 + 5 + 63).u8(0).u32(1).u32(0)
             .u32(63).u8(0).u32(2)
             .u32('C').u32(4 + 4 + 21).u8(0).u32(1).u32(1)
             .u32(1).u32(12).u8(0).u32(1).u32(2).u32(1)
             .u32('C').u32(12).u8(1).u32(1).u32(3).u32(2)},
        {"array of composites, the first holding a reference",
         composite({{"list", array({composite({{"h", handle(1, composite({}))}}),
                                    composite({{"y", Variant(2)}})})}}),
         Bytes().entry("list", 'A').entry("h", 'H').entry("y", 'I').u8(0)
             .u32(4 + 4 + 5 + 55).u8(1).u32(1).u32(0)
             .u32(55).u8(1).u32(2)
             .u32('C').u32(4 + 4 + 13).u8(1).u32(1).u32(1)
             .u32(1).u32(4).u8(1).u32(0)
             .u32('C').u32(12).u8(1).u32(1).u32(2).u32(2)},
    };
    for (const auto& c : cases) {
        const std::string written = writeBinary(c.tree);
        EXPECT_EQ(hex(written), hex(c.bytes)) << c.name;
    }
    EXPECT_EQ(writeBinary(cases[0].tree).size(), 22u);
}

TEST(BinaryStreamTest, OneNameWithTwoTypesHasTwoEntries) {
    const Variant tree = composite({{"p", composite({{"v", Variant(1)}})},
                                    {"q", composite({{"v", Variant("s")}})}});
    BinaryDict dict;
    BinaryOutputStream::parseStructure(tree, dict);
    const std::vector<BinaryDict::Entry> expected = {
        {"p", Variant::Composite}, {"v", Variant::Int}, {"q", Variant::Composite}, {"v", Variant::String}};
    EXPECT_EQ(dict.data(), expected);
    EXPECT_EQ(dict.lookUpNameAndType("v", Variant::String), 3);
    EXPECT_EQ(dict.lookUpNameAndType("v", Variant::Double), -1);
    BinaryDict::Entry entry;
    EXPECT_FALSE(dict.lookUpIndex(4, entry));
    EXPECT_FALSE(dict.lookUpIndex(-1, entry));
}

TEST(BinaryStreamTest, NamesThatCannotBeStoredFailTheWrite) {
    for (const std::string& name : {std::string(), std::string(256, 'n')}) {
        std::ostringstream out;
        BinaryOutputStream stream(out);
        Variant tree = composite({{"ok", composite({{name, Variant(1)}})}});
        stream << tree;
        EXPECT_TRUE(out.fail());
        EXPECT_TRUE(out.str().empty());
    }
    EXPECT_EQ(writeBinary(composite({{std::string(255, 'n'), Variant(1)}})).size(), 1 + 1 + 255 + 1 + 1 + 17u);
}

// Template reading: what the template holds decides what is kept.
TEST(BinaryStreamTest, FillsTemplates) {
    const Variant stored = composite({
        {"a", Variant(1)},
        {"b", array({Variant(1), Variant(2), Variant(3), Variant(4), Variant(5)})},
        {"c", array({Variant(1), Variant(2)})},
        {"e", Variant("mistyped")},
        {"extra", composite({{"deep", array({Variant(1.0)})}, {"h", handle(2, composite({{"z", Variant(3)}}))}})},
        {"o", blob({})},
        {"p", blob({1, 2})},
        {"z", Variant(9)},
    });
    Variant target = composite({
        {"a", Variant(0)},
        {"b", array({Variant(10), Variant(11), Variant(12)})},
        {"c", array({Variant(20), Variant(21), Variant(22)})},
        {"e", Variant(7)},
        {"missing", Variant("kept")},
        {"o", blob({9})},
        {"p", blob({})},
        {"z", Variant(0)},
    });
    ASSERT_TRUE(readInto(writeBinary(stored), target));
    const Variant::Members& m = target.asComposite();
    EXPECT_EQ(m.at("a").as<int>(), 1);
    ASSERT_EQ(m.at("b").asArray().size(), 3u);  // surplus stored elements are dropped
    EXPECT_EQ(m.at("b").asArray()[2].as<int>(), 3);
    ASSERT_EQ(m.at("c").asArray().size(), 3u);  // a shorter array leaves the rest
    EXPECT_EQ(m.at("c").asArray()[1].as<int>(), 2);
    EXPECT_EQ(m.at("c").asArray()[2].as<int>(), 22);
    EXPECT_EQ(m.at("e").as<int>(), 7);  // a member of another type is consumed and dropped
    EXPECT_EQ(m.count("extra"), 0u);   // a member the template lacks too
    EXPECT_EQ(m.at("missing").as<std::string>(), "kept");
    EXPECT_EQ(m.at("o").asBlob(), Variant::Bytes{9});  // a zero-length blob leaves the template
    EXPECT_EQ(m.at("p").asBlob(), (Variant::Bytes{1, 2}));
    EXPECT_EQ(m.at("z").as<int>(), 9);
}

TEST(BinaryStreamTest, EmptyTemplateArraysTakeBaseTemplateCopies) {
    Node node;
    node.leaves.resize(2);
    node.leaves[1].label = "second";
    node.groups = {{1, 2}, {}, {3}};
    const std::string bytes = writeBinary(node);

    SerializerCache transient;
    transient.disable();
    Variant target;
    target.copyFrom(Node(), transient);
    ASSERT_TRUE(readInto(bytes, target));
    const Variant::Elements& leaves = target.asComposite().at("leaves").asArray();
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(leaves[1].asComposite().at("label").as<std::string>(), "second");
    EXPECT_EQ(leaves[0].asComposite().at("label").as<std::string>(), "");
    // The base template itself is not filled through the copies.
    EXPECT_EQ(target.asComposite().at("leaves").baseTemplate()->asComposite().at("label").as<std::string>(), "");
    const Variant::Elements& groups = target.asComposite().at("groups").asArray();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[2].asArray()[0].as<int>(), 3);
}

TEST(BinaryStreamTest, ReadsEveryFormatVersionItKnows) {
    // The composite {id: 5} as versions 1 (count only), 2 (size, count), 3 (size, flag, count)
    // and 4, which is newer than this reader and is not read at all.
    const auto stream = [](int version) {
        Bytes bytes = Bytes().u8(2).u8('I').text("id").u8(version).u8(0);
        if (version >= 2) bytes.u32(12);
        if (version >= 3) bytes.u8(1);
        return std::string(bytes.u32(1).u32(0).u32(5));
    };
    for (int version : {1, 2, 3, 4}) {
        const int expected = version <= 3 ? 5 : 3;
        Variant target = composite({{"id", Variant(3)}});
        EXPECT_EQ(readInto(stream(version), target), version <= 3) << version;
        EXPECT_EQ(target.asComposite().at("id").as<int>(), expected) << version;
        Leaf leaf;
        leaf.id = 3;
        std::istringstream in(stream(version));
        BinaryInputStream events(in);
        leaf << events;
        EXPECT_EQ(events.good(), version <= 3) << version;
        EXPECT_EQ(leaf.id, expected) << version;
    }
}

TEST(BinaryStreamTest, StoredShapeWithoutTemplate) {
    const Variant tree = composite({
        {"list", array({Variant(1), Variant("two"), composite({{"x", Variant(3.0)}}), Variant()})},
        {"h", handle(4, composite({{"y", blob({1, 2, 3})}}))},
        {"back", handle(4, composite({}))},
        {"f", Variant(1.25f)},
    });
    const std::string bytes = writeBinary(tree);
    Variant read = composite({});
    ASSERT_TRUE(readInto(bytes, read, DeserializerStream::NoTemplate));
    EXPECT_EQ(hex(writeBinary(read)), hex(bytes));

    // Elements of arrays without base template are read by their stored shape in template
    // modes too, so the stream stays in step.
    Variant target = composite({{"list", array({})}, {"f", Variant(0.f)}});
    ASSERT_TRUE(readInto(bytes, target));
    EXPECT_EQ(target.asComposite().at("list").asArray().size(), 4u);
    EXPECT_EQ(target.asComposite().at("f").as<float>(), 1.25f);
}

TEST(BinaryStreamTest, RecordsRoundTripWithSharedMembers) {
    Scene scene;
    scene.name = "room";
    scene.revision = -4;
    auto leaf = std::make_shared<Leaf>();
    leaf->id = 9;
    leaf->label = "shared";
    leaf->position = TooN::makeVector<float>(1.5f, -2.f, 0.25f);
    scene.pool = {leaf, nullptr, leaf};
    Node node;
    node.index = 42;
    node.time = 0.1;
    node.active = true;
    node.pixels = {0, 255, 128};
    node.leaves.resize(2);
    node.leaves[0].label = "first";
    node.anchor = leaf;
    node.other = leaf;
    TooN::Matrix<3, 3, float> quarterTurn = TooN::Zeros;
    quarterTurn[0][1] = -1;
    quarterTurn[1][0] = 1;
    quarterTurn[2][2] = 1;
    node.pose = TooN::SE3<float>(TooN::SO3<float>(quarterTurn), TooN::makeVector<float>(1, 2, 3));
    node.intrinsics[0][0] = 500.25;
    node.jacobian[1][5] = -3.5f;
    node.uv = TooN::makeVector(0.1, 0.2);
    node.twist[5] = 6.f;
    node.landmarks = {{3, TooN::makeVector<float>(1, 2, 3)}, {-1, TooN::makeVector<float>(0, 0, 1)}};
    node.distortion = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    node.transform[15] = 1.f;
    node.links = {{{1, 2}, 3}, {{0, 0}, -1}};
    node.groups = {{1}, {}, {2, 3}};
    node.weights = {1e300, -0.0};
    node.ids = {0xFFFFFFFFu};
    node.scores = {0.5f};
    node.normals = {TooN::makeVector<float>(0, 1, 0)};
    scene.nodes = {node, Node()};
    scene.history = {node};
    scene.focus = std::make_shared<Node>(node);
    scene.previous = scene.focus;
    scene.table = {{1.0}, {}};
    scene.tag = {7, "tag"};

    const std::string bytes = writeBinary(scene);
    Scene read;
    std::istringstream in(bytes);
    BinaryInputStream stream(in);
    stream >> read;
    ASSERT_TRUE(stream.good());
    EXPECT_TRUE(testing::sameDescription(Describer()(read), Describer()(scene)));
    ASSERT_NE(read.nodes[0].anchor, nullptr);
    EXPECT_EQ(read.nodes[0].anchor, read.nodes[0].other);
    EXPECT_EQ(read.nodes[0].anchor, read.pool[0]);
    EXPECT_EQ(read.pool[2], read.pool[0]);
    EXPECT_EQ(read.focus, read.previous);
    EXPECT_EQ(read.focus->anchor, read.pool[0]);

    // The template built for reading carries the shape only.
    SerializerCache transient;
    transient.disable();
    Variant shape;
    shape.copyFrom(scene, transient);
    const Variant::Members& members = shape.asComposite();
    EXPECT_TRUE(members.at("nodes").asArray().empty());
    EXPECT_TRUE(members.at("pool").asArray().empty());
    EXPECT_TRUE(members.at("focus").asHandle().second[0].asComposite().empty());
    const Variant& nodeShape = *members.at("nodes").baseTemplate();
    EXPECT_TRUE(nodeShape.asComposite().at("pixels").asBlob().empty());
    EXPECT_TRUE(nodeShape.asComposite().at("weights").asArray().empty());
    EXPECT_EQ(nodeShape.asComposite().at("distortion").asArray().size(), 5u);
}

TEST(BinaryStreamTest, CurrentValuesStandInForMissingMembers) {
    Leaf leaf;
    leaf.label = "abc";
    leaf.id = 1;
    Variant stored = composite({{"id", Variant(5)}});
    std::istringstream in(writeBinary(stored));
    BinaryInputStream stream(in);
    stream >> leaf;
    EXPECT_EQ(leaf.id, 5);
    EXPECT_EQ(leaf.label, "abc");
}

// ---- hostile input ------------------------------------------------------------------------

Scene sampleScene() { return SceneGenerator(7).scene(); }

// Small, but with a shared leaf, a shared node and every kind of container.
Scene smallScene() {
    Scene scene;
    scene.name = "s";
    auto leaf = std::make_shared<Leaf>();
    leaf->label = "leaf";
    scene.pool = {leaf, leaf};
    Node node;
    node.pixels = {1, 2, 3};
    node.leaves.resize(1);
    node.anchor = leaf;
    node.landmarks[1] = TooN::makeVector<float>(1, 2, 3);
    node.groups = {{1}};
    scene.focus = std::make_shared<Node>(node);
    scene.previous = scene.focus;
    scene.table = {{2.0}};
    return scene;
}

TEST(BinaryStreamTest, TruncatedStreamsLeaveRecordsUnchanged) {
    const Scene original = smallScene();
    const std::string bytes = writeBinary(original);
    Scene reference = original;
    const std::string before = Describer()(reference);
    ASSERT_GT(bytes.size(), 200u);
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        Scene target = original;
        std::istringstream in(bytes.substr(0, length));
        BinaryInputStream stream(in);
        stream >> target;
        EXPECT_FALSE(stream.good()) << length;
        ASSERT_TRUE(testing::sameDescription(Describer()(target), before)) << length;
    }
}

// The bytes of every blob and string in the tree.
std::size_t heldBytes(const Variant& tree) {
    std::size_t bytes = tree.asBlob().size();
    if (tree.type() == Variant::String) bytes += tree.as<std::string>().size();
    for (const Variant& element : tree.asArray()) bytes += heldBytes(element);
    for (const auto& [name, member] : tree.asComposite()) bytes += heldBytes(member);
    return bytes;
}

TEST(BinaryStreamTest, MalformedStreamsFail) {
    const std::string dict = Bytes().entry("a", 'I').entry("v", 'A').entry("s", 'S').entry("o", 'O').u8(0);
    const struct {
        const char* name;
        std::string bytes;
        // A container size beyond the bytes is only seen when the input's length is known.
        bool failsWithoutLength = true;
    } cases[] = {
        {"dictionary without its end", Bytes().entry("a", 'I').entry("b", 'I')},
        {"name cut short", Bytes().u8(9).u8('I').text("ab")},
        {"count with the top bit", Bytes(dict).bytes(Bytes().u32(4).u8(1).u32(0x80000001))},
        {"count beyond the bytes left", Bytes(dict).bytes(Bytes().u32(12).u8(1).u32(100).u32(0).u32(1))},
        {"count beyond the container size", Bytes(dict).bytes(Bytes().u32(12).u8(1).u32(3).u32(0).u32(1).u32(0).u32(2).u32(0).u32(3))},
        {"size beyond the bytes left", Bytes(dict).bytes(Bytes().u32(1000).u8(1).u32(1).u32(0).u32(1)), false},
        {"size below the count", Bytes(dict).bytes(Bytes().u32(2).u8(1).u32(1).u32(0).u32(1))},
        {"unknown member index", Bytes(dict).bytes(Bytes().u32(20).u8(1).u32(2).u32(77).u32(1).u32(0).u32(5))},
        {"string length beyond the bytes left", Bytes(dict).bytes(Bytes().u32(12).u8(1).u32(1).u32(2).u32(50).u8('x'))},
        {"blob length with the top bit", Bytes(dict).bytes(Bytes().u32(12).u8(1).u32(1).u32(3).u32(0xFFFFFFF0).u8(1))},
        {"blob length far beyond the bytes left", Bytes(dict).bytes(Bytes().u32(12).u8(1).u32(1).u32(3).u32(0x7FFFFFF0).u8(1))},
        {"string length far beyond the bytes left",
         Bytes(dict).bytes(Bytes().u32(12).u8(1).u32(1).u32(2).u32(0x7FFFFFF0).text("abcdefgh"))},
        {"array element count beyond the bytes", Bytes(dict).bytes(Bytes().u32(17).u8(1).u32(1).u32(1).u32(9).u8(1).u32(0x10000000))},
        {"element of unknown type (streamed reading ends there)",
         Bytes(dict).bytes(Bytes().u32(17).u8(1).u32(1).u32(1).u32(9).u8(1).u32(1).u32('Z')), false},
        {"count without a size to check it against",
         Bytes().u8(1).u8('A').text("v").u8(1).u8(0).u32(1).u32(0).u32(0x10000000).u32('I')},
    };
    for (const auto& c : cases) {
        Variant target = composite({{"a", Variant(-1)}, {"v", array({})}, {"s", Variant("")}, {"o", blob({})}});
        EXPECT_FALSE(readInto(c.bytes, target)) << c.name;
        Variant free = composite({});
        EXPECT_FALSE(readInto(c.bytes, free, DeserializerStream::NoTemplate)) << c.name;
        Leaf leaf;
        leaf.id = 3;
        std::istringstream in(c.bytes);
        BinaryInputStream stream(in);
        stream >> leaf;
        EXPECT_EQ(leaf.id, 3) << c.name;
        std::istringstream again(c.bytes);
        BinaryInputStream events(again);
        leaf << events;
        EXPECT_FALSE(events.good()) << c.name;

        // The same bytes without a known length: counts are then held only by the container
        // sizes and by the bytes that actually arrive, and nothing of a failed value is kept.
        testing::UnseekableStream unseekable(c.bytes);
        BinaryInputStream unbounded(unseekable);
        Variant any = composite({});
        unbounded(DeserializerStream::NoTemplate) >> any;
        EXPECT_EQ(unbounded.good(), !c.failsWithoutLength) << c.name;
        EXPECT_LE(heldBytes(any), c.bytes.size()) << c.name;
        testing::UnseekableStream unseekableEvents(c.bytes);
        BinaryInputStream unboundedEvents(unseekableEvents);
        Scene scene;
        scene << unboundedEvents;
        EXPECT_FALSE(unboundedEvents.good() && c.failsWithoutLength) << c.name;
    }
}

TEST(BinaryStreamTest, UnseekableInputReadsLikeAnyOther) {
    const Scene original = sampleScene();
    testing::UnseekableStream in(writeBinary(original));
    BinaryInputStream stream(in);
    Scene read;
    stream >> read;
    EXPECT_TRUE(stream.good());
    Scene copy = original;
    EXPECT_TRUE(testing::sameDescription(Describer()(read), Describer()(copy)));
}

// Arrays inside arrays: a member v (flag 0 throughout, so nothing can be skipped whole).
std::string nestedArrays(std::size_t depth) {
    std::string value = Bytes().u32(4).u8(0).u32(0);
    for (std::size_t i = 0; i < depth; ++i)
        value = Bytes().u32(static_cast<std::uint32_t>(value.size() + 8)).u8(0).u32(1).u32('A').bytes(value);
    return Bytes().entry("v", 'A').u8(0).u32(static_cast<std::uint32_t>(value.size() + 8)).u8(0).u32(1).u32(0).bytes(value);
}

TEST(BinaryStreamTest, NestingIsReadUpToTheLimit) {
    const struct {
        std::size_t depth;
        bool good;
    } cases[] = {{BinaryInputStream::kMaxDepth - 5, true}, {BinaryInputStream::kMaxDepth + 10, false}};
    for (const auto& c : cases) {
        const std::string bytes = nestedArrays(c.depth);
        Variant shaped = composite({});
        EXPECT_EQ(readInto(bytes, shaped, DeserializerStream::NoTemplate), c.good) << c.depth;
        Variant discarding = composite({});
        EXPECT_EQ(readInto(bytes, discarding), c.good) << c.depth;
        Leaf skipping;
        std::istringstream in(bytes);
        BinaryInputStream stream(in);
        skipping << stream;
        EXPECT_EQ(stream.good(), c.good) << c.depth;
    }
}

}  // namespace
}  // namespace ostrel
