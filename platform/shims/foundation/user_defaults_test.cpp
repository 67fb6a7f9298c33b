#include "platform/shims/foundation/user_defaults.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/shims/foundation/bundle.h"
#include "testsupport/temp_dir.h"

namespace norvaso::foundation {
namespace {

std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 256> buffer{};
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(UserDefaults, SurviveARestartAndAnIndependentReaderSeesThem) {
    norvaso::testing::TempDir dir;
    const std::string path = (dir / "cellomar/UserDefaults.json").string();
    {
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.setObject("https://example.com/world", "lastWorld"));
        EXPECT_TRUE(defaults.setObject(true, "cameraShown"));
        EXPECT_TRUE(defaults.setObject(42, "launches"));
        EXPECT_TRUE(defaults.setObject(0.5, "volume"));
        EXPECT_TRUE(defaults.setObject(1, "gone"));
        EXPECT_TRUE(defaults.removeObjectForKey("gone"));
    }
    EXPECT_EQ(run("jq -r '.lastWorld, .cameraShown, .launches, .volume, has(\"gone\")' " + path),
              "https://example.com/world\ntrue\n42\n0.5\nfalse");
    ASSERT_EQ(run("jq '.launches = 43' " + path + " > " + path + ".n && mv " + path + ".n " +
                  path + " && echo ok"),
              "ok");
    UserDefaults again(path);
    EXPECT_EQ(again.stringForKey("lastWorld"), "https://example.com/world");
    EXPECT_TRUE(again.boolForKey("cameraShown"));
    EXPECT_EQ(again.integerForKey("launches"), 43);
    EXPECT_DOUBLE_EQ(again.doubleForKey("volume"), 0.5);
    EXPECT_TRUE(again.objectForKey("missing").isNull());
    EXPECT_EQ(again.stringForKey("launches"), std::nullopt);
}

TEST(UserDefaults, AnUnreadableFileIsKeptAsideNotOverwritten) {
    norvaso::testing::TempDir dir;
    const std::string path = (dir / "UserDefaults.json").string();
    for (const char* text : {"{broken", "[1, 2]", "\"text\""}) {
        std::ofstream(path) << text;
        UserDefaults defaults(path);
        ASSERT_TRUE(defaults.loadError().has_value()) << text;
        EXPECT_TRUE(defaults.objectForKey("a").isNull());
        EXPECT_TRUE(defaults.setObject(1, "a"));
        std::ifstream aside(path + ".unreadable");
        std::string kept((std::istreambuf_iterator<char>(aside)), {});
        EXPECT_EQ(kept, text);
        UserDefaults reread(path);
        EXPECT_FALSE(reread.loadError().has_value());
        EXPECT_EQ(reread.integerForKey("a"), 1);
    }
}

TEST(Bundle, InfoResourcesAndWebContent) {
    norvaso::testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "www");
    std::ofstream(dir / "Info.json") << R"({"NVBrenvikPluginLocalPathPrefix": "app"})";
    std::ofstream(dir / "model.wt3") << "x";
    auto bundle = Bundle::bundleWithPath(dir.str());
    ASSERT_TRUE(bundle.isSuccess());
    EXPECT_EQ(bundle.value.objectForInfoDictionaryKey("NVBrenvikPluginLocalPathPrefix").asString(),
              "app");
    EXPECT_TRUE(bundle.value.objectForInfoDictionaryKey("absent").isNull());
    EXPECT_EQ(bundle.value.wwwPath(), dir.str() + "/www");
    EXPECT_EQ(bundle.value.pathForResource("model", "wt3"), dir.str() + "/model.wt3");
    EXPECT_EQ(bundle.value.pathForResource("missing", "wt3"), std::nullopt);
    EXPECT_EQ(bundle.value.pathForResource("../etc/passwd", ""), std::nullopt);
    EXPECT_EQ(bundle.value.pathForResource("www", ""), std::nullopt);  // a folder

    std::ofstream(dir / "Info.json") << "[]";
    EXPECT_FALSE(Bundle::bundleWithPath(dir.str()).isSuccess());
    EXPECT_FALSE(Bundle::bundleWithPath(dir.str() + "/nothing").isSuccess());
    EXPECT_EQ(ProcessInfo::environmentValue("NORVASO_SURELY_UNSET_VARIABLE"), std::nullopt);
}

}  // namespace
}  // namespace norvaso::foundation
