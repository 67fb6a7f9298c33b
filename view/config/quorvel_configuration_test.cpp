#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/shims/foundation/user_defaults.h"
#include "view/config/quorvel_configuration.h"

namespace {

// The process's settings live in a folder of this test binary, never the user's; it goes when
// the binary ends.
struct PrivateConfigFolder {
    PrivateConfigFolder() {
        char pattern[] = "/tmp/view_config_XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made ? made : "";
        if (!path.empty()) setenv("XDG_CONFIG_HOME", path.c_str(), 1);
    }
    ~PrivateConfigFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};
const std::string& privateConfigFolder() {
    static const PrivateConfigFolder folder;
    return folder.path;
}
const bool configFolderReady = !privateConfigFolder().empty();

TEST(QuorvelConfigurationTest, DefaultsCopyAndTransferCarryEverySetting) {
    const NVQuorvelStartupConfiguration fresh;
    EXPECT_EQ(fresh.desiredLocationAccuracy, kCLLocationAccuracyNearestTenMeters);
    EXPECT_EQ(fresh.desiredLocationDistanceFilter, kCLDistanceFilterNone);
    EXPECT_EQ(fresh.desiredHeadingFilter, kCLHeadingFilterNone);
    EXPECT_TRUE(fresh.overrideHardwareMuteSwitch);
    EXPECT_FALSE(fresh.disableWebViewScrollAndZoom);

    NVQuorvelStartupConfiguration source;
    source.desiredLocationAccuracy = 3;
    source.desiredLocationDistanceFilter = 7;
    source.desiredHeadingFilter = 2;
    source.overrideHardwareMuteSwitch = false;
    source.disableWebViewScrollAndZoom = true;
    source.setCaptureDevicePosition(2);
    source.setCaptureDeviceResolution(NVCaptureDeviceResolution_FULL_HD_1920x1080);
    source.setTargetFrameRate(norvaso::capture::CMTimeMake(1, 60));

    const auto check = [](const NVQuorvelStartupConfiguration& c, const char* how) {
        SCOPED_TRACE(how);
        EXPECT_EQ(c.desiredLocationAccuracy, 3);
        EXPECT_EQ(c.desiredLocationDistanceFilter, 7);
        EXPECT_EQ(c.desiredHeadingFilter, 2);
        EXPECT_FALSE(c.overrideHardwareMuteSwitch);
        EXPECT_TRUE(c.disableWebViewScrollAndZoom);
        EXPECT_EQ(c.captureDevicePosition(), 2);
        EXPECT_EQ(c.captureDeviceResolution(), NVCaptureDeviceResolution_FULL_HD_1920x1080);
        EXPECT_EQ(c.targetFrameRate().timescale, 60);
    };
    const auto copy = std::dynamic_pointer_cast<NVQuorvelStartupConfiguration>(source.copy());
    ASSERT_TRUE(copy) << "a copy keeps the class";
    check(*copy, "copy");
    NVQuorvelStartupConfiguration target;
    NVQuorvelStartupConfiguration::transferQuorvelStartupConfiguration(&source, target);
    check(target, "transfer");

    const NVQuorvelLocationConfiguration location(source);
    EXPECT_EQ(location.locationAccuracy(), 3);
    EXPECT_EQ(location.locationDistanceFilter(), 7);
}

TEST(QuorvelConfigurationTest, ReferenceFrameFollowsTheOperatingSystemVersion) {
    NVQuorvelStartupConfiguration configuration;
    configuration.desiredHeadingFilter = 5;
    configuration.setShouldUseSystemDeviceSensorCalibrationDisplay(true);
    struct Case {
        std::optional<NVOperatingSystemVersion> version;
        unsigned long frame;
    };
    for (const Case& c : {Case{NVOperatingSystemVersion{10, 0, 2}, 1}, Case{NVOperatingSystemVersion{10, 1, 0}, 4},
                          Case{NVOperatingSystemVersion{11, 0, 0}, 4}, Case{std::nullopt, 4}}) {
        const NVQuorvelDeviceMotionConfiguration motion(configuration, c.version);
        EXPECT_EQ(motion.referenceFrame(), c.frame);
        EXPECT_EQ(motion.headingFilter(), 5);
        EXPECT_TRUE(motion.shouldUseSystemCalibrationScreens());
    }
}

TEST(QuorvelConfigurationTest, LocationStatusOutlivesTheProcess) {
    ASSERT_TRUE(configFolderReady);
    ASSERT_EQ(norvaso::foundation::UserDefaults::standardPath().rfind(privateConfigFolder(), 0), 0u);
    norvaso::foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
        NVSDKConfiguration::kLocationUpdatesAuthorizedKey);
    NVSDKConfiguration first({320, 480});
    EXPECT_EQ(first.locationAuthorizationStatus(), 0) << "nothing stored";
    first.setLocationAuthorizationStatus(4);
    EXPECT_EQ(NVSDKConfiguration({1, 1}).locationAuthorizationStatus(), 4);
    // What the next run of the application reads: the file, through new defaults.
    norvaso::foundation::UserDefaults restarted(norvaso::foundation::UserDefaults::standardPath());
    EXPECT_EQ(restarted.integerForKey(NVSDKConfiguration::kLocationUpdatesAuthorizedKey), 4);
}

}  // namespace
