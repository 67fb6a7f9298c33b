#include "vision/recognition/nvc_serialization.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "testsupport/capture.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/free_image_test_user.h"
#include "vision/base/image.h"
#include "vision/base/image_test_material.h"
#include "vision/recognition/half_float.h"
#include "vision/recognition/keypoint_record_testing.h"
#include "vision/recognition/lzma_stream.h"
#include "testsupport/files.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using norvaso::testing::runCommand;
using norvaso::testing::TempDir;
using Thumbnail = std::vector<std::uint8_t>;
using testing::keypointRecord;

const unsigned kBinaryRead = static_cast<unsigned>(std::ios_base::in | std::ios_base::binary);
const unsigned kBinaryWrite = static_cast<unsigned>(std::ios_base::out | std::ios_base::binary);

// A keypoint record whose positions, angles and sizes are exact in half precision.
KPD storedKeypointRecord(int width, int height, int rows, unsigned seed) {
    KPD kpd = keypointRecord(width, height, rows, seed);
    kpd.keypoints.clear();
    for (int i = 0; i < rows; ++i) {
        InterestPoint& point = kpd.keypoints.emplace_back();
        point.angle = 0.25 * i;
        point.class_id = 7 - i;
        point.level = i % 4;
        point.coordsPixel = TooN::makeVector(1.5f * i, 200.0f - i);
        point.response = 10.0 + i;
        point.size = 12.0;
    }
    for (int i = 0; i < 3; ++i) {
        InterestPoint& point = kpd.modelPoints.emplace_back();
        point.angle = -0.5;
        point.level = i;
        point.coordsPixel = TooN::makeVector(8.0f * i, 4.0f);
        point.response = 2.0;
        point.responses = {1.0f, 0.5f, 0.25f, 0.125f, 0.0625f};
        point.size = 3.0;
    }
    return kpd;
}

// JPEG thumbnails of python3-skimage pictures.
Thumbnail jpegOf(const char* name) {
    const testing::FreeImageUser codecs;
    const auto picture = testing::skimagePng(name, true);
    if (!picture) {
        ADD_FAILURE() << "python3-skimage's " << name << " is missing";
        return {};
    }
    Thumbnail bytes;
    Image<unsigned char>::toStream(bytes, *picture);
    return bytes;
}

CCfg storedConfig() {
    CCfg config;
    config.name = "two targets";
    config.param1 = 640;
    config.descriptorKind = 6;
    config.briskOctaves = 3;
    config.param2 = 12.5f;
    config.param4 = 512;
    config.maxCandidates = 9;
    config.param7 = 0.3f;
    config.param8 = 0.001f;
    return config;
}

// A loaded collection of two targets.
NVC twoTargets() {
    NVC collection;
    collection.configure(storedConfig());
    std::vector<KPD> records = {storedKeypointRecord(320, 240, 40, 1), storedKeypointRecord(512, 512, 25, 2)};
    collection.getForest()->train(records);
    collection.setVersion(5, 0);
    const bool loaded = collection.load({{"astronaut", 30}, {"", -1}}, records,
                                        {jpegOf("camera.png"), jpegOf("coins.png")});
    EXPECT_TRUE(loaded);
    return collection;
}

// A collection as a loader configures it before reading.
NVC configuredByLoader() {
    NVC collection;
    CCfg config;
    config.name = "loader";
    config.directory = "/data";
    collection.configure(config);
    return collection;
}

std::string tarOf(const NVC& collection) {
    std::ostringstream out;
    out << collection;
    EXPECT_TRUE(out.good());
    return out.str();
}

NVC read(const std::string& bytes) {
    NVC collection = configuredByLoader();
    std::istringstream in(bytes);
    in >> collection;
    return collection;
}

void expectSamePoints(const std::vector<InterestPoint>& a, const std::vector<InterestPoint>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].angle, b[i].angle);
        EXPECT_EQ(a[i].class_id, b[i].class_id);
        EXPECT_EQ(a[i].level, b[i].level);
        EXPECT_EQ(a[i].coordsPixel, b[i].coordsPixel);
        EXPECT_EQ(a[i].coordsNormed, b[i].coordsNormed);
        EXPECT_EQ(a[i].response, b[i].response);
        EXPECT_EQ(a[i].responses, b[i].responses);
        EXPECT_EQ(a[i].size, b[i].size);
    }
}

void expectSameCollection(const NVC& read, const NVC& written) {
    ASSERT_TRUE(read.isGood());
    EXPECT_EQ(read.getVersion(), 50);
    const CCfg& a = read.getConfig();
    const CCfg& b = written.getConfig();
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.directory, "/data");  // not stored: the loader's
    EXPECT_EQ(std::tie(a.param1, a.descriptorKind, a.briskOctaves, a.param2, a.param4, a.maxCandidates, a.param7,
                       a.param8),
              std::tie(b.param1, b.descriptorKind, b.briskOctaves, b.param2, b.param4, b.maxCandidates, b.param7,
                       b.param8));
    ASSERT_EQ(read.getTargets().size(), written.getTargets().size());
    for (std::size_t i = 0; i < read.getTargets().size(); ++i) {
        EXPECT_EQ(read.getTargets()[i].name, written.getTargets()[i].name);
        EXPECT_EQ(read.getTargets()[i].physicalHeight, written.getTargets()[i].physicalHeight);
    }
    ASSERT_EQ(read.getKeypointRecords().size(), written.getKeypointRecords().size());
    for (std::size_t i = 0; i < read.getKeypointRecords().size(); ++i) {
        const KPD& r = read.getKeypointRecords()[i];
        const KPD& w = written.getKeypointRecords()[i];
        EXPECT_EQ(r.width, w.width);
        EXPECT_EQ(r.height, w.height);
        expectSamePoints(r.keypoints, w.keypoints);
        expectSamePoints(r.modelPoints, w.modelPoints);
        ASSERT_EQ(r.descriptors.width, w.descriptors.width);
        ASSERT_EQ(r.descriptors.height, w.descriptors.height);
        EXPECT_EQ(0, std::memcmp(r.descriptors.data, w.descriptors.data,
                                 static_cast<std::size_t>(w.descriptors.width * w.descriptors.height)));
    }
    EXPECT_TRUE(read.getThumbnails() == written.getThumbnails());
    EXPECT_EQ(read.getForest()->getDescriptorsSplit(), written.getForest()->getDescriptorsSplit());
    EXPECT_EQ(read.getForest()->getForest(), written.getForest()->getForest());
    EXPECT_EQ(read.getForest()->getDescriptors(), written.getForest()->getDescriptors());
}

struct Entry {
    std::string name;
    std::string content;
};

// The entries of a tar stream of our layout, and whether it ends with two zero blocks.
std::vector<Entry> entriesOf(const std::string& tar, bool* endBlocks = nullptr) {
    std::vector<Entry> entries;
    std::size_t at = 0;
    while (at + 512 <= tar.size() && tar[at] != '\0') {
        const std::string name = tar.substr(at, std::strlen(tar.c_str() + at));
        const std::size_t size = std::stoull(tar.substr(at + 124, 11), nullptr, 8);
        entries.push_back({name, tar.substr(at + 512, size)});
        at += 512 + (size + 511) / 512 * 512;
    }
    if (endBlocks != nullptr) *endBlocks = tar.size() == at + 1024 && tar.substr(at) == std::string(1024, '\0');
    return entries;
}

std::string headerFor(const std::string& name, std::size_t size, bool ustar = false) {
    TarHeader header;
    EXPECT_TRUE(SerializationNVMT::createTarHeader(&header, name.c_str(), size, ustar));
    return std::string(header.bytes, sizeof header.bytes);
}

std::string tarOf(const std::vector<Entry>& entries) {
    std::string tar;
    for (const Entry& entry : entries) {
        tar += headerFor(entry.name, entry.content.size());
        tar += entry.content;
        tar += std::string((512 - entry.content.size() % 512) % 512, '\0');
    }
    return tar + std::string(1024, '\0');
}

TEST(NvcFile, TwoTargetsRoundTripThroughTheLzmaContainer) {
    const NVC written = twoTargets();
    const std::string tar = tarOf(written);
    bool endBlocks = false;
    const std::vector<Entry> entries = entriesOf(tar, &endBlocks);
    std::vector<std::string> names;
    for (const Entry& entry : entries) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"database", "key_0.kpd", "key_1.kpd", "thumb_0.jpg", "thumb_1.jpg"}));
    EXPECT_TRUE(endBlocks);
    EXPECT_EQ(tar.size() % 512, 0u);

    TempDir dir;
    const fs::path file = dir / "two.nvc";
    {
        olzmastream out(file.c_str(), kBinaryWrite);
        out.stream() << written;
    }
    {
        ilzmastream in(file.c_str(), kBinaryRead);
        NVC collection = configuredByLoader();
        in.stream() >> collection;
        expectSameCollection(collection, written);
    }
    {
        ilzmastream in(file.c_str(), (dir / "decoded").c_str(), kBinaryRead);
        NVC collection = configuredByLoader();
        in.stream() >> collection;
        expectSameCollection(collection, written);
    }
    const std::string compressed = norvaso::testing::readFileText(file);
    ilzmastream in(reinterpret_cast<const unsigned char*>(compressed.data()), static_cast<unsigned>(compressed.size()));
    NVC collection = configuredByLoader();
    in.stream() >> collection;
    expectSameCollection(collection, written);
    // The bare tar stream reads the same.
    expectSameCollection(read(tar), written);
}

TEST(NvcFile, GnuTarAndBsdtarListTheTarLayer) {
    const NVC written = twoTargets();
    TempDir dir;
    const fs::path bare = dir / "two.tar";
    norvaso::testing::writeFileText(bare, tarOf(written));
    const fs::path compressed = dir / "two.nvc";
    {
        olzmastream out(compressed.c_str(), kBinaryWrite);
        out.stream() << written;
    }
    const std::string expected = "database\nkey_0.kpd\nkey_1.kpd\nthumb_0.jpg\nthumb_1.jpg\n";
    const fs::path listing = dir / "listing";
    // Both tools verify every header's checksum and fail on a wrong one.
    for (const std::string& command :
         {"tar -tf " + norvaso::testing::shellQuoted(bare), "bsdtar -tf " + norvaso::testing::shellQuoted(bare), "tar --lzma -tf " + norvaso::testing::shellQuoted(compressed),
          "bsdtar -tf " + norvaso::testing::shellQuoted(compressed)}) {
        SCOPED_TRACE(command);
        ASSERT_EQ(runCommand(command + " > " + norvaso::testing::shellQuoted(listing) + " 2>&1"), 0) << norvaso::testing::readFileText(listing);
        EXPECT_EQ(norvaso::testing::readFileText(listing), expected);
    }
    ASSERT_EQ(runCommand("tar -xf " + norvaso::testing::shellQuoted(bare) + " -C " + norvaso::testing::shellQuoted(dir.path())), 0);
    const Thumbnail& thumbnail = written.getThumbnails()[1];
    EXPECT_TRUE(norvaso::testing::readFileText(dir / "thumb_1.jpg") == std::string(thumbnail.begin(), thumbnail.end()));
}

TEST(NvcFile, TarHeaderFields) {
    TarHeader header;
    ASSERT_TRUE(SerializationNVMT::createTarHeader(&header, "key_12.kpd", 1234, false));
    const std::string b(header.bytes, sizeof header.bytes);
    EXPECT_EQ(b.substr(0, 11), std::string("key_12.kpd\0", 11));
    EXPECT_EQ(b.substr(100, 8), std::string("0000644\0", 8));
    EXPECT_EQ(b.substr(108, 16), std::string(16, '\0'));
    EXPECT_EQ(b.substr(124, 12), std::string("00000002322\0", 12));
    EXPECT_EQ(b.substr(136, 12), std::string("00000000000\0", 12));
    EXPECT_EQ(b[156], '0');
    EXPECT_EQ(b.substr(257, 8), std::string("nstar\0" "00", 8));
    EXPECT_EQ(b.substr(265, 5), std::string("user\0", 5));
    EXPECT_EQ(b.substr(297, 4), std::string("grp\0", 4));
    unsigned sum = 0;
    for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(b[i]);
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06o", sum);
    EXPECT_EQ(b.substr(148, 8), std::string(checksum) + std::string("\0 ", 2));

    ASSERT_TRUE(SerializationNVMT::createTarHeader(&header, "x", 0, true));
    EXPECT_EQ(std::string(header.bytes + 257, 6), std::string("ustar\0", 6));
    // Names that do not fit the 100-byte field and sizes beyond 11 octal digits are refused.
    EXPECT_TRUE(SerializationNVMT::createTarHeader(&header, std::string(99, 'n').c_str(), 1, false));
    EXPECT_FALSE(SerializationNVMT::createTarHeader(&header, std::string(100, 'n').c_str(), 1, false));
    EXPECT_TRUE(SerializationNVMT::createTarHeader(&header, "big", (std::uint64_t{1} << 33) - 1, false));
    EXPECT_FALSE(SerializationNVMT::createTarHeader(&header, "big", std::uint64_t{1} << 33, false));
}

// Real tar files made by GNU tar from the entries of our writer.
TEST(NvcFile, GnuTarArchivesWithALeadingDirectory) {
    const NVC written = twoTargets();
    TempDir dir;
    const fs::path entries = dir / "entries";
    fs::create_directory(entries);
    for (const Entry& entry : entriesOf(tarOf(written))) norvaso::testing::writeFileText(entries / entry.name, entry.content);
    const std::string members = " --no-recursion . database key_0.kpd key_1.kpd thumb_0.jpg thumb_1.jpg";
    const fs::path ustar = dir / "ustar.tar";
    const fs::path gnu = dir / "gnu.tar";
    ASSERT_EQ(runCommand("tar --format=ustar -cf " + norvaso::testing::shellQuoted(ustar) + " -C " + norvaso::testing::shellQuoted(entries) + members), 0);
    ASSERT_EQ(runCommand("tar --format=gnu -cf " + norvaso::testing::shellQuoted(gnu) + " -C " + norvaso::testing::shellQuoted(entries) + members), 0);

    const std::string posix = norvaso::testing::readFileText(ustar);
    ASSERT_EQ(posix.substr(257, 8), std::string("ustar\0" "00", 8));
    EXPECT_EQ(posix[156], '5');  // a directory entry of size 0 comes first
    expectSameCollection(read(posix), written);

    // The GNU magic ("ustar" and two spaces) is refused: nothing is read.
    const std::string gnuBytes = norvaso::testing::readFileText(gnu);
    ASSERT_EQ(gnuBytes.substr(257, 8), std::string("ustar  \0", 8));
    const NVC refused = read(gnuBytes);
    EXPECT_TRUE(refused.isConfigured());
    EXPECT_FALSE(refused.isLoaded());
    EXPECT_EQ(refused.getVersion(), 0);
    EXPECT_EQ(refused.getConfig().name, "loader");
}

TEST(NvcFile, ADatabaseOfWholeBlocksIsFollowedDirectlyByTheNextHeader) {
    NVC written = twoTargets();
    CCfg config = written.getConfig();
    const std::size_t size = entriesOf(tarOf(written))[0].content.size();
    config.name += std::string(512 - size % 512, 'x');
    std::vector<NVCTarget> targets = written.getTargets();
    std::vector<KPD> records = written.getKeypointRecords();
    std::vector<Thumbnail> thumbnails = written.getThumbnails();
    written.configure(config);
    written.setVersion(5, 0);
    ASSERT_TRUE(written.load(targets, records, thumbnails));
    const std::string tar = tarOf(written);
    const std::size_t databaseSize = entriesOf(tar)[0].content.size();
    ASSERT_EQ(databaseSize % 512, 0u);
    EXPECT_EQ(tar.substr(512 + databaseSize, 9), std::string("key_0.kpd"));
    expectSameCollection(read(tar), written);
}

TEST(NvcFile, VersionsOtherThanFiveZeroAreReportedAndLeaveTheCollectionUnloaded) {
    struct Case {
        std::uint32_t magic;
        std::int32_t major, minor;
        int version;
        const char* message;
    };
    const Case cases[] = {
        {SerializationNVMT::kCollectionMagic, 5, 1, 51,
         " error reading target collection: supplied nvc file has version number 5.1, this client supports nvc "
         "files only up to version number 5.0\n"},
        {SerializationNVMT::kCollectionMagic, 6, 0, 60,
         " error reading target collection: supplied nvc file has version number 6.0, this client supports nvc "
         "files only up to version number 5.0\n"},
        {SerializationNVMT::kCollectionMagic, 4, 1, 41,
         " error reading target collection: supplied nvc file has version number 4.1, this client supports nvc "
         "files from version 5.0 onwards\n"},
        {SerializationNVMT::kEarlierCollectionMagic, 9, 9, 11,
         " error reading target collection: supplied nvc file has version number 1.1, this client supports nvc "
         "files from version 5.0 onwards\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::string database(12, '\0');
        for (int i = 0; i < 4; ++i) {
            database[i] = static_cast<char>(c.magic >> (8 * i));
            database[4 + i] = static_cast<char>(static_cast<std::uint32_t>(c.major) >> (8 * i));
            database[8 + i] = static_cast<char>(static_cast<std::uint32_t>(c.minor) >> (8 * i));
        }
        // In a tar stream after a directory entry, and bare.
        for (const std::string& bytes : {tarOf({{"dir", ""}, {"database", database}}), database}) {
            NVC collection = twoTargets();
            std::string out;
            {
                norvaso::testing::CapturedFd captured(1);
                std::istringstream in(bytes);
                in >> collection;
                out = captured.text();
            }
            EXPECT_EQ(out, c.message);
            EXPECT_FALSE(collection.isGood());
            EXPECT_TRUE(collection.getTargets().empty());
            EXPECT_EQ(collection.getVersion(), c.version);
        }
    }
}

TEST(NvcFile, EntriesBelongToTargetsByOrderOfTheirExtension) {
    const NVC written = twoTargets();
    const std::vector<Entry> e = entriesOf(tarOf(written));
    // database, key_0, key_1, thumb_0, thumb_1
    const std::string tar = tarOf({{"ignored-name", e[0].content},
                                   {"notes.txt", "free text"},
                                   {"key_9.kpd", e[1].content},
                                   {"thumb_7.jpg", e[3].content},
                                   {"key_7", e[2].content},
                                   {"a.b.kpd", e[2].content},
                                   {"thumb_0.jpg", e[4].content}});
    expectSameCollection(read(tar), written);
}

TEST(NvcFile, StoredValuesAtTheEdgesOfTheFormat) {
    NVC written = twoTargets();
    std::vector<KPD> records = written.getKeypointRecords();
    records[0].keypoints[0].response = 1e6;
    records[0].keypoints[1].response = std::numeric_limits<double>::infinity();
    records[0].keypoints[2].response = 65504.0;
    CCfg config = written.getConfig();
    config.name.clear();
    std::vector<NVCTarget> targets = written.getTargets();
    std::vector<Thumbnail> thumbnails = written.getThumbnails();
    written.configure(config);
    written.setVersion(5, 0);
    ASSERT_TRUE(written.load(targets, records, thumbnails));

    const NVC collection = read(tarOf(written));
    ASSERT_TRUE(collection.isGood());
    const auto& keypoints = collection.getKeypointRecords()[0].keypoints;
    EXPECT_EQ(keypoints[0].response, 66000.0);
    EXPECT_EQ(keypoints[1].response, 65999.0);
    EXPECT_EQ(keypoints[2].response, 65504.0);
    EXPECT_EQ(collection.getTargets()[1].name, "");  // stored as its length alone
    EXPECT_EQ(collection.getConfig().name, "loader");  // an empty stored name keeps the loader's
}

TEST(NvcFile, HalfFloatConversions) {
    const std::pair<std::uint16_t, float> reads[] = {
        {0x0000, 0.0f}, {0x0001, 0x1p-24f}, {0x03FF, 1023 * 0x1p-24f}, {0x0400, 0x1p-14f},
        {0x3C00, 1.0f}, {0xC000, -2.0f},    {0x7BFF, 65504.0f},        {0x3555, 0.333251953125f},
    };
    for (const auto& [half, value] : reads) {
        EXPECT_EQ(halfToFloat(half), value) << std::hex << half;
        EXPECT_EQ(floatToHalf(value), half) << value;
    }
    EXPECT_TRUE(std::signbit(halfToFloat(0x8000)));
    EXPECT_EQ(halfToFloat(0x7C00), std::numeric_limits<float>::infinity());
    EXPECT_EQ(halfToFloat(0xFC00), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(halfToFloat(0x7E00)));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(halfToFloat(0x7C01)), 0x7F802000u);

    const std::pair<float, std::uint16_t> writes[] = {
        {1.0009765625f, 0x3C01}, {1.0004f, 0x3C00}, {65504.0f, 0x7BFF}, {65505.0f, 0x7C00},  {70000.0f, 0x7C00},
        {0x1p-15f, 0x0200},      {1e-8f, 0x0000},   {-1e-8f, 0x8000},   {-65519.0f, 0xFC00}, {-1.9999f, 0xBFFF},
    };
    for (const auto& [value, half] : writes) EXPECT_EQ(floatToHalf(value), half) << value;
    EXPECT_EQ(floatToHalf(std::numeric_limits<float>::infinity()), 0x7C00);
    EXPECT_EQ(floatToHalf(-std::numeric_limits<float>::infinity()), 0xFC00);
    EXPECT_EQ(floatToHalf(std::bit_cast<float>(0x7FC00000u)), 0x7E00);
    EXPECT_EQ(floatToHalf(std::bit_cast<float>(0x7F800001u)), 0x7C01);  // payload below the top ten bits
}

std::string le32(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// Offset of the target count in a database entry whose collection name is `name`.
std::size_t targetCountOffset(const std::string& name) { return 4 * 11 + 4 + (name.empty() ? 0 : name.size() + 1); }

TEST(NvcFile, MalformedCollectionsAreNotGood) {
    const NVC written = twoTargets();
    const std::string tar = tarOf(written);
    const std::vector<Entry> e = entriesOf(tar);
    const std::size_t count = targetCountOffset(written.getConfig().name);
    const auto database = [&](std::size_t at, const std::string& bytes) {
        std::string content = e[0].content;
        content.replace(at, bytes.size(), bytes);
        return content;
    };
    const auto keypoints = [&](std::size_t at, const std::string& bytes) {
        std::string content = e[1].content;
        content.replace(at, bytes.size(), bytes);
        return content;
    };
    const std::size_t widthAt = 16 + 40 * 18;  // after magic, width, height, N and 40 keypoints
    const auto withoutEnd = [](const std::string& bytes) { return bytes.substr(0, bytes.size() - 1024); };
    std::string hugeSize = headerFor("thumb_1.jpg", 10);
    std::memcpy(&hugeSize[124], "77777777777", 11);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"negative target count", tarOf({{"database", database(count, le32(0xFFFFFFFFu))}, e[1], e[2], e[3], e[4]})},
        {"huge target count", tarOf({{"database", database(count, le32(0x7FFFFFFFu))}, e[1], e[2], e[3], e[4]})},
        {"huge name length", tarOf({{"database", database(44, le32(0x7FFFFFF0u))}, e[1], e[2], e[3], e[4]})},
        {"a record missing", tarOf({e[0], e[1], e[3], e[4]})},
        {"a thumbnail missing", tarOf({e[0], e[1], e[2], e[3]})},
        {"no entries", tarOf({e[0]})},
        {"split table does not count the rows", tarOf({e[0], e[2], e[1], e[3], e[4]})},
        {"rows of 32 bytes", tarOf({e[0], {"key_0.kpd", keypoints(widthAt, le32(32))}, e[2], e[3], e[4]})},
        {"negative row width", tarOf({e[0], {"key_0.kpd", keypoints(widthAt, le32(0x80000000u))}, e[2], e[3], e[4]})},
        {"huge keypoint count", tarOf({e[0], {"key_0.kpd", keypoints(12, le32(0x7FFFFFFFu))}, e[2], e[3], e[4]})},
        {"record longer than its entry", tarOf({e[0], {"key_0.kpd", e[1].content.substr(0, 900)}, e[2], e[3], e[4]})},
        {"database cut short", tarOf({{"database", e[0].content.substr(0, e[0].content.size() - 8)}, e[1], e[2],
                                      e[3], e[4]})},
        {"entry size beyond the stream", withoutEnd(tarOf({e[0], e[1], e[2], e[3]})) + hugeSize + "tiny"},
        {"stream cut in a thumbnail", tar.substr(0, tar.size() - 1024 - 700)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NVC collection = read(c.bytes);
        EXPECT_FALSE(collection.isGood());
        EXPECT_EQ(collection.size(), 0u);
    }
    // Truncations anywhere before the last thumbnail is complete (its padding and the end
    // blocks may go).
    const std::size_t contentEnd = tar.size() - 1024 - (512 - e[4].content.size() % 512) % 512;
    for (std::size_t cut = 0; cut < contentEnd; cut += 211) {
        EXPECT_FALSE(read(tar.substr(0, cut)).isGood()) << cut;
    }
    EXPECT_TRUE(read(tar.substr(0, tar.size() - 1024)).isGood());  // the end blocks are optional
}

// An ORB collection holds its descriptors as rows of 32 bytes; the file's rows are those of the
// forest, 64 bytes: they are written padded with zero bytes, so that the file reads back (its
// reader refuses narrower rows) with the same forest and the rows padded as the forest had them.
TEST(NvcFile, OrbCollectionsOfNarrowRowsReadBack) {
    NVC collection;
    collection.configure(storedConfig());
    std::vector<KPD> records = {keypointRecord(320, 240, 40, 1), keypointRecord(512, 512, 25, 2)};
    for (KPD& record : records) {
        Layer<unsigned char> narrow(32, record.descriptors.height, nullptr, FrameColorSpaceGreyscale);
        for (int r = 0; r < narrow.height; ++r) std::copy_n(record.descriptors.ptr(0, r), 32, narrow.ptr(0, r));
        record.descriptors = narrow;
    }
    collection.getForest()->train(records);
    collection.setVersion(5, 0);
    ASSERT_TRUE(collection.load({{"astronaut", 30}, {"", -1}}, records, {jpegOf("camera.png"), jpegOf("coins.png")}));
    const NVC back = read(tarOf(collection));
    ASSERT_TRUE(back.isGood());
    EXPECT_EQ(back.getForest()->getForest(), collection.getForest()->getForest());
    EXPECT_EQ(back.getForest()->getDescriptors(), collection.getForest()->getDescriptors());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Layer<unsigned char>& rows = back.getKeypointRecords()[i].descriptors;
        ASSERT_EQ(64, rows.width);
        for (int r = 0; r < rows.height; ++r) {
            EXPECT_EQ(0, std::memcmp(rows.ptr(0, r), records[i].descriptors.ptr(0, r), 32));
            EXPECT_EQ(std::string(32, '\0'), std::string(reinterpret_cast<const char*>(rows.ptr(32, r)), 32));
        }
    }
}

TEST(NvcFile, OnlyVersionsAboveFourAreWritten) {
    NVC collection = twoTargets();
    collection.setVersion(4, 9);
    EXPECT_EQ(tarOf(collection), "");  // only versions above 4 are written
}

}  // namespace
}  // namespace ostrel
