#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/binary_stream_testing.h"
#include "vision/base/data_stream_testing.h"
#include "vision/base/test_records.h"
#include "vision/base/zip_bin_input_stream.h"
#include "vision/base/chunked_deflate.h"
#include "vision/base/zip_bin_output_stream.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using norvaso::testing::TempDir;
using testing::array;
using testing::blob;
using testing::commandOutput;
using testing::composite;
using testing::handle;
using testing::Describer;
using testing::Leaf;
using testing::readFile;
using testing::Scene;
using testing::SceneGenerator;
using testing::writeBinary;
using testing::writeFile;

struct Shelf : testing::FieldRecord<Shelf> {
    std::vector<Leaf> list;
    template <typename F>
    void fields(F&& visit) {
        visit("list", list);
    }
};

// Entry names in the archive's order, as Python's zipfile lists them.
std::vector<std::string> entryNames(const fs::path& archive, const TempDir& dir) {
    const std::string listing = commandOutput(
        "python3 -c 'import sys, zipfile; print(\"\\n\".join(zipfile.ZipFile(sys.argv[1]).namelist()))' '" +
            archive.string() + "'",
        dir / "names.txt");
    std::vector<std::string> names;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) names.push_back(line);
    return names;
}

Variant intTemplate(std::initializer_list<const char*> names) {
    Variant::Members members;
    for (const char* name : names) members[name] = Variant(0);
    return composite(members);
}

TEST(ZipStreamTest, NamesEntriesAndReadsThemBack) {
    TempDir dir;
    const struct {
        const char* name;
        Variant tree;
        Variant shape;  // a template of the tree, filled back from the archive
        std::vector<std::string> entries;
    } cases[] = {
        {"top-level members", composite({{"a", Variant(1)}, {"b", Variant(2)}}), intTemplate({"a", "b"}),
         {"a", "b"}},
        {"one member opens a folder",
         composite({{"map", composite({{"x", Variant(3)}, {"y", Variant(4)}})}}),
         composite({{"map", intTemplate({"x", "y"})}}),
         {"map/x", "map/y"}},
        {"only the innermost single member names the folder",
         composite({{"outer", composite({{"inner", composite({{"p", Variant(5)}, {"q", Variant(6)}})}})}}),
         composite({{"outer", composite({{"inner", intTemplate({"p", "q"})}})}}),
         {"inner/p", "inner/q"}},
        {"top-level array", array({Variant(7), Variant(8), Variant(9)}), Variant(), {"0", "1", "2"}},
        {"array below one member", composite({{"list", array({Variant(1), Variant(2)})}}), Variant(),
         {"list/0", "list/1"}},
        {"a bool alone", Variant(true), Variant(false), {}},
        {"one member holding a value", composite({{"only", Variant(3)}}), intTemplate({"only"}), {"only"}},
        {"one member holding a shared object", composite({{"obj", handle(1, composite({{"x", Variant(2)}}))}}),
         composite({{"obj", handle(0, composite({}))}}), {"obj"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path archive = dir / "names.zip";
        ZipBinOutputStream out(archive.string());
        Variant tree = c.tree;
        out << tree;
        ASSERT_FALSE(out.hasFailed());
        EXPECT_EQ(entryNames(archive, dir), c.entries);
        if (c.shape.type() != Variant::Composite) continue;
        Variant shape;
        shape << c.shape;
        ZipBinInputStream in(archive.string());
        in >> shape;
        ASSERT_TRUE(in.good());
        EXPECT_EQ(writeBinary(shape), writeBinary(c.tree));
    }
}

TEST(ZipStreamTest, ArchivesPassTheZipTools) {
    TempDir dir;
    const fs::path archive = dir / "checked.zip";
    // "large" is deflated in several chunks that must read as one stream.
    std::vector<unsigned char> large(2 * kDeflateChunk + 12345);
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<unsigned char>((i * 7 + i / 1000) % 251);
    Variant tree = composite({{"pixels", blob(std::vector<unsigned char>(5000, 7))},
                              {"count", Variant(12)},
                              {"label", Variant("zipped")},
                              {"large", blob(large)}});
    const Variant original = tree;
    ZipBinOutputStream out(archive.string());
    out << tree;
    ASSERT_FALSE(out.hasFailed());

    const std::string report = commandOutput("zipinfo -v '" + archive.string() + "'", dir / "zipinfo.txt");
    const auto count = [&](const std::string& line) {
        std::size_t n = 0;
        for (std::size_t at = report.find(line); at != std::string::npos; at = report.find(line, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("compression method:                             deflated"), 4u) << report;
    EXPECT_EQ(count("compression sub-type (deflation):               maximum"), 4u) << report;
    EXPECT_EQ(count("file last modified on (DOS date/time):          1980 Jan 0 00:00:00"), 4u) << report;
    EXPECT_EQ(count("length of extra field:                          0 bytes"), 4u) << report;
    EXPECT_EQ(count("length of file comment:                         0 characters"), 4u) << report;
    EXPECT_EQ(count("There is no zipfile comment."), 1u) << report;

    commandOutput("unzip -tq '" + archive.string() + "'", dir / "unzip.txt");
    for (const auto& [name, value] : original.asComposite()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(commandOutput("unzip -p '" + archive.string() + "' " + name, dir / "entry.bin"),
                  writeBinary(value));
    }
}

TEST(ZipStreamTest, RecordsRoundTrip) {
    TempDir dir;
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        Scene scene = SceneGenerator(seed).scene();
        const std::string path = (dir / "scene.zip").string();
        ZipBinOutputStream out(path);
        out << scene;
        ASSERT_FALSE(out.hasFailed());

        Scene read;
        ZipBinInputStream in(path);
        in >> read;
        ASSERT_TRUE(in.good());
        EXPECT_TRUE(testing::sameDescription(Describer()(read), Describer()(scene)));
        EXPECT_FALSE(in.hasTasks());
    }
}

TEST(ZipStreamTest, ReadsArchivesTheZipToolMade) {
    TempDir dir;
    // Each member of a record stored as a binary-stream file, the files zipped by `zip`.
    Scene scene = SceneGenerator(77).scene();
    Shelf shelf;
    shelf.list.resize(3);
    for (int i = 0; i < 3; ++i) shelf.list[i] = *SceneGenerator(100 + i).leaf();

    SerializerCache cache;
    Variant sceneTree;
    sceneTree.copyFrom(scene, cache);
    for (auto& [name, member] : sceneTree.asComposite()) writeFile(dir / "scene" / name, writeBinary(member));
    Variant shelfTree;
    shelfTree.copyFrom(shelf, cache);
    const Variant::Elements& list = shelfTree.asComposite().at("list").asArray();
    for (std::size_t i = 0; i < list.size(); ++i)
        writeFile(dir / "shelf" / "list" / std::to_string(i), writeBinary(list[i]));
    commandOutput("cd '" + (dir / "scene").string() + "' && zip -q -X -9 ../scene.zip *", dir / "zip.txt");
    // -D: no folder entries; the reader needs none.
    commandOutput("cd '" + (dir / "shelf").string() + "' && zip -q -r -D -X ../shelf.zip list", dir / "zip.txt");

    Scene readScene;
    ZipBinInputStream sceneIn((dir / "scene.zip").string());
    sceneIn >> readScene;
    ASSERT_TRUE(sceneIn.good());
    EXPECT_TRUE(testing::sameDescription(Describer()(readScene), Describer()(scene)));

    Shelf readShelf;
    ZipBinInputStream shelfIn((dir / "shelf.zip").string());
    shelfIn >> readShelf;
    ASSERT_TRUE(shelfIn.good());
    EXPECT_EQ(Describer()(readShelf), Describer()(shelf));
}

TEST(ZipStreamTest, ArraysEndAtTheFirstMissingIndex) {
    TempDir dir;
    const std::string path = (dir / "gap.zip").string();
    Variant tree = composite({{"0", Variant(10)}, {"1", Variant(11)}, {"3", Variant(13)}});
    ZipBinOutputStream(path) << tree;

    SerializerCache cache;
    Variant shape;
    shape.setType(Variant::Array);
    shape.setBaseTemplate<int>(cache);
    shape.asArray() = {Variant(99), Variant(99), Variant(99), Variant(99), Variant(99)};
    ZipBinInputStream in(path);
    in >> shape;
    ASSERT_EQ(shape.asArray().size(), 2u);
    EXPECT_EQ(shape.asArray()[0].as<int>(), 10);
    EXPECT_EQ(shape.asArray()[1].as<int>(), 11);
    // Each element read from an entry keeps the cache its own stream built.
    EXPECT_TRUE(shape.asArray()[1].hasOwnCache());
}

TEST(ZipStreamTest, FilterSelectsMembersButNotElements) {
    TempDir dir;
    const std::string path = (dir / "filter.zip").string();
    Variant tree = composite({{"a", Variant(1)}, {"b", Variant(2)}});
    ZipBinOutputStream(path) << tree;

    SerializerCache cache;
    Variant list;
    list.setType(Variant::Array);
    list.setBaseTemplate<int>(cache);
    Variant shape = composite({{"a", Variant(0)}, {"b", Variant(-1)}});
    ZipBinInputStream in(path);
    in.addNameOfSubZipToExtract("a");
    in.addNameOfSubZipToExtract("a");
    in >> shape;
    EXPECT_EQ(shape.asComposite().at("a").as<int>(), 1);
    EXPECT_EQ(shape.asComposite().at("b").as<int>(), -1);

    // Elements below a single member are read whatever the filter holds.
    Variant single = composite({{"list", list}});
    const std::string listPath = (dir / "list.zip").string();
    Variant listTree = composite({{"list", array({Variant(5), Variant(6)})}});
    ZipBinOutputStream(listPath) << listTree;
    ZipBinInputStream listIn(listPath);
    listIn.addNameOfSubZipToExtract("other");
    listIn >> single;
    EXPECT_EQ(single.asComposite().at("list").asArray().size(), 2u);

    in.clearSetOfSubZipToExtract();
    in >> shape;
    EXPECT_EQ(shape.asComposite().at("b").as<int>(), 2);
}

TEST(ZipStreamTest, LooksUpEntriesIgnoringCase) {
    TempDir dir;
    const std::string path = (dir / "case.zip").string();
    Variant tree = composite({{"map", composite({{"x", Variant(1)}, {"Y", Variant(2)}})}});
    ZipBinOutputStream(path) << tree;
    // Names that differ only in case: each member finds its own entry.
    const std::string twins = (dir / "twins.zip").string();
    Variant twinTree = composite({{"A", Variant(1)}, {"a", Variant(2)}});
    ZipBinOutputStream(twins) << twinTree;

    ZipBinInputStream in(path);
    EXPECT_TRUE(in.has("map/x"));
    EXPECT_TRUE(in.has("MAP/X"));
    EXPECT_TRUE(in.has("map/y"));
    EXPECT_FALSE(in.has("map"));
    EXPECT_FALSE(in.has("map/z"));
    EXPECT_EQ(in.rawData("MAP/Y"), writeBinary(Variant(2)));
    EXPECT_EQ(in.rawData("map/z"), "");

    Variant shape = composite({{"a", Variant(0)}, {"A", Variant(0)}});
    ZipBinInputStream twinIn(twins);
    twinIn >> shape;
    EXPECT_EQ(shape.asComposite().at("A").as<int>(), 1);
    EXPECT_EQ(shape.asComposite().at("a").as<int>(), 2);
}

// A file format that compares names exactly (map collections) finds only the entry of exactly
// that name.
TEST(ZipStreamTest, ExactNamesFindOnlyTheEntryOfThatName) {
    TempDir dir;
    const std::string path = (dir / "case.zip").string();
    Variant tree = composite({{"map", composite({{"x", Variant(1)}, {"Y", Variant(2)}})}});
    ZipBinOutputStream(path) << tree;
    ZipBinInputStream in(path);
    in.compareNamesExactly();
    EXPECT_TRUE(in.has("map/x"));
    EXPECT_FALSE(in.has("MAP/X"));
    EXPECT_FALSE(in.has("map/y"));
    EXPECT_EQ(in.rawData("map/Y"), writeBinary(Variant(2)));
    EXPECT_EQ(in.rawData("MAP/Y"), "");
    Variant shape = composite({{"map", composite({{"X", Variant(0)}, {"Y", Variant(0)}})}});
    in >> shape;
    EXPECT_EQ(shape.asComposite().at("map").asComposite().at("X").as<int>(), 0);
    EXPECT_EQ(shape.asComposite().at("map").asComposite().at("Y").as<int>(), 2);
}

// Kept open, the archive is opened and indexed once for every operation that follows: here the
// file is gone from the folder, and every operation still reads the archive it opened.
TEST(ZipStreamTest, AnArchiveKeptOpenServesEveryOperation) {
    TempDir dir;
    const fs::path path = dir / "open.zip";
    Variant tree = composite({{"a", Variant(1)}, {"b", Variant(3)}});
    ZipBinOutputStream(path.string()) << tree;
    ZipBinInputStream in(path.string());
    EXPECT_FALSE(ZipBinInputStream((dir / "missing.zip").string()).open());
    ASSERT_TRUE(in.open());
    fs::remove(path);
    EXPECT_TRUE(in.good());
    EXPECT_TRUE(in.has("a"));
    EXPECT_EQ(in.rawData("b"), writeBinary(Variant(3)));
    Variant shape = composite({{"a", Variant(0)}, {"c", Variant(7)}});
    in >> shape;
    EXPECT_TRUE(in.good());
    EXPECT_EQ(shape.asComposite().at("a").as<int>(), 1);
    in.close();
    EXPECT_FALSE(in.good());
    EXPECT_FALSE(in.has("a"));
}

TEST(ZipStreamTest, MissingArchiveLeavesTheTemplate) {
    TempDir dir;
    Scene scene = SceneGenerator(5).scene();
    const std::string before = Describer()(scene);
    ZipBinInputStream in((dir / "absent.zip").string());
    EXPECT_FALSE(in.good());
    EXPECT_FALSE(in.has("name"));
    EXPECT_EQ(in.rawData("name"), "");
    in >> scene;
    EXPECT_EQ(Describer()(scene), before);

    // Arrays read from numbered entries end empty; members read from entries keep their values.
    Variant members = composite({{"n", Variant(4)}, {"list", array({Variant(1)})}});
    in >> members;
    EXPECT_EQ(members.asComposite().at("n").as<int>(), 4);
    EXPECT_EQ(members.asComposite().at("list").asArray().size(), 1u);
    Variant elements = composite({{"list", array({Variant(1)})}});
    in >> elements;
    EXPECT_TRUE(elements.asComposite().at("list").asArray().empty());
}

TEST(ZipStreamTest, WriteFailuresAreRecorded) {
    TempDir dir;
    Variant tree = composite({{"a", Variant(1)}, {"b", Variant(2)}});
    ZipBinOutputStream nowhere((dir / "no" / "such" / "folder.zip").string());
    nowhere << tree;
    EXPECT_TRUE(nowhere.hasFailed());

    // A member name the binary form cannot hold spoils its entry only.
    const std::string path = (dir / "partial.zip").string();
    Variant bad = composite({{"good", Variant(1)}, {"bad", composite({{"", Variant(2)}, {"x", Variant(3)}})}});
    ZipBinOutputStream out(path);
    out << bad;
    EXPECT_TRUE(out.hasFailed());
    EXPECT_EQ(entryNames(path, dir), std::vector<std::string>{"good"});
}

TEST(ZipStreamTest, DamagedEntriesFailTheRead) {
    TempDir dir;
    Scene scene = SceneGenerator(3).scene();
    const fs::path path = dir / "damaged.zip";
    ZipBinOutputStream(path.string()) << scene;
    std::string bytes = readFile(path);

    // The checksum of the first entry no longer matches its data.
    const std::size_t crcAt = 14;
    bytes[crcAt] = static_cast<char>(bytes[crcAt] ^ 0x55);
    const fs::path damaged = dir / "crc.zip";
    writeFile(damaged, bytes);

    Scene read = SceneGenerator(9).scene();
    const std::string before = Describer()(read);
    ZipBinInputStream in(damaged.string());
    ASSERT_TRUE(in.good());
    in >> read;
    EXPECT_FALSE(in.good());
    EXPECT_EQ(Describer()(read), before);
}

}  // namespace
}  // namespace ostrel
