#include "vision/objecttracking/model_file_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testsupport/temp_dir.h"
#include "vision/objecttracking/mesh_test_support.h"

namespace ostrel {
namespace {

TEST(ModelFilePath, ResolvesOnlyExistingFilesInsideTheFolder) {
    norvaso::testing::TempDir outside, dir;
    testing::writeText(outside.str() + "/x", "x");
    std::filesystem::create_directory(dir.path() / "sub");
    testing::writeText(dir.str() + "/sub/a.mtl", "a");
    std::filesystem::create_symlink(outside.path() / "x", dir.path() / "out");
    std::filesystem::create_symlink("sub/a.mtl", dir.path() / "in");
    const std::string canonical = std::filesystem::canonical(dir.path() / "sub" / "a.mtl").string();

    EXPECT_EQ(resolveInsideFolder(dir.str(), "sub/a.mtl"), canonical);
    EXPECT_EQ(resolveInsideFolder(dir.str() + "/", "./sub//a.mtl"), canonical);
    EXPECT_EQ(resolveInsideFolder(dir.str(), "in"), canonical);
    for (const std::string& refused :
         {std::string(), outside.str() + "/x", std::string("sub/../sub/a.mtl"), std::string(".."),
          std::string("out"), std::string("sub/none"), std::string("sub/a.mtl\0x", 11)})
        EXPECT_FALSE(resolveInsideFolder(dir.str(), refused)) << refused;
    EXPECT_FALSE(resolveInsideFolder(dir.str() + "/missing", "a.mtl"));
}

}  // namespace
}  // namespace ostrel
