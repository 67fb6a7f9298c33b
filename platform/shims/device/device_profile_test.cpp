#include "platform/shims/device/device_profile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/shims/uikit/uikit.h"
#include "testsupport/temp_dir.h"

namespace norvaso::device {
namespace {

std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 256> buffer{};
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(DeviceProfile, DefaultIsASupportedPhone) {
    const DeviceProfile profile = DeviceProfile::defaultProfile();
    EXPECT_EQ(profile.machine, "iPhone10,3");
    EXPECT_EQ(profile.osName, "iOS");
    EXPECT_EQ(profile.osVersion, "16.0");
    EXPECT_EQ(profile.screenWidth, 375);
    EXPECT_EQ(profile.screenHeight, 812);
    EXPECT_EQ(profile.screenScale, 3);
    EXPECT_TRUE(profile.camera);
    EXPECT_TRUE(profile.heading);
    EXPECT_FALSE(profile.worldTracking);
}

TEST(DeviceProfile, SurvivesARestartAndAnIndependentReaderSeesTheSameFile) {
    norvaso::testing::TempDir dir;
    const std::string path = (dir / "device.json").string();
    DeviceProfile written;
    written.machine = "iPad7,5";
    written.osVersion = "12.4.1";
    written.screenWidth = 768;
    written.screenHeight = 1024;
    written.screenScale = 2;
    written.camera = false;
    written.memory = 2ull << 30;
    ASSERT_TRUE(written.save(path).success);
    EXPECT_EQ(run("jq -r '.machine, .screen.width, .camera, .memory' " + path),
                  "iPad7,5\n768\nfalse\n2147483648");

    // Another writer (jq) changes it; the next process start reads that.
    ASSERT_EQ(run("jq '.osVersion = \"17.1\" | .heading = false' " + path + " > " + path +
                  ".new && mv " + path + ".new " + path + " && echo ok"),
              "ok");
    auto loaded = DeviceProfile::load(path);
    ASSERT_TRUE(loaded.isSuccess()) << loaded.status.error;
    written.osVersion = "17.1";
    written.heading = false;
    EXPECT_TRUE(loaded.value == written);

    setCurrentProfile(loaded.value);
    EXPECT_EQ(uikit::UIScreen::mainScreen().scale(), 2);
    EXPECT_EQ(uikit::UIScreen::mainScreen().bounds().size.width, 768);
    EXPECT_EQ(uikit::UIScreen::mainScreen().bounds().size.height, 1024);
    EXPECT_EQ(deviceFacts()->machineName(), "iPad7,5");
    setCurrentProfile(DeviceProfile::defaultProfile());
}

TEST(DeviceProfile, BadFilesAreClearErrors) {
    struct Case {
        const char* text;
        int code;
    };
    const Case cases[] = {
        {"", 2},
        {"[1,2]", 2},
        {"{\"machine\": 5}", 3},
        {"{\"camera\": \"yes\"}", 3},
        {"{\"screen\": {\"scale\": 0}}", 3},
        {"{\"screen\": {\"width\": -1}}", 3},
        {"{\"screen\": 3}", 3},
        {"{\"memory\": -4}", 3},
        {"{\"cputype\": 1.5}", 3},
        {"{\"machine\": \"iPad7,5\xff\xff\"}", 3},
    };
    for (const Case& c : cases) {
        auto result = DeviceProfile::fromJson(c.text);
        EXPECT_FALSE(result.isSuccess()) << c.text;
        EXPECT_EQ(result.status.error.getCode(), c.code) << c.text;
    }
    EXPECT_FALSE(DeviceProfile::load("/nonexistent/device.json").isSuccess());
    auto partial = DeviceProfile::fromJson("{\"machine\": \"iPhone5,1\"}");
    ASSERT_TRUE(partial.isSuccess());
    EXPECT_EQ(partial.value.machine, "iPhone5,1");
    EXPECT_EQ(partial.value.osVersion, "16.0");
}

}  // namespace
}  // namespace norvaso::device
