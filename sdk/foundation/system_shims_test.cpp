#include "sdk/foundation/system_shims.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using norvaso::testing::TempDir;

TEST(SystemShimsTest, TempRootAndTempFile) {
    char buffer[64];
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(nv_temproot(buffer), buffer);
    EXPECT_STREQ(buffer, "/tmp/");

    TempDir dir;
    std::string path = (dir / "cmguiXXXXXX").string();
    FILE* file = nv_tempfile(path.data(), "w+");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(path.find("XXXXXX"), std::string::npos);
    EXPECT_EQ(path.rfind(dir.str() + "/cmgui", 0), 0u);
    ASSERT_GE(std::fputs("written", file), 0);
    std::rewind(file);
    char back[16] = {};
    EXPECT_NE(std::fgets(back, sizeof back, file), nullptr);
    EXPECT_STREQ(back, "written");
    std::fclose(file);
    EXPECT_TRUE(fs::is_regular_file(path));

    // A second file from the same template gets another name.
    std::string other = (dir / "cmguiXXXXXX").string();
    FILE* second = nv_tempfile(other.data(), "w");
    ASSERT_NE(second, nullptr);
    std::fclose(second);
    EXPECT_NE(other, path);

    EXPECT_EQ(nv_unlink(path.c_str()), 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_NE(nv_unlink(path.c_str()), 0);

    std::string missing = (dir / "no-such-dir" / "cmguiXXXXXX").string();
    EXPECT_EQ(nv_tempfile(missing.data(), "w+"), nullptr);
    std::string badTemplate = (dir / "no-placeholder").string();
    EXPECT_EQ(nv_tempfile(badTemplate.data(), "w+"), nullptr);
    // A mode the stream cannot take leaves no file behind.
    std::string badMode = (dir / "modeXXXXXX").string();
    EXPECT_EQ(nv_tempfile(badMode.data(), "q"), nullptr);
    EXPECT_FALSE(fs::exists(badMode));
}

TEST(SystemShimsTest, TempDirDirnameAndEnvironment) {
    TempDir dir;
    std::string path = (dir / "dirXXXXXX").string();
    ASSERT_EQ(nv_tempdir(path.data()), path.data());
    EXPECT_TRUE(fs::is_directory(path));

    char text[] = "/a/b/c.txt";
    EXPECT_STREQ(nv_dirname(text), "/a/b");
    char bare[] = "file";
    EXPECT_STREQ(nv_dirname(bare), ".");

    EXPECT_EQ(nv_setenv("NORVASO_SHIM_TEST", "one", 1), 0);
    EXPECT_EQ(nv_setenv("NORVASO_SHIM_TEST", "two", 0), 0);
    EXPECT_STREQ(std::getenv("NORVASO_SHIM_TEST"), "one");
    EXPECT_EQ(nv_usleep(1), 0);
}

TEST(SystemShimsTest, FnmatchIsAPlainShellWildcard) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"*", "target", true},          {"tar*", "target", true},
        {"t?rget", "target", true},     {"t[a-c]rget", "target", true},
        {"t[!a]rget", "target", false}, {"*.png", "dir/x.png", true},  // no FNM_PATHNAME
        {"*.png", ".hidden.png", true},                                // no FNM_PERIOD
        {"TARGET", "target", false},    {"\\*", "*", true},
        {"\\*", "x", false},            {"", "", true},
        {"", "x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nv_fnmatch(c.pattern, c.text) == 0, c.matches) << c.pattern << " " << c.text;
}

TEST(SystemShimsTest, TimegmReadsUtc) {
    struct tm time {};
    time.tm_year = 94;
    time.tm_mon = 10;
    time.tm_mday = 6;
    time.tm_hour = 8;
    time.tm_min = 49;
    time.tm_sec = 37;
    EXPECT_EQ(nv_timegm(&time), 784111777);

    struct tm epoch {};
    epoch.tm_year = 70;
    epoch.tm_mday = 1;
    EXPECT_EQ(nv_timegm(&epoch), 0);
}

}  // namespace
