#include "vision/map/map_point.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vision/base/binary_stream_testing.h"
#include "vision/base/event_adapter.h"
#include "vision/base/variant_convert.h"
#include "vision/map/measurement.h"
#include "vision/map/stored_form_testing.h"

namespace ostrel {
namespace {

using testing::composite;
using testing::handle;
using testing::kStoredForms;
using testing::nameOf;

using Descriptor = std::vector<unsigned char>;

// A descriptor of `bytes` bytes with the bits [from, to) of each range set.
Descriptor withBits(std::size_t bytes, std::initializer_list<std::pair<int, int>> ranges) {
    Descriptor d(bytes, 0);
    for (const auto& [from, to] : ranges)
        for (int bit = from; bit < to; ++bit) d[bit / 8] |= static_cast<unsigned char>(1u << (bit % 8));
    return d;
}

TEST(MapPoint, NewHandlesTakeConsecutiveIndicesAndCopiesShareTheRecord) {
    MapPoint first;
    MapPoint placeholder(nullptr);
    MapPoint second;
    EXPECT_EQ(placeholder.index, first.index + 1);
    EXPECT_EQ(second.index, first.index + 2);
    EXPECT_EQ(placeholder.get(), nullptr);

    const MapPoint copy = first;
    EXPECT_EQ(copy.index, first.index);
    copy.initialize(3, 0.5f);
    EXPECT_EQ(first.getSourceLevel(), 3);
    EXPECT_EQ(first.getResponse(), 0.5f);
    EXPECT_TRUE(copy == first);
    EXPECT_FALSE(copy == second);

    std::map<MapPoint, int> byRecord{{first, 1}, {copy, 2}, {second, 3}};
    EXPECT_EQ(byRecord.size(), 2u);
    s_set<MapPoint> sorted{second, first};
    EXPECT_EQ(sorted.begin()->index, first.index);
}

TEST(MapPoint, NewRecordHasTheDefaults) {
    const MapPoint point;
    const MapPointData& d = *point;
    EXPECT_FALSE(d.bad);
    EXPECT_FALSE(d.isFixed);
    EXPECT_TRUE(d.isInitialized);
    EXPECT_EQ(d.scale, 5.0f);
    EXPECT_EQ(d.orientation, -1.0f);
    EXPECT_EQ(d.maxParallax, 0.0f);
    EXPECT_TRUE(d.descriptor.empty());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(point.getColor()[i], 0.0f);
}

TEST(MapPoint, Accessors) {
    MapPoint point;
    point.setColor(0.25f);
    EXPECT_EQ(point.getColor()[0], 0.25f);
    EXPECT_EQ(point.getColor()[2], 0.25f);
    EXPECT_EQ(point.getColor()[3], 1.0f);
    point.setColor(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(point.getColor()[3], 0.4f);
    point.setColor(TooN::makeVector(1.0f, 2.0f, 3.0f, 4.0f));
    EXPECT_EQ(point.getColor()[1], 2.0f);
    point.setScale(2.5f);
    EXPECT_EQ(point.getScale(), 2.5f);
    point.initialize(2, 8.0f);
    point.scaleResponse(0.25f);
    EXPECT_EQ(point.getResponse(), 2.0f);
    point.setNormalVector(TooN::makeVector(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(point.getNormalVector()[2], 1.0f);
}

TEST(MapPoint, ScaleMovesThePositionAndTransformationsMoveBoth) {
    MapPoint point;
    point.setWorldPos(TooN::makeVector(1.0f, -2.0f, 3.0f));
    point.setNormalVector(TooN::makeVector(1.0f, 0.0f, 0.0f));
    point.applyScale(2.0);
    EXPECT_EQ(point.getWorldPos()[0], 2.0f);
    EXPECT_EQ(point.getWorldPos()[1], -4.0f);
    EXPECT_EQ(point.getWorldPos()[2], 6.0f);
    EXPECT_EQ(point.getNormalVector()[0], 1.0f);

    point.applyTransformation(TooN::SE3<float>());
    EXPECT_EQ(point.getWorldPos()[1], -4.0f);
    EXPECT_EQ(point.getNormalVector()[0], 1.0f);

    // A quarter turn about z, then a shift: (x, y, z) -> (-y, x, z) + t.
    const float quarter = 1.57079632679f;
    point.applyTransformation(TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(0.0f, 0.0f, quarter)),
                                               TooN::makeVector(10.0f, 20.0f, 30.0f)));
    EXPECT_NEAR(point.getWorldPos()[0], 14.0f, 1e-5);
    EXPECT_NEAR(point.getWorldPos()[1], 22.0f, 1e-5);
    EXPECT_NEAR(point.getWorldPos()[2], 36.0f, 1e-5);
    EXPECT_NEAR(point.getNormalVector()[0], 0.0f, 1e-6);
    EXPECT_NEAR(point.getNormalVector()[1], 1.0f, 1e-6);
}

// The representative is the first descriptor whose m-th nearest (m = n / 2 - 1, at least 0) is
// closest. Hand-made sets with known distances:
//   four 32-byte: d0 = 0, d1 = bits 0-9, d2 = bits 0-11, d3 = bits 100-199: nearest others 10,
//     2, 2, 100: d1 (the earlier of the tie; with m = 1 the closest pair always ties);
//   five 64-byte: d0 = 0, d1 = bits 300-309, d2 = bits 0-29, d3 = bits 0-27, d4 = bits 400-499:
//     nearest others 10, 10, 2, 2, 100: d2. Counting only the first 256 bits would make d0 and d1
//     equal and pick d0.
TEST(MapPoint, UpdateDescriptorKeepsTheMostCentralOne) {
    const Descriptor zero32 = withBits(32, {}), zero64 = withBits(64, {});
    const struct {
        const char* name;
        std::vector<Descriptor> descriptors;
        std::size_t winner;
    } cases[] = {
        {"one", {withBits(32, {{0, 5}})}, 0},
        {"two", {withBits(32, {{0, 5}}), zero32}, 0},
        {"three (m = 0: the zero self-distance of every row)",
         {withBits(64, {{0, 200}}), zero64, withBits(64, {{0, 1}})}, 0},
        {"four, 32 bytes",
         {zero32, withBits(32, {{0, 10}}), withBits(32, {{0, 12}}), withBits(32, {{100, 200}})}, 1},
        {"four, 64 bytes",
         {withBits(64, {{0, 300}}), withBits(64, {{0, 20}}), zero64, withBits(64, {{0, 25}})}, 1},
        {"five, 64 bytes",
         {zero64, withBits(64, {{300, 310}}), withBits(64, {{0, 30}}), withBits(64, {{0, 28}}),
          withBits(64, {{400, 500}})},
         2},
        {"five, 32 bytes, the closest pair last",
         {withBits(32, {{0, 40}}), withBits(32, {{0, 50}}), withBits(32, {{200, 256}}),
          withBits(32, {{100, 151}}), withBits(32, {{100, 153}})},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MapPoint point;
        std::vector<Descriptor> descriptors = c.descriptors;
        point.updateDescriptor(descriptors);
        EXPECT_EQ(point->descriptor, c.descriptors[c.winner]);
    }
}

// Descriptors come from stored measurements: one too short for the chosen width is never read
// past its end and counts as far from every other.
TEST(MapPoint, UpdateDescriptorToleratesShortOrNoDescriptors) {
    MapPoint point;
    point->descriptor = {1, 2, 3};
    std::vector<Descriptor> none;
    point.updateDescriptor(none);
    EXPECT_EQ(point->descriptor, (Descriptor{1, 2, 3}));

    std::vector<Descriptor> mixed = {Descriptor(3, 0), withBits(64, {{0, 2}}), withBits(64, {{0, 3}}),
                                     Descriptor(40, 0)};
    point.updateDescriptor(mixed);
    EXPECT_EQ(point->descriptor, withBits(64, {{0, 2}}));
}

using TwoPoints = testing::RecordPair<MapPoint>;

TEST(MapPointStorage, SharedRecordIsWrittenOnceAndRelinked) {
    TwoPoints stored;
    MapPointData& d = *stored.first;
    d.bad = true;
    d.isFixed = true;
    d.isInitialized = false;
    d.worldPos = TooN::makeVector(1.0f, 2.0f, 3.0f);
    d.response = 12.5f;
    d.sourceLevel = 2;
    d.normal = TooN::makeVector(0.0f, 1.0f, 0.0f);
    d.color = TooN::makeVector(0.1f, 0.2f, 0.3f, 1.0f);
    d.scale = 1.5f;
    d.maxParallax = 0.25f;
    d.descriptor = withBits(32, {{3, 90}});
    d.orientation = 270.0f;
    stored.second = stored.first;

    std::map<std::string, Variant> members;
    SerializerCache cache;
    stored.toCompositeData(members, cache);
    const Variant::Members& full = members["first"].asComposite().at("pointData").asHandle().second.at(0).asComposite();
    EXPECT_EQ(full.size(), 12u);
    EXPECT_EQ(full.at("descriptor").type(), Variant::Blob);
    EXPECT_EQ(full.at("worldPos").asArray().size(), 3u);
    EXPECT_EQ(full.at("color").asArray().size(), 4u);
    EXPECT_EQ(full.at("scale").type(), Variant::Float);
    EXPECT_TRUE(members["second"].asComposite().at("pointData").asHandle().second.at(0).asComposite().empty());

    const std::string expected = testing::binaryBytes(stored);
    for (const auto form : kStoredForms) {
        SCOPED_TRACE(nameOf(form));
        TwoPoints read;
        ASSERT_TRUE(testing::storeAndLoad(form, stored, read));
        ASSERT_NE(read.first.get(), nullptr);
        EXPECT_EQ(read.first.get(), read.second.get());
        EXPECT_EQ(read.second.index, stored.first.index);
        EXPECT_EQ(testing::hex(testing::binaryBytes(read)), testing::hex(expected));
    }
}

TEST(MapPointStorage, RecordKeysAreOptionalHandleKeysRequired) {
    MapPointData record;
    record.scale = 3.0f;
    std::map<std::string, Variant> members{{"worldPos", Variant(TooN::makeVector(4.0f, 5.0f, 6.0f))},
                                           {"extra", Variant(1)}};
    SerializerCache cache;
    record.fromCompositeData(members, cache);
    EXPECT_EQ(record.scale, 3.0f) << "no \"scale\" keeps the value";
    EXPECT_EQ(record.worldPos[2], 6.0f);
    EXPECT_EQ(members.size(), 1u);
    MapPointData fresh;
    std::map<std::string, Variant> none;
    fresh.fromCompositeData(none, cache);
    EXPECT_EQ(fresh.scale, 5.0f);

    for (const char* missing : {"pointIndex", "pointData"}) {
        SCOPED_TRACE(missing);
        std::map<std::string, Variant> handleMembers{{"pointIndex", Variant(3)},
                                                     {"pointData", handle(1, composite({}))}};
        handleMembers.erase(missing);
        MapPoint point;
        const int index = point.index;
        EXPECT_THROW(point.fromCompositeData(handleMembers, cache), std::out_of_range);
        EXPECT_EQ(point.index, index);
    }
}

TEST(MapPointStorage, LoadingRaisesTheCounterPastTheStoredIndex) {
    std::atomic<std::int32_t>& counter = Indexable<MapPoint>::_counter;
    const std::int32_t saved = counter.load();
    const struct {
        std::int32_t before, stored, after;
    } cases[] = {{10, 41, 42}, {10, 5, 10}};
    for (const auto& c : cases) {
        MapPoint written;
        written.index = c.stored;
        std::istringstream in(testing::binaryBytes(written));
        BinaryInputStream stream(in);
        MapPoint byEvents(nullptr), byComposite(nullptr);
        std::map<std::string, Variant> members{{"pointIndex", Variant(c.stored)},
                                               {"pointData", handle(1, composite({}))}};
        SerializerCache cache;
        counter = c.before;
        byEvents << stream;
        EXPECT_EQ(counter.load(), c.after);
        counter = c.before;
        byComposite.fromCompositeData(members, cache);
        EXPECT_EQ(counter.load(), c.after);
        EXPECT_EQ(byEvents.index, c.stored);
        EXPECT_EQ(byComposite.index, c.stored);
        EXPECT_NE(byComposite.get(), nullptr);
    }
    counter = std::max(saved, 1000) + 1000;
}

TEST(Measurement, StoredForm) {
    Measurement m;
    m.level = 2;
    m.rootPos = TooN::makeVector(12.5f, 40.25f);
    m.desc = withBits(32, {{7, 77}});
    m.orientation = 33.0f;
    std::map<std::string, Variant> members;
    SerializerCache cache;
    m.toCompositeData(members, cache);
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members.at("level").type(), Variant::Int);
    EXPECT_EQ(members.at("rootPos").asArray().size(), 2u);
    EXPECT_EQ(members.at("desc").type(), Variant::Blob);
    EXPECT_EQ(members.at("orientation").type(), Variant::Float);
    for (const auto form : kStoredForms) {
        SCOPED_TRACE(nameOf(form));
        Measurement read;
        ASSERT_TRUE(testing::storeAndLoad(form, m, read));
        EXPECT_EQ(read.level, 2);
        EXPECT_EQ(read.rootPos[1], 40.25f);
        EXPECT_EQ(read.desc, m.desc);
        EXPECT_EQ(read.orientation, 33.0f);
    }
    Measurement partial = m;
    std::map<std::string, Variant> onlyLevel{{"level", Variant(5)}};
    partial.fromCompositeData(onlyLevel, cache);
    EXPECT_EQ(partial.level, 5);
    EXPECT_EQ(partial.desc, m.desc);
    EXPECT_TRUE(onlyLevel.empty());
}

}  // namespace
}  // namespace ostrel
