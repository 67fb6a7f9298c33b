#include "platform/ios/media/screenshot_file.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <filesystem>

#include "testsupport/temp_dir.h"

namespace norvaso::ios {
namespace {

namespace fs = std::filesystem;

gpu::RgbaImage picture() {
    gpu::RgbaImage image;
    image.width = 4;
    image.height = 2;
    // Premultiplied half-transparent red, then opaque blue.
    for (int i = 0; i < 8; ++i) {
        const bool red = i < 4;
        const uint8_t px[4] = {static_cast<uint8_t>(red ? 128 : 0), 0,
                               static_cast<uint8_t>(red ? 0 : 255), static_cast<uint8_t>(red ? 128 : 255)};
        image.pixels.insert(image.pixels.end(), px, px + 4);
    }
    return image;
}

// The file's pixels as libpng reads them (straight alpha).
std::vector<uint8_t> readPng(const std::string& path, int* width, int* height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return pixels;
}

class ScreenshotFileTest : public ::testing::Test {
  protected:
    NVScreenshotFileResult write(const std::string& component, unsigned options = 1) {
        return writeScreenshotPng(documents.string(), component, picture(), options,
                                  [] { return 1700000000123.4; });
    }
    norvaso::testing::TempDir dir;
    fs::path documents = [this] {
        fs::create_directories(dir / "Documents");
        return dir / "Documents";
    }();
};

TEST_F(ScreenshotFileTest, AFolderGetsAFileNamedByTheMillisecondsThatLibpngReadsBack) {
    const NVScreenshotFileResult result = write("shots");
    ASSERT_TRUE(result.path) << result.error;
    EXPECT_EQ(*result.path, (documents / "shots" / "1700000000123.png").string());
    struct stat info {};
    ASSERT_EQ(::stat((documents / "shots").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    int width = 0, height = 0;
    const std::vector<uint8_t> pixels = readPng(*result.path, &width, &height);
    ASSERT_EQ(width, 4);
    ASSERT_EQ(height, 2);
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 128}));
    EXPECT_EQ(std::vector<uint8_t>(pixels.end() - 4, pixels.end()), (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST_F(ScreenshotFileTest, OtherExtensionsBecomePngAndAMissingFolderFailsTheWrite) {
    NVScreenshotFileResult result = write("shots/a.jpg");
    EXPECT_FALSE(result.path);
    EXPECT_NE(result.error.find("No such file"), std::string::npos) << result.error;
    fs::create_directory(documents / "shots");
    result = write("shots/a.jpg");
    ASSERT_TRUE(result.path) << result.error;
    EXPECT_EQ(*result.path, (documents / "shots" / "a.png").string());

    // No overwriting with option 2; replacing without it.
    EXPECT_FALSE(write("shots/a.png", 3).path);
    EXPECT_TRUE(write("shots/a.png", 1).path);
}

TEST_F(ScreenshotFileTest, EmptyAbsoluteAndEscapingPathsAreRefusedAndNothingIsWrittenOutside) {
    EXPECT_EQ(write("").error, "Invalid or nil bundle path provided: ''");
    fs::create_directory(dir / "outside");
    fs::create_directory_symlink(dir / "outside", documents / "link");
    for (const std::string& component :
         {(dir / "outside").string(), std::string("../outside"), std::string("a/../../outside/x.png"),
          std::string("link"), std::string("link/x.png")}) {
        const NVScreenshotFileResult result = write(component);
        EXPECT_FALSE(result.path) << component;
        EXPECT_FALSE(result.error.empty()) << component;
    }
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    EXPECT_FALSE(fs::exists(dir / "a"));
}

}  // namespace
}  // namespace norvaso::ios
