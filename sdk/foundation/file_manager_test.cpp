#include "sdk/foundation/file_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/temp_dir.h"
#include "testsupport/files.h"

using norvaso::testing::writeFileText;

namespace norvaso::common_code {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct PathTextCase {
    std::string input;
    std::string fileName;
    std::string extension;
    std::string dirName;
};

TEST(FileManagerTest, PathTexts) {
    const PathTextCase cases[] = {
        {"https://example.org/models/car.nv3", "car", "nv3", "https://example.org/models"},
        {"README", "README", "README", ""},
        {"dir.old/file", "dir.old/file", "old/file", "dir.old"},
        // Without a separator the whole text is the name.
        {"car.nv3", "car.nv3", "nv3", ""},
        {"archive.tar.gz", "archive.tar.gz", "gz", ""},
        {"/a/b/c.txt", "c", "txt", "/a/b"},
        {"models\\sub\\car.nv3", "car", "nv3", "models\\sub"},
        {"/file", "/file", "/file", ""},
        {"", "", "", ""},
    };
    for (const PathTextCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FileManager::getFilenameFromURL(c.input), c.fileName);
        EXPECT_EQ(FileManager::getFileExtensionFromURL(c.input), c.extension);
        EXPECT_EQ(FileManager::getDirNameFromFilename(c.input), c.dirName);
    }
}

TEST(FileManagerTest, DirectoryExistsTellsDirectoryFileAndNothingApart) {
    TempDir dir;
    writeFileText(dir / "file", "x");
    EXPECT_EQ(FileManager::directoryExists(dir.str()), 0);
    EXPECT_EQ(FileManager::directoryExists((dir / "file").string()), 1);
    EXPECT_EQ(FileManager::directoryExists((dir / "missing").string()), 2);

    DIR* stream = FileManager::openDirectory(dir.str());
    ASSERT_NE(stream, nullptr);
    closedir(stream);
    EXPECT_EQ(FileManager::openDirectory((dir / "missing").string()), nullptr);
}

TEST(FileManagerTest, CreateDirectoryMakesParentsWithTheMode) {
    TempDir dir;
    const mode_t mask = umask(022);
    const fs::path nested = dir / "a" / "b" / "c";
    EXPECT_EQ(FileManager::createDirectory(nested.string() + "/", 0750), 0);
    for (const fs::path& p : {dir / "a", dir / "a" / "b", nested}) {
        struct stat info {};
        ASSERT_EQ(stat(p.c_str(), &info), 0) << p;
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0750u) << p;
    }
    // Existing directories are fine; a file in the way is the system's error.
    EXPECT_EQ(FileManager::createDirectory(nested.string(), 0750), 0);
    writeFileText(dir / "file", "x");
    EXPECT_EQ(FileManager::createDirectory((dir / "file").string(), 0750), EEXIST);
    EXPECT_EQ(FileManager::createDirectory((dir / "file" / "sub").string(), 0750), ENOTDIR);
    EXPECT_NE(FileManager::createDirectory("", 0750), 0);
    umask(mask);
}

TEST(FileManagerTest, EnsureDirectoryExistenceCreatesOnlyWhatIsMissing) {
    TempDir dir;
    EXPECT_EQ(FileManager::ensureDirectoryExistence((dir / "x" / "y").string()), 0);
    EXPECT_TRUE(fs::is_directory(dir / "x" / "y"));
    writeFileText(dir / "file", "x");
    EXPECT_EQ(FileManager::ensureDirectoryExistence((dir / "file").string()), 0);
    EXPECT_TRUE(fs::is_regular_file(dir / "file"));
    EXPECT_NE(FileManager::ensureDirectoryExistence((dir / "file" / "sub").string()), 0);
}

void fillTree(const fs::path& root) {
    fs::create_directories(root / "sub" / "deeper");
    fs::create_directories(root / "empty");
    writeFileText(root / "top.bin", "top");
    writeFileText(root / "sub" / "a.txt", "a");
    writeFileText(root / "sub" / "deeper" / "b.txt", "b");
}

TEST(FileManagerTest, RemoveDirectoryKeepsOrRemovesTheDirectoryItself) {
    TempDir dir;
    const fs::path root = dir / "cache";
    fillTree(root);
    EXPECT_EQ(FileManager::removeDirectory(root.string(), DirectoryRemoveOption::KeepDirectory), -1);
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_TRUE(fs::is_empty(root));

    fillTree(root);
    EXPECT_EQ(FileManager::removeDirectory(root.string(), DirectoryRemoveOption::RemoveDirectory), 0);
    EXPECT_FALSE(fs::exists(root));

    EXPECT_EQ(FileManager::removeDirectory(root.string(), DirectoryRemoveOption::RemoveDirectory), -1);
}

TEST(FileManagerTest, RemoveDirectoryNeverFollowsASymbolicLink) {
    TempDir dir;
    const fs::path outside = dir / "outside";
    fs::create_directories(outside / "inner");
    writeFileText(outside / "precious.txt", "keep");
    writeFileText(outside / "inner" / "also.txt", "keep");

    const fs::path root = dir / "cache";
    fillTree(root);
    fs::create_directory_symlink(outside, root / "dirlink");
    fs::create_directory_symlink(outside, root / "sub" / "deeper" / "dirlink");
    fs::create_symlink(outside / "precious.txt", root / "filelink");

    // The links stay, so the directory cannot go.
    EXPECT_EQ(FileManager::removeDirectory(root.string(), DirectoryRemoveOption::RemoveDirectory), -1);
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));
    EXPECT_TRUE(fs::exists(outside / "inner" / "also.txt"));
    EXPECT_TRUE(fs::is_symlink(root / "dirlink"));
    EXPECT_TRUE(fs::is_symlink(root / "filelink"));
    EXPECT_TRUE(fs::is_symlink(root / "sub" / "deeper" / "dirlink"));
    EXPECT_FALSE(fs::exists(root / "top.bin"));
    EXPECT_FALSE(fs::exists(root / "empty"));
}

}  // namespace
}  // namespace norvaso::common_code
