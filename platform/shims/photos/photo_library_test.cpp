#include "platform/shims/photos/photo_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testsupport/temp_dir.h"

namespace norvaso::photos {
namespace {

namespace fs = std::filesystem;

TEST(PhotoLibrary, SavesDistinctFilesAndAReadOnlyFolderFails) {
    norvaso::testing::TempDir dir;
    PhotoLibrary& library = PhotoLibrary::shared();
    library.setFolder((dir / "Cellomar").string());
    int successes = 0;
    const auto first = library.savePng({1, 2, 3}, [&](auto error) { successes += !error; });
    const auto second = library.savePng({4}, [&](auto error) { successes += !error; });
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(successes, 2);
    EXPECT_EQ(fs::file_size(*first), 3u);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "Cellomar").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    if (::geteuid() != 0) {  // root writes through any mode
        ::chmod((dir / "Cellomar").c_str(), 0500);
        std::optional<foundation::PlatformError> failed;
        EXPECT_FALSE(library.savePng({1}, [&](auto error) { failed = error; }));
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->domain(), PhotoLibrary::kErrorDomain);
        ::chmod((dir / "Cellomar").c_str(), 0700);
    }
    // A folder whose parent is missing fails too, whoever runs the test.
    library.setFolder((dir / "missing" / "Cellomar").string());
    std::optional<foundation::PlatformError> failed;
    EXPECT_FALSE(library.savePng({1}, [&](auto error) { failed = error; }));
    EXPECT_TRUE(failed);
    library.setFolder(std::nullopt);
}

}  // namespace
}  // namespace norvaso::photos
