#include "sdk/foundation/zip_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "testsupport/files.h"

using norvaso::testing::readFileText;
using norvaso::testing::writeFileText;

namespace norvaso::common_code {
namespace {

namespace fs = std::filesystem;
using testing::runCommand;
using testing::TempDir;

// Every entry below `root` by relative path: a file's bytes, "<dir>" or "<link>".
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        if (entry.is_symlink())
            entries[relative] = "<link>";
        else if (entry.is_directory())
            entries[relative] = "<dir>";
        else
            entries[relative] = readFileText(entry.path());
    }
    return entries;
}

// Runs a Python script that gets the archive path as sys.argv[1] and writes it with zipfile.
void writeArchiveWithPython(const TempDir& dir, const fs::path& archive, const std::string& body) {
    const fs::path script = dir / "make_archive.py";
    writeFileText(script, "import sys, zipfile\n" + body);
    ASSERT_EQ(runCommand("python3 " + script.string() + " " + archive.string()), 0);
}

bool extract(const fs::path& archive, const fs::path& destination) {
    ZipManager zip;
    if (!zip.openFile(archive.c_str())) return false;
    return zip.unzipFile(destination.c_str(), true);
}

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

TEST(ZipManagerTest, ExtractsWhatTheZipCommandWrote) {
    TempDir dir;
    const fs::path source = dir / "source";
    fs::create_directories(source / "textures" / "hi");
    fs::create_directories(source / "empty");
    writeFileText(source / "model.gpb", randomBytes(100000, 1));  // stored: random data
    writeFileText(source / "textures" / "a.txt", std::string(50000, 'a'));  // deflated
    writeFileText(source / "textures" / "hi" / "b.bin", randomBytes(4096, 2));
    writeFileText(source / "zero", "");
    ASSERT_EQ(runCommand("cd " + source.string() + " && zip -q -r ../archive.zip ."), 0);

    const fs::path destination = dir / "out";
    EXPECT_TRUE(extract(dir / "archive.zip", destination));
    EXPECT_EQ(snapshot(destination), snapshot(source));
}

TEST(ZipManagerTest, ExtractsDirectoryEntriesAndBackslashNamesFromPython) {
    TempDir dir;
    const fs::path archive = dir / "a.zip";
    writeArchiveWithPython(dir, archive, R"(
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("dir/", "")
    z.writestr("dir/file.bin", b"\x00\x01payload" * 100)
    z.writestr("sub\\x.bin", "backslash")
)");
    // A destination given with its trailing slash and not yet there.
    const fs::path destination = dir / "new" / "out";
    EXPECT_TRUE(extract(archive, destination.string() + "/"));
    const std::map<std::string, std::string> expected = {
        {"dir", "<dir>"},
        {"dir/file.bin", [] {
             std::string s;
             for (int i = 0; i < 100; ++i) s += std::string("\x00\x01payload", 9);
             return s;
         }()},
        {"sub", "<dir>"},
        {"sub/x.bin", "backslash"},
    };
    EXPECT_EQ(snapshot(destination), expected);
}

TEST(ZipManagerTest, HostileNamesAreSkippedAndNothingLandsOutside) {
    TempDir dir;
    const fs::path archive = dir / "hostile.zip";
    const fs::path absolute = dir / "absolute-target";
    writeArchiveWithPython(dir, archive, "sys.argv.append('" + absolute.string() + "')\n" + R"(
names = ["../x", "a/../../x", "..\\x", "a\\..\\..\\x", "C:\\x", "", "NUL_HERE", sys.argv[2]]
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("good.txt", "good")
    for n in names:
        z.writestr(zipfile.ZipInfo(n), "evil")
    z.writestr("sub/good2.txt", "good2")
data = open(sys.argv[1], "rb").read().replace(b"NUL_HERE", b"NUL\x00HERE")
open(sys.argv[1], "wb").write(data)
)");

    const fs::path root = dir / "root";
    const fs::path destination = root / "out";
    fs::create_directories(destination);
    EXPECT_FALSE(extract(archive, destination));
    EXPECT_EQ(snapshot(root), (std::map<std::string, std::string>{
                                  {"out", "<dir>"},
                                  {"out/good.txt", "good"},
                                  {"out/sub", "<dir>"},
                                  {"out/sub/good2.txt", "good2"},
                              }));
    EXPECT_FALSE(fs::exists(absolute));
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(root / "x"));
    ZipManager zip;
    ASSERT_TRUE(zip.openFile(archive.c_str()));
    EXPECT_FALSE(zip.unzipFile((root / "again").c_str(), true));
    EXPECT_EQ(zip.lastExtraction().refusal, ZipRefusal::EntryOutside);
}

TEST(ZipManagerTest, NeverWritesThroughALinkInTheDestination) {
    TempDir dir;
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    writeFileText(outside / "precious.txt", "keep");
    const fs::path destination = dir / "out";
    fs::create_directories(destination);
    fs::create_directory_symlink(outside, destination / "linkdir");
    fs::create_symlink(outside / "precious.txt", destination / "linkfile");

    const fs::path archive = dir / "links.zip";
    writeArchiveWithPython(dir, archive, R"(
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("linkdir/planted.txt", "evil")
    z.writestr("linkfile", "evil")
    z.writestr("fine.txt", "fine")
)");
    EXPECT_FALSE(extract(archive, destination));
    EXPECT_EQ(snapshot(outside), (std::map<std::string, std::string>{{"precious.txt", "keep"}}));
    EXPECT_EQ(readFileText(destination / "fine.txt"), "fine");
}

TEST(ZipManagerTest, DamagedEntriesFailTheCallButTheRestIsExtracted) {
    TempDir dir;
    const fs::path archive = dir / "damaged.zip";
    // A stored entry whose data no longer matches its checksum, and a file entry whose name is
    // taken by a directory already there.
    writeArchiveWithPython(dir, archive, R"(
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    z.writestr("before.txt", "before")
    z.writestr("broken.bin", b"ORIGINAL-CONTENT" * 64)
    z.writestr("taken", "file")
    z.writestr("after.txt", "after")
data = open(sys.argv[1], "rb").read()
i = data.index(b"ORIGINAL-CONTENT")
open(sys.argv[1], "wb").write(data[:i] + b"X" + data[i + 1:])
)");
    const fs::path destination = dir / "out";
    fs::create_directories(destination / "taken");
    EXPECT_FALSE(extract(archive, destination));
    EXPECT_EQ(snapshot(destination), (std::map<std::string, std::string>{
                                         {"after.txt", "after"},
                                         {"before.txt", "before"},
                                         {"taken", "<dir>"},
                                     }));
}

TEST(ZipManagerTest, SizeLimitsRefuseEntriesAndTheRestOfTheArchive) {
    TempDir dir;
    const fs::path archive = dir / "sizes.zip";
    writeArchiveWithPython(dir, archive, R"(
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("first.bin", b"1" * 1500000)
    z.writestr("big.bin", b"\0" * 3000000)
    z.writestr("second.bin", b"2" * 1000000)
    z.writestr("dir/", b"")
    z.writestr("last.txt", "last")
)");
    using Files = std::map<std::string, std::string>;
    const struct {
        const char* name;
        ZipExtractionLimits limits;
        bool extracted;
        Files files;
        ZipRefusal refusal;
        std::uint64_t entries, bytes;
    } cases[] = {
        {"the defaults", {}, true,
         Files{{"first.bin", std::string(1500000, '1')},
               {"big.bin", std::string(3000000, '\0')},
               {"second.bin", std::string(1000000, '2')},
               {"dir", "<dir>"},
               {"last.txt", "last"}},
         ZipRefusal::None, 5, 5500004},
        {"one entry above its limit is skipped", {2000000, 100000000}, false,
         Files{{"first.bin", std::string(1500000, '1')},
               {"second.bin", std::string(1000000, '2')},
               {"dir", "<dir>"},
               {"last.txt", "last"}},
         ZipRefusal::EntryTooLarge, 4, 2500004},
        {"past the total the rest is refused", {3000000, 5000000}, false,
         Files{{"first.bin", std::string(1500000, '1')},
               {"big.bin", std::string(3000000, '\0')}},
         ZipRefusal::TooManyBytes, 2, 4500000},
        // Entries cost a file each whatever their size: more than the limit, and nothing is
        // written.
        {"more entries than the limit", {256u << 20, 512u << 20, 4}, false, Files{},
         ZipRefusal::TooManyEntries, 0, 0},
        {"exactly the limit of entries", {256u << 20, 512u << 20, 5}, true,
         Files{{"first.bin", std::string(1500000, '1')},
               {"big.bin", std::string(3000000, '\0')},
               {"second.bin", std::string(1000000, '2')},
               {"dir", "<dir>"},
               {"last.txt", "last"}},
         ZipRefusal::None, 5, 5500004},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path destination = dir / "out";
        fs::remove_all(destination);
        ZipManager zip;
        zip.setLimits(c.limits);
        ASSERT_TRUE(zip.openFile(archive.c_str()));
        EXPECT_EQ(zip.unzipFile(destination.c_str(), true), c.extracted);
        if (c.files.empty()) {
            EXPECT_FALSE(fs::exists(destination));
        } else {
            EXPECT_EQ(snapshot(destination), c.files);
        }
        EXPECT_EQ(zip.lastExtraction().refusal, c.refusal);
        EXPECT_EQ(zip.lastExtraction().entries, c.entries);
        EXPECT_EQ(zip.lastExtraction().bytes, c.bytes);
    }
}

// A 1 MB archive whose entry really holds 1 GiB (of zeros) writes nothing of it under the
// default limits; the entries after it are still extracted.
TEST(ZipManagerTest, AnArchiveOfAGibibyteIsRefusedBeforeAnyByteIsWritten) {
    TempDir dir;
    const fs::path archive = dir / "bomb.zip";
    writeArchiveWithPython(dir, archive, R"(
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("bomb.bin", "w") as entry:
        zeros = bytes(1 << 20)
        for _ in range(1024):
            entry.write(zeros)
    z.writestr("after.txt", "after")
)");
    ASSERT_LT(fs::file_size(archive), 2u << 20);
    const fs::path destination = dir / "out";
    EXPECT_FALSE(extract(archive, destination));
    EXPECT_EQ(snapshot(destination), (std::map<std::string, std::string>{{"after.txt", "after"}}));
}

TEST(ZipManagerTest, ArchivesThatCannotBeExtracted) {
    TempDir dir;
    writeFileText(dir / "not-a-zip.zip", "PK\x03\x04 this is not an archive");
    ZipManager zip;
    EXPECT_FALSE(zip.openFile((dir / "not-a-zip.zip").c_str()));
    EXPECT_FALSE(zip.openFile((dir / "missing.zip").c_str()));
    EXPECT_FALSE(zip.unzipFile(dir.str().c_str(), false));

    // Archives without entries, written by one Python run: behind a few bytes of prefix as
    // self-extracting ones have; bare, where minizip does not look for the end record, with and
    // without a comment (each opens, with nothing to extract); and the same record damaged or
    // followed by a stray byte (no archive).
    writeArchiveWithPython(dir, dir / "sfx.zip", R"(
import os
folder = os.path.dirname(sys.argv[1])
def empty(name, comment=b""):
    path = os.path.join(folder, name)
    with zipfile.ZipFile(path, "w") as z:
        z.comment = comment
    return path, bytearray(open(path, "rb").read())
path, data = empty("sfx.zip")
open(path, "wb").write(b"SFX-STUB" + data)
empty("bare.zip")
empty("comment.zip", b"PK\x05\x06 x" * 9)
path, data = empty("trailing.zip")
open(path, "wb").write(data + b"!")
path, data = empty("claimed.zip")
data[10] = 1
open(path, "wb").write(data)
path, data = empty("truncated.zip")
open(path, "wb").write(data[:21])
)");
    const struct {
        const char* name;
        bool opens;
    } cases[] = {
        {"sfx.zip", true},      {"bare.zip", true},    {"comment.zip", true},
        {"trailing.zip", false}, {"claimed.zip", false}, {"truncated.zip", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zip.openFile((dir / c.name).c_str()), c.opens);
        EXPECT_FALSE(zip.unzipFile((dir / "out").c_str(), false));
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
    // A folder is no archive.
    EXPECT_FALSE(zip.openFile(dir.str().c_str()));
}

TEST(ZipManagerTest, BulkJarMatchesUnzip) {
    const fs::path jar = "/usr/share/java/guava.jar";
    ASSERT_TRUE(fs::exists(jar)) << "libguava-java provides the bulk archive";
    TempDir dir;
    ASSERT_EQ(runCommand("unzip -q " + jar.string() + " -d " + (dir / "reference").string()), 0);
    EXPECT_TRUE(extract(jar, dir / "ours"));
    const auto reference = snapshot(dir / "reference");
    EXPECT_GT(reference.size(), 1000u);
    EXPECT_EQ(snapshot(dir / "ours"), reference);
}

}  // namespace
}  // namespace norvaso::common_code
