#include "vision/base/file_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "testsupport/capture.h"
#include "testsupport/temp_dir.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

std::vector<std::string> sorted(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
}

// root/ a.JPG b.png c.txt .hidden.png README
//       sub/ d.jpeg .e.png deeper/ f.PNG
//       .dotdir/ g.png
//       skipme/ h.png
class FileTree : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.str() + "/root";
        fs::create_directories(root + "/sub/deeper");
        fs::create_directories(root + "/.dotdir");
        fs::create_directories(root + "/skipme");
        for (const char* name : {"a.JPG", "b.png", "c.txt", ".hidden.png", "README", "sub/d.jpeg", "sub/.e.png",
                                 "sub/deeper/f.PNG", ".dotdir/g.png", "skipme/h.png"})
            touch(root + "/" + name);
    }

    norvaso::testing::TempDir dir;
    std::string root;
};

TEST_F(FileTree, GetFilesWalksVisibleEntriesAndHonoursTheExclusion) {
    std::vector<std::string> files;
    EXPECT_TRUE(getFiles(root, files, false, ""));
    EXPECT_EQ(sorted(files), sorted({root + "/a.JPG", root + "/b.png", root + "/c.txt", root + "/README"}));

    files.clear();
    EXPECT_TRUE(getFiles(root, files, true, "skipme,other"));
    EXPECT_EQ(sorted(files), sorted({root + "/a.JPG", root + "/b.png", root + "/c.txt", root + "/README",
                                     root + "/sub/d.jpeg", root + "/sub/deeper/f.PNG"}));

    std::vector<std::string> dirs;
    EXPECT_TRUE(getDirs(root, dirs, true));
    EXPECT_EQ(sorted(dirs), sorted({root + "/sub", root + "/sub/deeper", root + "/skipme"}));
    // A subdirectory's own subdirectories come before it.
    EXPECT_LT(std::find(dirs.begin(), dirs.end(), root + "/sub/deeper"), std::find(dirs.begin(), dirs.end(), root + "/sub"));
}

// Runs the rest of a scope without root's right to read every folder.
class WithoutRootPrivilege {
public:
    WithoutRootPrivilege() : wasRoot_(geteuid() == 0) {
        if (wasRoot_ && seteuid(65534) != 0) ADD_FAILURE() << "cannot drop privileges";
    }
    ~WithoutRootPrivilege() {
        if (wasRoot_ && seteuid(0) != 0) ADD_FAILURE() << "cannot restore privileges";
    }

private:
    bool wasRoot_;
};

TEST_F(FileTree, AnUnreadableFolderIsReportedAndTheWalkGoesOn) {
    for (fs::path p = root; p != dir.path().parent_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(root + "/skipme", fs::perms::none);
    std::vector<std::string> files;
    std::string text;
    bool walked = true, missing = true;
    {
        WithoutRootPrivilege unprivileged;
        norvaso::testing::CapturedFd output(1);
        walked = getFiles(root, files, true, "");
        missing = getFiles(root + "/missing", files, true, "");
        text = output.text();
    }
    fs::permissions(root + "/skipme", fs::perms::owner_all);
    EXPECT_FALSE(walked);
    EXPECT_FALSE(missing);
    EXPECT_NE(std::find(files.begin(), files.end(), root + "/sub/deeper/f.PNG"), files.end());
    EXPECT_NE(text.find("Error(13) opening " + root + "/skipme\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Error(2) opening " + root + "/missing\n"), std::string::npos) << text;
}

TEST_F(FileTree, FileListsFilterByPatternAndUpperCasedExtension) {
    const struct {
        std::string pattern;
        std::vector<std::string> extensions;
        std::vector<std::string> expected;
    } cases[] = {
        {root, {}, {root + "/README", root + "/a.JPG", root + "/b.png", root + "/c.txt"}},
        {root + "/", {"jpg", "PNG"}, {root + "/a.JPG", root + "/b.png"}},
        {root + "/*.png", {}, {root + "/b.png"}},
        {root + "/?.*", {"TXT"}, {root + "/c.txt"}},
        {root + "/sub/*", {"JPEG"}, {root + "/sub/d.jpeg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::vector<std::string> out;
        EXPECT_TRUE(createFileList(c.pattern, c.extensions, out));
        EXPECT_EQ(out, c.expected);
    }
    std::vector<std::string> images;
    EXPECT_TRUE(createImgList(root + "/sub/deeper", images));
    EXPECT_EQ(images, std::vector<std::string>{root + "/sub/deeper/f.PNG"});

    // A file is no folder ("c.txt/" does not exist), nor is a missing path.
    std::vector<std::string> out = {"z", "a"};
    EXPECT_FALSE(createFileList(root + "/c.txt", {}, out));
    EXPECT_FALSE(createFileList(root + "/missing/*.png", {}, out));
    EXPECT_EQ(out, (std::vector<std::string>{"z", "a"}));
}

TEST_F(FileTree, CreateDirMakesEveryMissingLevel) {
    const std::string path = dir.str() + "/a/b/c/";
    EXPECT_TRUE(createDir(path));
    EXPECT_TRUE(fs::is_directory(dir.str() + "/a"));
    EXPECT_TRUE(fs::is_directory(dir.str() + "/a/b/c"));
    EXPECT_FALSE(createDir(path));  // exists
    // Longer than any fixed buffer.
    std::string deep = dir.str();
    for (int i = 0; i < 60; ++i) deep += "/a_rather_long_folder_name_" + std::to_string(i);
    ASSERT_GT(deep.size(), 1024u);
    EXPECT_TRUE(createDir(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    // A path that cannot be made is not reported as made.
    EXPECT_FALSE(createDir(root + "/c.txt/inside"));
}

}  // namespace
}  // namespace ostrel
