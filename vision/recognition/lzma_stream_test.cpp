#include "vision/recognition/lzma_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/hostile_files.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "testsupport/files.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using norvaso::testing::runCommand;
using norvaso::testing::TempDir;

const unsigned kBinaryInput = static_cast<unsigned>(std::ios_base::in | std::ios_base::binary);
const unsigned kBinaryOutput = static_cast<unsigned>(std::ios_base::out | std::ios_base::binary);

std::string drain(std::istream& in) { return std::string(std::istreambuf_iterator<char>(in), {}); }

// Real material: python3-skimage's camera picture as an uncompressed PGM written by ImageMagick
// (compressible, 262 kB).
fs::path cameraPgm(const TempDir& dir) {
    const auto camera = norvaso::testing::skimageImage("camera.png");
    EXPECT_TRUE(camera.has_value()) << "python3-skimage's camera picture is missing";
    const fs::path pgm = dir / "camera.pgm";
    EXPECT_EQ(runCommand("convert " + norvaso::testing::shellQuoted(camera.value_or("missing")) + " pgm:" + norvaso::testing::shellQuoted(pgm)), 0);
    return pgm;
}

// Every form that reads a file, over the same compressed file.
void expectEveryFileFormDecodes(const fs::path& compressed, const std::string& expected, const TempDir& dir) {
    {
        ilzmastream temporary(compressed.c_str(), kBinaryInput);
        ASSERT_TRUE(temporary.stream().good()) << describe(temporary.result());
        EXPECT_TRUE(drain(temporary.stream()) == expected);
    }
    {
        ilzmastream named(compressed.c_str(), (dir / "decoded").c_str(), kBinaryInput);
        ASSERT_TRUE(named.stream().good()) << describe(named.result());
        EXPECT_TRUE(drain(named.stream()) == expected);
    }
}

TEST(LzmaStreams, FilesOfRealToolsDecode) {
    TempDir dir;
    const fs::path pgm = cameraPgm(dir);
    const std::string plain = norvaso::testing::readFileText(pgm);
    ASSERT_GT(plain.size(), 200000u);
    struct Case {
        const char* tool;
        std::string command;
        bool sizeRecorded;
    };
    const fs::path out = dir / "out.lzma";
    const std::vector<Case> cases = {
        {"lzma_alone e", "lzma_alone e " + norvaso::testing::shellQuoted(pgm) + " " + norvaso::testing::shellQuoted(out) + " >/dev/null 2>&1", true},
        {"lzma_alone e -d16 -lc0 -lp2 -pb0",
         "lzma_alone e " + norvaso::testing::shellQuoted(pgm) + " " + norvaso::testing::shellQuoted(out) + " -d16 -lc0 -lp2 -pb0 >/dev/null 2>&1", true},
        {"lzma_alone e -eos", "lzma_alone e " + norvaso::testing::shellQuoted(pgm) + " " + norvaso::testing::shellQuoted(out) + " -eos >/dev/null 2>&1", false},
        {"xz --format=lzma", "xz --format=lzma -c " + norvaso::testing::shellQuoted(pgm) + " > " + norvaso::testing::shellQuoted(out), false},
        {"xz --format=lzma -9e", "xz --format=lzma -9e -c " + norvaso::testing::shellQuoted(pgm) + " > " + norvaso::testing::shellQuoted(out), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        ASSERT_EQ(runCommand(c.command), 0);
        const std::string compressed = norvaso::testing::readFileText(out);
        ASSERT_GT(compressed.size(), 13u);
        const bool allOnes = compressed.substr(5, 8) == std::string(8, '\xff');
        EXPECT_EQ(allOnes, !c.sizeRecorded);
        expectEveryFileFormDecodes(out, plain, dir);

        ilzmastream memory(reinterpret_cast<const unsigned char*>(compressed.data()),
                           static_cast<unsigned>(compressed.size()));
        if (c.sizeRecorded) {
            EXPECT_TRUE(drain(memory.stream()) == plain);
        } else {
            // A block in memory must record its size.
            EXPECT_TRUE(memory.stream().fail());
            EXPECT_EQ(memory.result(), LzmaCoderResult::SizeNotRecorded);
        }
    }
}

TEST(LzmaStreams, OurOutputIsTheLzmaSdkDefaultAndDecodesWithBothTools) {
    TempDir dir;
    const fs::path pgm = cameraPgm(dir);
    const std::string plain = norvaso::testing::readFileText(pgm);
    const fs::path ours = dir / "ours.lzma";
    {
        olzmastream out(ours.c_str(), kBinaryOutput);
        ASSERT_TRUE(out.stream().good());
        out.stream().write(plain.data(), static_cast<std::streamsize>(plain.size()));
    }
    const std::string compressed = norvaso::testing::readFileText(ours);
    ASSERT_GT(compressed.size(), 13u);
    EXPECT_LT(compressed.size(), plain.size());
    // lc 3, lp 0, pb 2, a 16 MiB dictionary, the exact size, no end marker.
    EXPECT_EQ(compressed.substr(0, 5), std::string("\x5d\x00\x00\x00\x01", 5));
    std::uint64_t size = 0;
    for (int i = 7; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(compressed[5 + i]);
    EXPECT_EQ(size, plain.size());

    // The same encoder with the same settings in the SDK's own command-line coder.
    const fs::path theirs = dir / "theirs.lzma";
    ASSERT_EQ(runCommand("lzma_alone e " + norvaso::testing::shellQuoted(pgm) + " " + norvaso::testing::shellQuoted(theirs) + " -d24 -fb32 -mc32 >/dev/null 2>&1"), 0);
    EXPECT_TRUE(compressed == norvaso::testing::readFileText(theirs)) << "our bytes differ from lzma_alone's";

    ASSERT_EQ(runCommand("lzma_alone d " + norvaso::testing::shellQuoted(ours) + " " + norvaso::testing::shellQuoted(dir / "by_lzma_alone") + " >/dev/null 2>&1"), 0);
    EXPECT_TRUE(norvaso::testing::readFileText(dir / "by_lzma_alone") == plain);
    ASSERT_EQ(runCommand("xz --format=lzma -dc " + norvaso::testing::shellQuoted(ours) + " > " + norvaso::testing::shellQuoted(dir / "by_xz")), 0);
    EXPECT_TRUE(norvaso::testing::readFileText(dir / "by_xz") == plain);
}

TEST(LzmaStreams, EmptyContentRoundTrips) {
    TempDir dir;
    const fs::path file = dir / "empty.lzma";
    { olzmastream out(file.c_str(), kBinaryOutput); }
    ASSERT_TRUE(fs::exists(file));
    ilzmastream in(file.c_str(), kBinaryInput);
    EXPECT_TRUE(in.stream().good());
    EXPECT_EQ(drain(in.stream()), "");
    const std::string compressed = norvaso::testing::readFileText(file);
    ilzmastream memory(reinterpret_cast<const unsigned char*>(compressed.data()),
                       static_cast<unsigned>(compressed.size()));
    EXPECT_EQ(memory.result(), LzmaCoderResult::Ok);
    EXPECT_EQ(drain(memory.stream()), "");
}

// Damaged inputs give a failed stream that presents nothing, in every form.
TEST(LzmaStreams, DamagedInputFailsEveryForm) {
    TempDir dir;
    const fs::path pgm = cameraPgm(dir);
    const fs::path good = dir / "good.lzma";
    ASSERT_EQ(runCommand("lzma_alone e " + norvaso::testing::shellQuoted(pgm) + " " + norvaso::testing::shellQuoted(good) + " >/dev/null 2>&1"), 0);
    const std::string compressed = norvaso::testing::readFileText(good);
    std::string corrupt = compressed;
    for (std::size_t i = 40; i < corrupt.size(); i += 97) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
    std::string badProperties = compressed;
    badProperties[0] = static_cast<char>(225);  // lc/lp/pb beyond what the decoder accepts
    struct Case {
        const char* what;
        std::string bytes;
        LzmaCoderResult memoryResult;
    };
    const std::vector<Case> cases = {
        {"empty", "", LzmaCoderResult::BadHeader},
        {"twelve bytes", compressed.substr(0, 12), LzmaCoderResult::BadHeader},
        {"bad properties", badProperties, LzmaCoderResult::BadHeader},
        {"header only", compressed.substr(0, 13), LzmaCoderResult::Truncated},
        {"cut short", compressed.substr(0, compressed.size() / 2), LzmaCoderResult::Truncated},
        {"corrupt", corrupt, LzmaCoderResult::CorruptData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "damaged.lzma";
        norvaso::testing::writeFileText(file, c.bytes);
        ilzmastream memory(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                           static_cast<unsigned>(c.bytes.size()));
        EXPECT_TRUE(memory.stream().fail());
        EXPECT_EQ(memory.result(), c.memoryResult);
        EXPECT_EQ(drain(memory.stream()), "");

        ilzmastream temporary(file.c_str(), kBinaryInput);
        EXPECT_TRUE(temporary.stream().fail());
        EXPECT_NE(temporary.result(), LzmaCoderResult::Ok);
        EXPECT_EQ(drain(temporary.stream()), "");
        // Nothing decoded before the failure stays behind.
        EXPECT_FALSE(fs::exists(temporary.path()));

        const fs::path output = dir / "decoded";
        ilzmastream named(file.c_str(), output.c_str(), kBinaryInput);
        EXPECT_TRUE(named.stream().fail());
        EXPECT_FALSE(fs::exists(output));
    }
    ilzmastream missing((dir / "missing.lzma").c_str(), kBinaryInput);
    EXPECT_TRUE(missing.stream().fail());
    EXPECT_EQ(missing.result(), LzmaCoderResult::OpenFailed);
    // A folder failed the first read by throwing; a FIFO blocked the decoder for ever.
    for (const auto& [kind, path] : norvaso::testing::makeNonRegularFiles(dir.path(), "collection.nvc")) {
        ilzmastream other(path.c_str(), kBinaryInput);
        EXPECT_TRUE(other.stream().fail()) << kind;
        EXPECT_EQ(other.result(), LzmaCoderResult::NotAFile) << kind;
        EXPECT_FALSE(fs::exists(other.path())) << kind;
    }
    EXPECT_EQ(ilzmastream(static_cast<const unsigned char*>(nullptr), 40u).result(), LzmaCoderResult::BadHeader);
}

class DecodedSizeLimit : public ::testing::Test {
protected:
    ~DecodedSizeLimit() override { setLzmaDecodedSizeLimit(saved_); }
    std::uint64_t saved_ = lzmaDecodedSizeLimit();
};

TEST_F(DecodedSizeLimit, CapsEveryForm) {
    TempDir dir;
    const fs::path pgm = cameraPgm(dir);
    const std::string plain = norvaso::testing::readFileText(pgm);
    const fs::path recorded = dir / "recorded.lzma";
    const fs::path unrecorded = dir / "unrecorded.lzma";
    ASSERT_EQ(runCommand("lzma_alone e " + norvaso::testing::shellQuoted(pgm) + " " + norvaso::testing::shellQuoted(recorded) + " >/dev/null 2>&1"), 0);
    ASSERT_EQ(runCommand("xz --format=lzma -c " + norvaso::testing::shellQuoted(pgm) + " > " + norvaso::testing::shellQuoted(unrecorded)), 0);
    const std::string compressed = norvaso::testing::readFileText(recorded);

    setLzmaDecodedSizeLimit(plain.size());
    expectEveryFileFormDecodes(unrecorded, plain, dir);
    ilzmastream fits(reinterpret_cast<const unsigned char*>(compressed.data()), static_cast<unsigned>(compressed.size()));
    EXPECT_EQ(fits.result(), LzmaCoderResult::Ok);

    setLzmaDecodedSizeLimit(plain.size() - 1);
    ilzmastream memory(reinterpret_cast<const unsigned char*>(compressed.data()),
                       static_cast<unsigned>(compressed.size()));
    EXPECT_EQ(memory.result(), LzmaCoderResult::TooLarge);
    EXPECT_TRUE(memory.stream().fail());
    for (const fs::path& file : {recorded, unrecorded}) {
        ilzmastream temporary(file.c_str(), kBinaryInput);
        EXPECT_EQ(temporary.result(), LzmaCoderResult::TooLarge) << file;
        EXPECT_TRUE(temporary.stream().fail());
        EXPECT_FALSE(fs::exists(temporary.path()));
    }
}

// The peak of this process's resident memory since the last reset, in bytes.
long long residentPeak() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    }
    return -1;
}

void resetResidentPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A block held in memory that expands a thousandfold (a collection's streams of zeros, as a
// hostile file sends them) is decoded holding its decoded bytes once: growing them by copies held
// up to twice as much before the reader could look at a byte of them.
TEST(LzmaStreams, TheMemoryFormHoldsTheDecodedBytesOnce) {
    TempDir dir;
    constexpr std::size_t kDecoded = std::size_t{64} << 20;
    {
        std::ofstream zeros(dir / "zeros", std::ios::binary);
        const std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < kDecoded / block.size(); ++i) zeros << block;
    }
    ASSERT_EQ(LzmaCoderResult::Ok, lzmaEncodeFile((dir / "zeros").c_str(), (dir / "zeros.lzma").c_str()));
    fs::remove(dir / "zeros");
    const std::string coded = norvaso::testing::readFileText(dir / "zeros.lzma");
    ASSERT_LT(coded.size(), kDecoded / 500);
    resetResidentPeak();
    const long long before = residentPeak();
    ASSERT_GT(before, 0);
    {
        ilzmastream decoded(reinterpret_cast<const unsigned char*>(coded.data()), static_cast<unsigned>(coded.size()));
        ASSERT_TRUE(decoded.stream().good()) << describe(decoded.result());
        decoded.stream().seekg(0, std::ios_base::end);
        EXPECT_EQ(static_cast<std::streamoff>(kDecoded), static_cast<std::streamoff>(decoded.stream().tellg()));
        decoded.stream().seekg(kDecoded / 2);
        EXPECT_EQ(0, decoded.stream().get());
    }
    const long long grown = residentPeak() - before;
    std::printf("decoded %zu MiB, resident peak grew by %lld MiB\n", kDecoded >> 20, grown >> 20);
    EXPECT_LT(grown, static_cast<long long>(kDecoded + kDecoded / 4));
}

TEST(LzmaStreams, TheDecodedFilesAreDeletedWhenClosedOrDestroyed) {
    TempDir dir;
    const fs::path compressed = dir / "a.lzma";
    { olzmastream(compressed.c_str(), kBinaryOutput).stream() << "collection"; }

    std::string temporaryPath;
    {
        ilzmastream temporary(compressed.c_str(), kBinaryInput);
        temporaryPath = temporary.path();
        EXPECT_EQ(temporaryPath.rfind("/tmp/cmgui", 0), 0u) << temporaryPath;
        EXPECT_EQ(temporaryPath.size(), std::string("/tmp/cmguiXXXXXX").size());
        EXPECT_TRUE(fs::exists(temporaryPath));
        temporary.close();
        EXPECT_FALSE(temporary.stream().fail());
        EXPECT_FALSE(fs::exists(temporaryPath));
        temporary.close();
        EXPECT_TRUE(temporary.stream().fail());
    }
    {
        ilzmastream temporary(compressed.c_str(), kBinaryInput);
        temporaryPath = temporary.path();
    }
    EXPECT_FALSE(fs::exists(temporaryPath));

    const fs::path output = dir / "decoded";
    {
        ilzmastream named(compressed.c_str(), output.c_str(), kBinaryInput);
        EXPECT_EQ(named.path(), output.string());
        EXPECT_EQ(drain(named.stream()), "collection");
        named.close();
        EXPECT_TRUE(fs::exists(output));  // closed, so the caller may use it until destruction
        named.close();
        EXPECT_TRUE(named.stream().fail());
    }
    EXPECT_FALSE(fs::exists(output));

    // A path that does not fit a 1024-byte buffer is written, read and deleted all the same.
    fs::path deep = dir.path();
    while (deep.string().size() < 1000) deep /= std::string(100, 'd');
    fs::create_directories(deep);
    const fs::path longOutput = deep / std::string(60, 'f');
    ASSERT_GE(longOutput.string().size(), 1024u);
    {
        ilzmastream named(compressed.c_str(), longOutput.c_str(), kBinaryInput);
        EXPECT_EQ(drain(named.stream()), "collection");
    }
    EXPECT_FALSE(fs::exists(longOutput));

    // The memory form has no file; close() leaves it readable.
    const std::string bytes = norvaso::testing::readFileText(compressed);
    ilzmastream memory(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
    memory.close();
    EXPECT_EQ(drain(memory.stream()), "collection");
    EXPECT_EQ(memory.path(), "");
}

// The named output is created anew: a link planted at its name is not followed.
TEST(LzmaStreams, ThePlantedLinkAtTheNamedOutputIsNotFollowed) {
    TempDir dir;
    const fs::path compressed = dir / "a.lzma";
    { olzmastream(compressed.c_str(), kBinaryOutput).stream() << "decoded content"; }
    const fs::path victim = dir / "victim";
    norvaso::testing::writeFileText(victim, "precious");
    const fs::path output = dir / "12345";
    fs::create_symlink(victim, output);
    std::string used;
    {
        ilzmastream named(compressed.c_str(), output.c_str(), kBinaryInput);
        ASSERT_TRUE(named.stream().good()) << describe(named.result());
        EXPECT_EQ(drain(named.stream()), "decoded content");
        used = named.path();
        EXPECT_NE(used, output.string());
        EXPECT_EQ(fs::path(used).parent_path(), dir.path());
        struct stat info;
        ASSERT_EQ(lstat(used.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(norvaso::testing::readFileText(victim), "precious");
    EXPECT_TRUE(fs::is_symlink(output));
    EXPECT_FALSE(fs::exists(used));
}

TEST(LzmaStreams, AnOutputThatCannotBeWrittenLeavesNoFile) {
    TempDir dir;
    const std::string tooLong(1024, 'x');
    {
        olzmastream out(tooLong.c_str(), kBinaryOutput);
        EXPECT_TRUE(out.stream().fail());
        EXPECT_EQ(out.tempPath(), "");
    }
    EXPECT_NE(access(tooLong.c_str(), F_OK), 0);

    const fs::path unreachable = dir / "no_such_folder" / "out.lzma";
    std::string temporary;
    {
        olzmastream out(unreachable.c_str(), kBinaryOutput);
        out.stream() << "content";
        temporary = out.tempPath();
        EXPECT_TRUE(fs::exists(temporary));
    }
    EXPECT_FALSE(fs::exists(unreachable));
    EXPECT_FALSE(fs::exists(temporary));
}

}  // namespace
}  // namespace ostrel
