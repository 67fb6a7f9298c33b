#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine3d/base/file_helpers.h"
#include "testsupport/temp_dir.h"

namespace gameplay {
namespace {

namespace fs = std::filesystem;

TEST(FileHelpersTest, SplittingPaths) {
    struct Case {
        const char* path;
        const char* dir;
        const char* file;
    };
    const Case cases[] = {{"a/b/c.png", "a/b", "c.png"}, {"a\\b\\c.png", "a\\b", "c.png"},
                          {"a\\b/c", "a\\b", "c"},       {"a/b\\c", "a/b", "c"},
                          {"c.png", "", "c.png"},        {"/c", "", "c"},
                          {"dir/", "dir", ""},           {"", "", ""}};
    for (const Case& c : cases) {
        std::string dir = "x", file = "y";
        splitFilePath(c.path, dir, file);
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(file, c.file) << c.path;
    }
    std::string path = "one/two";
    std::string file;
    splitFilePath(path, path, file);  // the outputs may be the input
    EXPECT_EQ(path, "one");
    EXPECT_EQ(file, "two");

    EXPECT_EQ(getFilePart("a/b/c"), "c");
    EXPECT_EQ(getFilePart("c"), "c");
    EXPECT_EQ(getDirPart("a/b/c"), "a/b");
    EXPECT_EQ(getDirPart("c"), "");
}

TEST(FileHelpersTest, ReplaceAllGoesOnAfterEachReplacement) {
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
        int count;
    };
    const Case cases[] = {{"a.b.c", ".", "/", "a/b/c", 2},
                          {"aaa", "a", "aa", "aaaaaa", 3},
                          {"aaaa", "aa", "b", "bb", 2},
                          {"abc", "", "x", "abc", 0},
                          {"abc", "d", "x", "abc", 0},
                          {"", "a", "b", "", 0},
                          {"xyx", "x", "", "y", 2}};
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(replaceAll(text, c.from, c.to), c.count) << c.text;
        EXPECT_EQ(text, c.expected) << c.text;
        const std::string original = c.text;
        EXPECT_EQ(replaceAll(original, std::string(c.from), std::string(c.to)), c.expected);
        EXPECT_EQ(original, c.text);
    }
}

TEST(FileHelpersTest, FolderOperations) {
    norvaso::testing::TempDir temp;
    const std::string base = temp.str();
    EXPECT_TRUE(createDirectory(base + "/a/b/c"));
    EXPECT_TRUE(createDirectory(base + "/a/b/c"));  // already there
    EXPECT_TRUE(directoryExists(base + "/a/b"));
    EXPECT_FALSE(fileExists(base + "/a/b"));
    std::ofstream(base + "/a/file.txt") << "x";
    std::ofstream(base + "/a/.hidden") << "h";
    EXPECT_TRUE(fileExists(base + "/a/file.txt"));
    EXPECT_FALSE(directoryExists(base + "/a/file.txt"));

    EXPECT_TRUE(copyFile(base + "/a/file.txt", base + "/copy.txt"));
    EXPECT_FALSE(copyFile(base + "/a/file.txt", base + "/copy.txt"));  // the target exists
    EXPECT_FALSE(copyAllFiles(base + "/missing", base + "/target", true));
    EXPECT_TRUE(copyAllFiles(base + "/a", base + "/target", true));
    EXPECT_TRUE(fileExists(base + "/target/file.txt"));
    EXPECT_TRUE(fileExists(base + "/target/.hidden"));
    EXPECT_TRUE(directoryExists(base + "/target/b/c"));
    EXPECT_FALSE(copyAllFiles(base + "/a", base + "/absent", false));

    fs::create_symlink(base + "/copy.txt", base + "/target/link");
    EXPECT_TRUE(removeDirectoryContent(base + "/target"));
    EXPECT_TRUE(fs::is_empty(base + "/target"));
    EXPECT_TRUE(fileExists(base + "/copy.txt"));  // a link is removed, not what it points to
    EXPECT_TRUE(removeDirectoryAndContent(base + "/a"));
    EXPECT_FALSE(directoryExists(base + "/a"));
    EXPECT_FALSE(removeDirectoryContent(base + "/a"));
    EXPECT_TRUE(removeFile(base + "/copy.txt"));
    EXPECT_FALSE(removeFile(base + "/copy.txt"));

    ::chmod((base + "/target").c_str(), 0777);
    EXPECT_TRUE(directoryWritable(base + "/target"));
    ::chmod((base + "/target").c_str(), 0755);
    EXPECT_FALSE(directoryWritable(base + "/target"));
    EXPECT_FALSE(directoryWritable(base + "/none"));
}

}  // namespace
}  // namespace gameplay
