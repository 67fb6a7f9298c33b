#include "vision/base/serializer_cache.h"

#include <gtest/gtest.h>

#include <sstream>

#include "vision/base/binary_input_stream.h"
#include "vision/base/binary_stream_testing.h"
#include "vision/base/test_records.h"
#include "vision/base/variant_convert.h"

namespace ostrel {
namespace {

using testing::handle;
using testing::Leaf;
using testing::Node;

Variant leafPayload(const std::string& label) {
    Leaf leaf;
    leaf.label = label;
    SerializerCache cache;
    Variant v;
    v.copyFrom(leaf, cache);
    return v;
}

TEST(SerializerCacheTest, IndexesAddressesInOrderOfFirstRequest) {
    SerializerCache cache;
    EXPECT_EQ(cache.requestCacheIndex(0), 0u);
    EXPECT_EQ(cache.requestCacheIndex(0x1000), 1u);
    EXPECT_EQ(cache.requestCacheIndex(0x2000), 2u);
    EXPECT_EQ(cache.requestCacheIndex(0x1000), 1u);
    cache.disable();
    EXPECT_EQ(cache.requestCacheIndex(0x3000), 3u);  // the same when transient
}

TEST(SerializerCacheTest, RecordsFirstPayloadAndLastObject) {
    SerializerCache cache;
    EXPECT_TRUE(cache.contains(0));
    EXPECT_TRUE(cache.containsObject(0));
    EXPECT_FALSE(cache.contains(5));
    cache.insert(5, Variant(1));
    cache.insert(5, Variant(2));
    EXPECT_TRUE(cache.contains(5));
    auto p = std::make_shared<Leaf>(), q = std::make_shared<Leaf>();
    cache.insertObject(5, p);
    cache.insertObject(5, q);
    std::shared_ptr<Serializable> got;
    cache.getObjectInstance(5, got);
    EXPECT_EQ(got, q);

    // A payload is taken once, from the first record of it.
    cache.insert(6, leafPayload("first"));
    cache.insert(6, leafPayload("second"));
    std::shared_ptr<Serializable> fresh = std::make_shared<Leaf>();
    cache.getObjectInstance(6, fresh);
    EXPECT_EQ(static_cast<Leaf&>(*fresh).label, "first");

    std::shared_ptr<Serializable> null = std::make_shared<Leaf>();
    cache.getObjectInstance(0, null);
    EXPECT_EQ(null, nullptr);
}

// Indices come from files: far ones (a hostile file's) are kept apart from the dense ones
// written streams use, and each keeps its own payload and instance.
TEST(SerializerCacheTest, FarIndicesLiveBesideDenseOnes) {
    SerializerCache cache;
    const unsigned int indices[] = {1, 2, 0xFFFFFFFFu, 3, 0x80000000u, 2000, 4};
    for (unsigned int index : indices) cache.insert(index, leafPayload(std::to_string(index)));
    for (unsigned int index : indices) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(cache.contains(index));
        EXPECT_FALSE(cache.containsObject(index));
        std::shared_ptr<Serializable> object = std::make_shared<Leaf>();
        cache.getObjectInstance(index, object);
        EXPECT_EQ(static_cast<Leaf&>(*object).label, std::to_string(index));
        std::shared_ptr<Serializable> again;
        cache.getObjectInstance(index, again);
        EXPECT_EQ(again, object);
    }
    for (unsigned int absent : {5u, 1999u, 0xFFFFFFFEu}) EXPECT_FALSE(cache.contains(absent)) << absent;
}

// A stream's walk may meet a late index (a record written after a thousand others, the first
// member by name) before the dense ones: it is kept apart at first, and still found once the
// dense ones have grown past it.
TEST(SerializerCacheTest, AnIndexMetBeforeTheDenseOnesGrowPastItIsKept) {
    SerializerCache cache;
    cache.insert(1500, leafPayload("late"));
    for (unsigned int index = 1; index < 3000; ++index)
        if (index != 1500) cache.insert(index, leafPayload(std::to_string(index)));
    ASSERT_TRUE(cache.contains(1500));
    std::shared_ptr<Serializable> object = std::make_shared<Leaf>();
    cache.getObjectInstance(1500, object);
    EXPECT_EQ(static_cast<Leaf&>(*object).label, "late");
    EXPECT_TRUE(cache.containsObject(1500));
    EXPECT_TRUE(cache.contains(2999));
}

TEST(SerializerCacheTest, TransientCachesKnowNothing) {
    SerializerCache cache;
    cache.insert(1, leafPayload("x"));
    cache.disable();
    EXPECT_TRUE(cache.isTransient());
    for (unsigned int index : {0u, 1u, 2u}) {
        EXPECT_FALSE(cache.contains(index)) << index;
        EXPECT_FALSE(cache.containsObject(index)) << index;
    }
    cache.insert(2, Variant(1));
    cache.insertObject(2, std::make_shared<Leaf>());
    auto mine = std::make_shared<Leaf>();
    std::shared_ptr<Serializable> p = mine;
    cache.getObjectInstance(1, p);
    EXPECT_EQ(p, mine);
    cache.enable();
    EXPECT_FALSE(cache.contains(2));
    EXPECT_FALSE(cache.containsObject(2));
}

TEST(SerializerCacheTest, IndexWithoutPayloadGivesOneDefaultObject) {
    SerializerCache cache;
    auto fresh = std::make_shared<Leaf>();
    std::shared_ptr<Serializable> p = fresh;
    cache.getObjectInstance(7, p);
    EXPECT_EQ(p, fresh);
    EXPECT_TRUE(cache.containsObject(7));
    std::shared_ptr<Serializable> again = std::make_shared<Leaf>();
    cache.getObjectInstance(7, again);
    EXPECT_EQ(again, fresh);
}

// A record that refers to its own kind, stored only when set (so its template stays finite).
struct Chain : Serializable {
    int value = 0;
    std::shared_ptr<Chain> next;
    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override {
        storeMember(members, "value", value, cache);
        if (next) storeMember(members, "next", next, cache);
    }
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override {
        loadMember(members, "value", value, cache);
        loadMember(members, "next", next, cache);
    }
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string&, SerializerCache&) override {
        return nullptr;
    }
};

TEST(SerializerCacheTest, PayloadReferringToItselfMeetsItsOwnInstance) {
    // Never written by a writer (an object being written is not yet recorded), but a file can
    // hold it. Filling must not build new objects without end.
    Variant inner(Variant::Members{{"value", Variant(2)}});
    Variant payload(Variant::Members{{"value", Variant(1)}, {"next", handle(1, inner)}});
    SerializerCache cache;
    cache.insert(1, payload);
    std::shared_ptr<Serializable> p = std::make_shared<Chain>();
    cache.getObjectInstance(1, p);
    auto& chain = static_cast<Chain&>(*p);
    EXPECT_EQ(chain.value, 1);
    EXPECT_EQ(chain.next.get(), &chain);
    chain.next.reset();
}

TEST(SerializerCacheTest, SeedingRecordsDefinitionsOnly) {
    const Variant full = leafPayload("full");
    const Variant empty(Variant::Members{});
    const struct {
        const char* name;
        Variant tree;
        bool seeded;
    } cases[] = {
        {"definition then reference",
         Variant(Variant::Members{{"a", handle(3, full)}, {"b", handle(3, empty)}}), true},
        {"reference then definition",
         Variant(Variant::Members{{"a", handle(3, empty)}, {"b", handle(3, full)}}), true},
        {"reference only", Variant(Variant::Members{{"a", handle(3, empty)}}), false},
        {"index 0", Variant(Variant::Members{{"a", handle(0, full)}}), false},
    };
    for (const auto& c : cases) {
        std::istringstream in;
        BinaryInputStream stream(in);
        stream.initializeCache(c.tree);
        const unsigned int index = c.tree.asComposite().begin()->second.asHandle().first;
        EXPECT_EQ(stream.getCache().contains(index) && index != 0, c.seeded) << c.name;
        if (c.seeded) {
            std::shared_ptr<Serializable> p = std::make_shared<Leaf>();
            stream.getCache().getObjectInstance(index, p);
            EXPECT_EQ(static_cast<Leaf&>(*p).label, "full") << c.name;
        }
    }
}

TEST(SerializerCacheTest, ObjectsWrittenOnOneStreamShareAcrossReads) {
    auto leaf = std::make_shared<Leaf>();
    leaf->label = "shared";
    Node node;
    node.anchor = leaf;
    Leaf plain;
    plain.id = 4;

    std::ostringstream out;
    BinaryOutputStream writer(out);
    testing::Scene first;
    first.pool = {leaf};
    writer << first << plain << node;  // node's anchor goes as a reference

    std::istringstream in(out.str());
    BinaryInputStream reader(in);
    testing::Scene readFirst;
    Leaf readPlain;
    Node readNode;
    reader >> readFirst >> readPlain >> readNode;
    ASSERT_TRUE(reader.good());
    EXPECT_EQ(readPlain.id, 4);  // each stream has its own dictionary
    ASSERT_NE(readNode.anchor, nullptr);
    EXPECT_EQ(readNode.anchor, readFirst.pool[0]);
    EXPECT_EQ(readNode.anchor->label, "shared");
}

TEST(SerializerCacheTest, LoadModesChooseTheTemplate) {
    Leaf stored;
    stored.id = 8;
    stored.label = "stored";
    const std::string bytes = testing::writeBinary(stored);
    for (auto mode : {DeserializerStream::EmptyTemplate, DeserializerStream::NoTemplate,
                      DeserializerStream::CurrentValues, DeserializerStream::PreloadTemplate}) {
        std::istringstream in(bytes);
        BinaryInputStream stream(in);
        EXPECT_EQ(stream.loadMode(), DeserializerStream::CurrentValues);
        Leaf leaf;
        stream(mode) >> leaf;
        EXPECT_EQ(stream.loadMode(), mode);
        EXPECT_EQ(leaf.id, 8) << mode;
        EXPECT_EQ(leaf.label, "stored") << mode;
    }
}

}  // namespace
}  // namespace ostrel
