#include "sdk/foundation/local_file_access.h"

#include <gtest/gtest.h>

#include <cerrno>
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
        {"/etc/hostname", EACCES},
    };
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

TEST(LocalFileAccess, ApplicationContentIsTheExecutablesFolder) {
    const std::string folder = applicationContentDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(std::filesystem::path(folder),
              std::filesystem::canonical("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace norvaso::universal_sdk
