#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine3d/base/file_stream.h"
#include "engine3d/base/file_system.h"
#include "engine3d/base/stream.h"
#include "engine3d/testing/engine_state.h"
#include "testsupport/temp_dir.h"

namespace gameplay {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override { testkit::resetEngineState(); }
    void TearDown() override { testkit::resetEngineState(); }

    norvaso::testing::TempDir temp_;
};

TEST_F(FileSystemTest, NamesBecomePathsThroughTheResourcePath) {
    writeFile(temp_ / "aliases.properties", "aliases\n{\n    tex = textures/wood.png\n    @x = y\n}\n");
    FileSystem::loadResourceAliases((temp_.str() + "/aliases.properties").c_str());

    struct Case {
        const char* resourcePath;
        const char* name;
        std::string expected;
    };
    const std::string root = temp_.str() + "/";
    const Case cases[] = {
        {"./", "a.txt", "./a.txt"},
        {"./", "/abs/b.txt", "/abs/b.txt"},
        {"./", "@tex", "./textures/wood.png"},
        {"./", "@missing", "./@missing"},
        {"./", "@", "./@"},
        {root.c_str(), "a.txt", root + "a.txt"},
        {root.c_str(), "@tex", root + "textures/wood.png"},
        {"", "a.txt", "a.txt"},
    };
    for (const Case& c : cases) {
        FileSystem::setResourcePath(c.resourcePath);
        std::string full;
        getFullPath(c.name, full);
        EXPECT_EQ(full, c.expected) << c.name;
    }
    EXPECT_STREQ(FileSystem::resolvePath("plain"), "plain");
    FileSystem::setResourcePath(nullptr);
    EXPECT_STREQ(FileSystem::getResourcePath(), "");

    // With the initial "./" a bare name is opened in the current folder.
    FileSystem::setResourcePath("./");
    writeFile(temp_ / "here.txt", "here");
    const std::string previous = fs::current_path();
    fs::current_path(temp_.path());
    EXPECT_TRUE(FileSystem::fileExists("here.txt"));
    std::unique_ptr<Stream> stream(FileSystem::open("here.txt"));
    fs::current_path(previous);
    EXPECT_NE(stream, nullptr);
}

TEST_F(FileSystemTest, PathHelpers) {
    const std::pair<const char*, const char*> extensions[] = {
        {"model.gpb", ".GPB"}, {"a.b.png", ".PNG"}, {"noext", ""}, {"dir.d/file", ".D/FILE"}, {"", ""}};
    for (const auto& [path, expected] : extensions) EXPECT_EQ(FileSystem::getExtension(path), expected) << path;
    EXPECT_EQ(FileSystem::getExtension(nullptr), "");

    const std::pair<const char*, const char*> directories[] = {
        {"file", "./"}, {"/a/b.txt", "/a/"}, {"a/b/c", "a/b/"}, {"a/b/", "a/"}, {"/", "//"}, {"", ""}};
    for (const auto& [path, expected] : directories) EXPECT_EQ(FileSystem::getDirectoryName(path), expected) << path;
    EXPECT_EQ(FileSystem::getDirectoryName(nullptr), "");

    EXPECT_TRUE(FileSystem::isAbsolutePath("/x"));
    EXPECT_FALSE(FileSystem::isAbsolutePath("x/"));
    EXPECT_FALSE(FileSystem::isAbsolutePath(nullptr));
    FileSystem::setAssetPath("assets/");
    EXPECT_STREQ(FileSystem::getAssetPath(), "assets/");
    EXPECT_EQ(FileSystem::displayFileDialog(FileSystem::OPEN, "t", "d", "e", "i"), "");
}

TEST_F(FileSystemTest, ReadAllStreamsAndListing) {
    FileSystem::setResourcePath((temp_.str() + "/").c_str());
    writeFile(temp_ / "empty", "");
    writeFile(temp_ / "abc", "abc");

    int size = -1;
    std::unique_ptr<char[]> empty(FileSystem::readAll("empty", &size));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    EXPECT_EQ(size, 0);
    std::unique_ptr<char[]> abc(FileSystem::readAll("abc", &size));
    ASSERT_NE(abc, nullptr);
    EXPECT_STREQ(abc.get(), "abc");
    EXPECT_EQ(size, 3);
    EXPECT_EQ(FileSystem::readAll("missing"), nullptr);
    // A folder opens as a file does here; reading it all must neither crash nor allocate what
    // its reported length claims.
    fs::create_directories(temp_ / "folder");
    std::unique_ptr<char[]> folder(FileSystem::readAll("folder", &size));
    if (folder != nullptr) {
        EXPECT_EQ(size, 0);
    }

    // eof right after the last byte, before a read fails.
    std::unique_ptr<Stream> stream(FileSystem::open("abc"));
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->canRead());
    EXPECT_FALSE(stream->canWrite());
    char bytes[3];
    EXPECT_EQ(stream->read(bytes, 1, 2), 2u);
    EXPECT_FALSE(stream->eof());
    EXPECT_EQ(stream->read(bytes, 1, 1), 1u);
    EXPECT_TRUE(stream->eof());
    EXPECT_EQ(stream->length(), 3u);
    EXPECT_EQ(stream->position(), 3);
    EXPECT_TRUE(stream->rewind());
    char line[8];
    EXPECT_STREQ(stream->readLine(line, sizeof line), "abc");
    stream->close();
    EXPECT_EQ(stream->length(), 0u);
    EXPECT_EQ(stream->position(), -1);
    EXPECT_TRUE(stream->eof());
    EXPECT_FALSE(stream->canRead());
    EXPECT_FALSE(stream->canSeek());
    EXPECT_FALSE(stream->seek(0, SEEK_SET));
    EXPECT_FALSE(stream->rewind());
    EXPECT_EQ(stream->read(bytes, 1, 1), 0u);
    EXPECT_EQ(stream->readLine(line, sizeof line), nullptr);

    std::unique_ptr<Stream> output(FileSystem::open("out.bin", FileSystem::WRITE));
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(output->canWrite());
    EXPECT_EQ(output->write("hello", 1, 5), 5u);
    output.reset();
    std::unique_ptr<char[]> back(FileSystem::readAll("out.bin"));
    EXPECT_STREQ(back.get(), "hello");
    std::unique_ptr<FileStream> direct(FileStream::create((temp_.str() + "/abc").c_str(), "r+b"));
    ASSERT_NE(direct, nullptr);
    EXPECT_TRUE(direct->canRead());
    EXPECT_FALSE(direct->canWrite());  // the mode holds no 'w'
    EXPECT_EQ(FileStream::create((temp_.str() + "/missing").c_str(), "rb"), nullptr);

    writeFile(temp_ / "list" / "a", "");
    writeFile(temp_ / "list" / "b", "");
    writeFile(temp_ / "list" / ".hidden", "");
    fs::create_directories(temp_ / "list" / "sub");
    std::vector<std::string> files;
    ASSERT_TRUE(FileSystem::listFiles("list", files));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(FileSystem::listFiles("nowhere", files));
    std::FILE* raw = FileSystem::openFile("abc", "rb");
    ASSERT_NE(raw, nullptr);
    std::fclose(raw);
}

// The table of names against a confinement root: only those that stay inside and are regular
// files open; every other behaves as a missing file.
TEST_F(FileSystemTest, ARootLetsOnlyRegularFilesInsideItThrough) {
    const fs::path root = temp_ / "root";
    writeFile(root / "a", "a");
    writeFile(root / "sub" / "a", "sub/a");
    writeFile(temp_ / "x", "outside");
    fs::create_symlink(temp_ / "x", root / "link-out");
    fs::create_symlink(root / "a", root / "link-in");
    fs::create_symlink("../../x", root / "sub" / "relative-out");
    fs::create_directories(root / "dir");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);

    struct Case {
        std::string name;
        bool confined;    // opens under the root
        bool unconfined;  // exists without a root
    };
    const Case cases[] = {
        {"a", true, true},
        {"sub/a", true, true},
        {"../x", false, true},
        {"sub/../../x", false, true},
        {(root / "a").string(), true, true},
        {(temp_ / "x").string(), false, true},
        {"link-out", false, true},
        {"link-in", true, true},
        {"sub/relative-out", false, true},
        {"fifo", false, true},
        {"dir", false, true},
        {"missing", false, false},
        {"sub/../a", true, true},
    };

    FileSystem::setResourcePath((root.string() + "/").c_str());
    for (const Case& c : cases) EXPECT_EQ(FileSystem::fileExists(c.name.c_str()), c.unconfined) << c.name;
    {
        FileSystem::Root confinement(root.string());
        for (const Case& c : cases) {
            EXPECT_EQ(FileSystem::fileExists(c.name.c_str()), c.confined) << c.name;
            std::unique_ptr<Stream> stream(FileSystem::open(c.name.c_str()));
            EXPECT_EQ(stream != nullptr, c.confined) << c.name;
            std::unique_ptr<char[]> all(FileSystem::readAll(c.name.c_str()));
            EXPECT_EQ(all != nullptr, c.confined) << c.name;
        }

        // Writing: inside, and only into a folder inside.
        std::unique_ptr<Stream> made(FileSystem::open("made.txt", FileSystem::WRITE));
        EXPECT_NE(made, nullptr);
        EXPECT_EQ(FileSystem::open("../escaped.txt", FileSystem::WRITE), nullptr);
        EXPECT_EQ(FileSystem::open("link-out", FileSystem::WRITE), nullptr);
        EXPECT_FALSE(fs::exists(temp_ / "escaped.txt"));
        EXPECT_EQ(FileSystem::openFile("fifo", "wb"), nullptr);

        std::vector<std::string> files;
        ASSERT_TRUE(FileSystem::listFiles(".", files));
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"a", "link-in", "made.txt"}));
        EXPECT_FALSE(FileSystem::listFiles("..", files));

        // Roots nest; the outer one comes back.
        {
            FileSystem::Root inner((root / "sub").string());
            EXPECT_FALSE(FileSystem::fileExists("a"));
            EXPECT_TRUE(FileSystem::fileExists("sub/a"));
        }
        EXPECT_TRUE(FileSystem::fileExists("a"));
    }
    // Without a root, names resolve as before, links and all.
    std::unique_ptr<char[]> outside(FileSystem::readAll("link-out"));
    ASSERT_NE(outside, nullptr);
    EXPECT_STREQ(outside.get(), "outside");

    FileSystem::Root nowhere((temp_ / "does-not-exist").string());
    EXPECT_FALSE(FileSystem::fileExists("a"));
}

}  // namespace
}  // namespace gameplay
