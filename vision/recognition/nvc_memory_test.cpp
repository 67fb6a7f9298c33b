// The memory that reading a target collection holds, measured by counting every allocation of
// this binary: hostile decoded collections (whose counts claim whatever they like, in a file of a
// few kilobytes once compressed) must not make reading hold more than the decoding cap beside the
// decoded bytes, and a real collection still reads within it.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "testsupport/allocation_counter.h"
#include "vision/base/binary_stream_testing.h"
#include "vision/recognition/lzma_alone_coder.h"
#include "vision/recognition/nvc_serialization.h"

namespace ostrel {
namespace {

using Bytes = testing::Bytes;

// A tar entry of the collection stream: its header block, the content, the padding.
std::string entry(const char* name, const std::string& content) {
    TarHeader header;
    EXPECT_TRUE(SerializationNVMT::createTarHeader(&header, name, content.size(), false));
    return std::string(header.bytes, sizeof header.bytes) + content + std::string((512 - content.size() % 512) % 512, '\0');
}

// The database of a version 5.0 collection up to its forest: configuration, name, targets.
Bytes databaseHead(std::uint32_t targets) {
    Bytes b;
    b.u32(SerializationNVMT::kCollectionMagic).u32(5).u32(0);
    b.u32(320).u32(4).u32(4).u32(0).u32(256).u32(5).u32(0).u32(0);  // configuration (floats as 0)
    b.u32(0);                                                       // no collection name
    b.u32(targets);
    for (std::uint32_t i = 0; i < targets; ++i) b.u32(0).u32(1);  // no name, height 1
    return b;
}

struct Peak {
    long long bytes;
    bool good;
};

// Reads the decoded collection held in a stream and measures the peak above what was live.
Peak readAndMeasure(const std::string& decoded) {
    std::istringstream in(decoded);
    const long long before = norvaso::testing::restartHeapPeak();
    NVC collection;
    collection.configure(CCfg{});
    in >> collection;
    return {norvaso::testing::heapPeak() - before, collection.isGood()};
}

class CollectionMemory : public ::testing::Test {
protected:
    void SetUp() override { saved_ = lzmaDecodedSizeLimit(); }
    void TearDown() override { setLzmaDecodedSizeLimit(saved_); }
    std::uint64_t saved_ = 0;
};

// A database whose forest block claims its whole entry: read where it lies, nothing is copied
// whole and nothing is allocated beyond what the entry holds.
TEST_F(CollectionMemory, AForestBlockClaimingTheWholeEntry) {
    constexpr std::uint32_t kWords = 1u << 20;  // 4 MiB of forest words
    Bytes content = databaseHead(0);
    content.u32(16).u32(0).u32(kWords);
    std::string database = content.str() + std::string(std::size_t{4} * kWords, '\0');
    const std::string decoded = entry("database", database);
    setLzmaDecodedSizeLimit(decoded.size());
    const Peak peak = readAndMeasure(decoded);
    EXPECT_FALSE(peak.good);  // forest[0] is 0: no trees
    // The forest's words, and the reader's piece of 256 KiB.
    EXPECT_LE(peak.bytes, static_cast<long long>(decoded.size() + (1 << 19))) << decoded.size();
}

// A keypoint record claiming hundreds of thousands of points: in memory a point takes several
// times its 18 stored bytes, so beyond the cap the record is refused before they are made.
TEST_F(CollectionMemory, KeypointsBeyondTheCapAreRefusedBeforeTheyAreMade) {
    constexpr std::uint32_t kPoints = 60000;
    Bytes database = databaseHead(1);
    database.u32(16).u32(1).u32(kPoints).u32(2).u32(1).u32(0x80000000u);  // one image, one leaf
    Bytes record;
    record.u32(SerializationNVMT::kKeypointRecordMagic).u32(320).u32(240).u32(kPoints);
    std::string kpd = record.str() + std::string(std::size_t{18} * kPoints, '\0');
    Bytes rows;
    rows.u32(64);
    kpd += rows.str() + std::string(std::size_t{64} * kPoints, '\0');
    Bytes none;
    none.u32(0);
    kpd += none.str();
    const std::string decoded = entry("database", database.str()) + entry("key_0.kpd", kpd) +
                                entry("thumb_0.jpg", "jpg") + std::string(1024, '\0');
    setLzmaDecodedSizeLimit(decoded.size());
    const Peak capped = readAndMeasure(decoded);
    EXPECT_FALSE(capped.good);
    EXPECT_LE(capped.bytes, static_cast<long long>(2 * decoded.size())) << decoded.size();

    // With room for them the same points read, still within the cap beside the decoded bytes.
    setLzmaDecodedSizeLimit(4 * decoded.size());
    const Peak roomy = readAndMeasure(decoded);
    EXPECT_TRUE(roomy.good);
    EXPECT_LE(roomy.bytes, static_cast<long long>(5 * decoded.size())) << decoded.size();
}

}  // namespace
}  // namespace ostrel
