#include "sdk/foundation/local_file_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "testsupport/temp_dir.h"

namespace norvaso::universal_sdk {
namespace {

TEST(LocalFileAccess, PathOfFileUrl) {
    struct Case {
        const char* url;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"file:///data/a.png", "/data/a.png"},
        {"file://localhost/data/a.png", "/data/a.png"},
        {"file://LocalHost/data/a.png", "/data/a.png"},
        {"file:/data/a.png", "/data/a.png"},
        {"file:///data/a.png?size=2", "/data/a.png"},
        {"file:///data/a?b.png?size=2", "/data/a?b.png"},  // cut at the last "?"
        {"file:///data/a%20b.png", "/data/a%20b.png"},      // decoded by the loader
        {"file://", ""},
        {"file://localhost", ""},
        {"file:relative/a.png", "relative/a.png"},  // refused later: not absolute
        {"file://server/data/a.png", std::nullopt},
        {"file://127.0.0.1/data/a.png", std::nullopt},
        {"http://server/data/a.png", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(encodedPathOfFileUrl(c.url), c.path) << c.url;
}

TEST(LocalFileAccess, OnlyBelowTheRootsAfterResolvingLinks) {
    testing::TempDir root;
    testing::TempDir outside;
    std::filesystem::create_directories(root / "sub");
    std::ofstream(root / "sub" / "a.png") << "a";
    std::ofstream(outside / "secret") << "s";
    std::filesystem::create_symlink(outside / "secret", root / "link-out");
    std::filesystem::create_symlink(root / "sub" / "a.png", outside / "link-in");
    // Shares the root's name as a prefix: must not count as inside it.
    const std::filesystem::path sibling = root.str() + "-sibling";
    std::filesystem::create_directories(sibling);
    std::ofstream(sibling / "a.png") << "b";
    const std::vector<std::string> roots = {root.str()};
    const std::string inside = std::filesystem::canonical(root / "sub" / "a.png").string();

    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {(root / "sub" / "a.png").string(), 0},
        {root.str() + "/sub/../sub/a.png", 0},
        {(outside / "link-in").string(), 0},  // a link from outside to a file inside
        {root.str() + "/../" + outside.path().filename().string() + "/secret", EACCES},
        {(root / "link-out").string(), EACCES},
        {(outside / "secret").string(), EACCES},
        {(sibling / "a.png").string(), EACCES},
        {"sub/a.png", EACCES},  // relative
        {root.str() + "/sub/a.png" + std::string(1, '\0') + ".txt", EACCES},
        {(root / "missing.png").string(), ENOENT},
        {(root / "sub" / "a.png" / "x").string(), ENOTDIR},
        {(root / "sub" / "missing" / "x").string(), ENOENT},
        {"/etc/hostname", EACCES},
        // Outside the roots, what is missing answers like what exists.
        {(outside / "missing").string(), EACCES},
        {"/no-such-folder/x", EACCES},
        {root.str() + "/../" + outside.path().filename().string() + "/missing", EACCES},
        {root.str() + "/missing/../../x", EACCES},
        {(root / "dangling").string(), EACCES},
        {(root / "dangling" / "x").string(), EACCES},
    };
    std::filesystem::create_symlink(outside / "missing", root / "dangling");
    for (const Case& c : cases) {
        std::string canonical;
        EXPECT_EQ(resolveLocalPath(c.path, roots, canonical), c.error) << c.path;
        if (c.error == 0) {
            EXPECT_EQ(canonical, inside);
        }
    }

    std::string canonical;
    EXPECT_EQ(resolveLocalPath((outside / "secret").string(), {}, canonical), EACCES);
    EXPECT_EQ(resolveLocalPath((outside / "secret").string(), {"/"}, canonical), 0);
    std::filesystem::remove_all(sibling);
}

// A part of the checked path swapped for a link after the check is not followed, and no open
// waits for a writer.
TEST(LocalFileAccess, OpeningTheCheckedPathFollowsNoLinkAndNeverWaits) {
    testing::TempDir root;
    testing::TempDir outside;
    std::filesystem::create_directories(root / "sub");
    std::ofstream(root / "sub" / "a.png") << "inside";
    std::ofstream(outside / "a.png") << "outside";
    std::string canonical;
    ASSERT_EQ(resolveLocalPath((root / "sub" / "a.png").string(), {root.str()}, canonical), 0);

    const auto readAll = [](int fd) {
        std::string text;
        char buffer[64];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, got);
        ::close(fd);
        return text;
    };
    int fd = openCanonicalPathForReading(canonical);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(readAll(fd), "inside");

    // The file itself becomes a link.
    std::filesystem::rename(root / "sub" / "a.png", root / "sub" / "moved.png");
    std::filesystem::create_symlink(outside / "a.png", root / "sub" / "a.png");
    errno = 0;
    EXPECT_EQ(openCanonicalPathForReading(canonical), -1);
    EXPECT_EQ(errno, ELOOP);
    // A folder on the way becomes a link.
    std::filesystem::rename(root / "sub", root / "old-sub");
    std::filesystem::create_symlink(outside.path(), root / "sub");
    errno = 0;
    EXPECT_EQ(openCanonicalPathForReading(canonical), -1);
    EXPECT_EQ(errno, ENOTDIR);

    // A FIFO nobody writes to opens at once.
    const std::filesystem::path fifo = root / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(resolveLocalPath(fifo.string(), {root.str()}, canonical), 0);
    fd = openCanonicalPathForReading(canonical);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ::close(fd);
}

TEST(LocalFileAccess, ApplicationContentIsTheExecutablesFolder) {
    const std::string folder = applicationContentDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(std::filesystem::path(folder),
              std::filesystem::canonical("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace norvaso::universal_sdk
