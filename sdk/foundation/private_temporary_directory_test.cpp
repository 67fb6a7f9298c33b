#include "sdk/foundation/private_temporary_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "testsupport/temp_dir.h"

namespace norvaso::common_code {
namespace {

namespace fs = std::filesystem;

// Points TMPDIR at a fresh folder while it lives.
class TemporaryRoot {
public:
    TemporaryRoot() {
        const char* previous = std::getenv("TMPDIR");
        if (previous != nullptr) previous_ = previous;
        hadPrevious_ = previous != nullptr;
        ::setenv("TMPDIR", (folder_.str() + "/").c_str(), 1);
    }
    ~TemporaryRoot() {
        if (hadPrevious_)
            ::setenv("TMPDIR", previous_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    fs::path expected() const { return folder_ / ("norvaso-" + std::to_string(::geteuid())); }

private:
    testing::TempDir folder_;
    std::string previous_;
    bool hadPrevious_ = false;
};

TEST(PrivateTemporaryDirectory, UsesOnlyAPrivateFolderOfThisUser) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> prepare;
        bool usable;
    };
    const Case cases[] = {
        {"missing: made", [](const fs::path&) {}, true},
        {"open to others: closed", [](const fs::path& p) { fs::create_directory(p); ::chmod(p.c_str(), 0777); }, true},
        {"a link to a folder", [](const fs::path& p) {
             fs::create_directory(p.string() + "-target");
             fs::create_directory_symlink(p.string() + "-target", p);
         }, false},
        {"a file", [](const fs::path& p) { std::ofstream(p) << "x"; }, false},
        {"another user's", [](const fs::path& p) {
             fs::create_directory(p);
             if (::chown(p.c_str(), 65534, 65534) != 0) fs::remove(p);  // not permitted: skip
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryRoot root;
        c.prepare(root.expected());
        if (!fs::exists(root.expected()) && !c.usable) continue;  // could not be prepared
        const std::string folder = privateTemporaryDirectory();
        if (!c.usable) {
            EXPECT_EQ(folder, "");
            continue;
        }
        EXPECT_EQ(folder, root.expected().string());
        struct stat info {};
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

// A cache or save folder that is this user's and open to others is closed; a shared sticky
// folder such as /tmp (root's own when the tests run as root) is refused and left as it was.
TEST(EnsurePrivateDirectory, ClosesOwnFoldersButNeverASharedOne) {
    testing::TempDir dir;
    const auto mode = [](const fs::path& p) {
        struct stat info {};
        EXPECT_EQ(::stat(p.c_str(), &info), 0);
        return info.st_mode & 07777;
    };
    const fs::path open = dir / "open";
    fs::create_directory(open);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    EXPECT_TRUE(ensurePrivateDirectory(open.string()));
    EXPECT_EQ(mode(open), 0700u);

    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    EXPECT_FALSE(ensurePrivateDirectory(shared.string()));
    EXPECT_EQ(mode(shared), 01777u);

    const fs::path made = dir / "made";
    EXPECT_TRUE(ensurePrivateDirectory(made.string()));
    EXPECT_EQ(mode(made), 0700u);
}

}  // namespace
}  // namespace norvaso::common_code
