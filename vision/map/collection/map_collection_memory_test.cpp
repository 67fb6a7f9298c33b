// The memory that reading a map collection file holds, measured by counting every allocation of
// this binary: a hostile file refused at the limits must not have built more than about one
// entry's cap on the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "testsupport/allocation_counter.h"
#include "testsupport/temp_dir.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/binary_stream_testing.h"
#include "vision/base/data_stream_testing.h"
#include "vision/map/collection/map_collection_file.h"

namespace ostrel {
namespace {

// An array of `count` null elements as a stream: four bytes each, where the reader of summaries
// makes each a copy of a whole summary record.
std::string nullElements(std::uint32_t count) {
    testing::Bytes b;
    b.u8(0);  // no dictionary
    b.u32(4 + 4 * count).u8(1).u32(count);
    for (std::uint32_t i = 0; i < count; ++i) b.u32(Variant::Null);
    return b.str();
}

// Two small entries at the entry cap held gigabytes (template copies of the summary record, a
// few hundred bytes for every four stored) for many seconds before the read was refused.
TEST(MapCollectionMemory, ARefusedFileBuildsNoMoreThanAboutOneEntrysCap) {
    const norvaso::testing::TempDir dir;
    const MapCollectionReadLimits limits{std::size_t{8} << 20, std::size_t{16} << 20, 256};
    const std::string atTheCap = nullElements(static_cast<std::uint32_t>((limits.maxEntryBytes - 16) / 4));
    ASSERT_LE(atTheCap.size(), limits.maxEntryBytes);
    const auto path = testing::pythonArchive(dir / "bomb.nvo", {{"majorTree", atTheCap}, {"mapCollectionInfo", atTheCap}});

    const long long before = norvaso::testing::restartHeapPeak();
    {
        MapCollection collection;
        EXPECT_EQ(readMapCollectionFile(path.string(), collection, limits), MapCollectionReadResult::Unreadable);
    }
    const long long peak = norvaso::testing::heapPeak() - before;
    // The entries' inflated bytes (at most the total cap) and the copies of one entry's cap.
    EXPECT_LT(peak, static_cast<long long>(limits.maxTotalBytes + 2 * limits.maxEntryBytes)) << peak;
}

// A map record whose list `member` holds `count` empty records: eight bytes each, where the
// reader makes each a whole default key frame or point.
std::string binaryOf(Variant value) {
    std::ostringstream bytes;
    BinaryOutputStream out(bytes);
    out << value;
    return bytes.str();
}

Variant mapOfEmptyRecords(const char* member, std::size_t count) {
    Variant list;
    list.setType(Variant::Array);
    list.asArray().assign(count, Variant(Variant::Members{}));
    Variant map{Variant::Members{}};
    map.asComposite()[member] = list;
    return map;
}

// Maps whose key frames or points are stored as empty records, in a per-map entry and in the
// "maps" list: each record's few bytes built a default record of hundreds (117 KB files held
// 859 MB and more than 2.3 GB). The read is refused once the records built go beyond a few bytes
// per stored byte, and memory stays within a small multiple of the entry's cap.
TEST(MapCollectionMemory, MapsOfEmptyRecordsAreRefusedBeforeTheyBuildFarMoreThanTheirBytes) {
    const norvaso::testing::TempDir dir;
    const MapCollectionReadLimits limits{std::size_t{1} << 20, std::size_t{2} << 20, 256};
    const std::size_t count = ((limits.maxEntryBytes >> 3) - 4096) / 2;  // about half the cap
    for (const char* member : {"keyFrames", "points"}) {
        SCOPED_TRACE(member);
        const Variant map = mapOfEmptyRecords(member, count);
        const std::string record = binaryOf(map);
        ASSERT_LE(record.size(), limits.maxEntryBytes);
        Variant maps;
        maps.setType(Variant::Array);
        maps.asArray().push_back(map);
        const auto perMap = testing::pythonArchive(dir / "per_map.nvo", {{"maps/0", record}});
        const auto list = testing::pythonArchive(
            dir / "list.nvo", {{"majorTree", binaryOf(Variant(Variant::Members{}))}, {"maps", binaryOf(maps)}});
        for (const auto& path : {perMap, list}) {
            const long long before = norvaso::testing::restartHeapPeak();
            {
                MapCollection collection;
                EXPECT_EQ(readMapCollectionFile(path.string(), collection, limits), MapCollectionReadResult::Unreadable)
                    << path;
            }
            const long long peak = norvaso::testing::heapPeak() - before;
            // The entry's bytes, and the records at a few bytes per stored byte with their lists'
            // growth.
            EXPECT_LT(peak, static_cast<long long>(16 * limits.maxEntryBytes)) << path << " " << peak;
        }
    }
}

}  // namespace
}  // namespace ostrel
