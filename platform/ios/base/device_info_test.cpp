#include "platform/ios/base/device_info.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/shims/device/device_profile.h"
#include "platform/shims/uikit/uikit.h"

namespace {

using norvaso::device::DeviceProfile;

// Facts of a profile, counting what is asked.
class SpyFacts : public norvaso::device::DeviceFacts {
  public:
    explicit SpyFacts(DeviceProfile profile) : profile(std::move(profile)) {}
    std::string machineName() override { return profile.machine; }
    std::int64_t cpuType() override { return profile.cputype; }
    std::string systemName() override { return profile.osName; }
    std::string systemVersion() override { return profile.osVersion; }
    bool isCameraAvailable() override { return profile.camera; }
    bool isHeadingAvailable() override {
        ++headingAsked;
        return profile.heading;
    }
    bool isWorldTrackingSupported() override { return profile.worldTracking; }
    std::uint64_t physicalMemory() override { return profile.memory; }
    DeviceProfile profile;
    int headingAsked = 0;
};

class DeviceInfo : public ::testing::Test {
  protected:
    std::shared_ptr<SpyFacts> use(DeviceProfile profile) {
        auto spy = std::make_shared<SpyFacts>(std::move(profile));
        norvaso::device::setDeviceFacts(spy);
        return spy;
    }
    std::shared_ptr<SpyFacts> useMachine(const std::string& machine) {
        DeviceProfile profile;
        profile.machine = machine;
        return use(profile);
    }
    void TearDown() override {
        norvaso::device::setDeviceFacts(nullptr);
        norvaso::device::setCurrentProfile(DeviceProfile::defaultProfile());
    }
};

TEST_F(DeviceInfo, MachineIdentifierTable) {
    struct Case {
        const char* machine;
        const char* name;
        bool iPhone, iPad, iPod, simulator;
        float fieldOfView;
    };
    const Case cases[] = {
        {"iPhone10,3", "iPhoneX", true, false, false, false, 49.0f},
        {"iPhone10,4", "iPhone8", true, false, false, false, 49.0f},
        {"iPhone10,1", "iPhone8", true, false, false, false, 49.0f},
        {"iPhone2,1", "iPhone3GS", true, false, false, false, 49.0f},
        {"iPhone3,2", "iPhone4 Verizon", true, false, false, false, 53.0f},
        {"iPhone4,1", "iPhone4S", true, false, false, false, 55.0f},
        {"iPhone5,3", "iPhone5c GSM", true, false, false, false, 57.58f},
        {"iPhone6,2", "iPhone5s Global", true, false, false, false, 61.37f},
        {"iPhone7,1", "iPhone6+", true, false, false, false, 60.9f},
        {"iPad2,1", "iPad2 WiFi", false, true, false, false, 44.0f},
        {"iPad2,5", "iPadMini WiFi", false, true, false, false, 55.65f},
        {"iPad2,10", "iPad2,10", false, true, false, false, 55.65f},  // 10 after 5, numerically
        {"iPad3,4", "iPad4 WiFi", false, true, false, false, 55.65f},
        {"iPad4,9", "iPadMini 3 Retina Cellular", false, true, false, false, 55.65f},
        {"iPad7,3", "iPad Pro (10.5.9 inch)", false, true, false, false, 49.0f},
        {"iPod7,1", "iPod6G", false, false, true, false, 49.0f},
        // The simulator's name holds "iPhone" and not "i386".
        {"i386", "iPhone_Simulator", true, false, false, false, 49.0f},
        {"x86_64", "x86_64", false, false, false, false, 49.0f},
    };
    for (const Case& c : cases) {
        useMachine(c.machine);
        EXPECT_EQ(NVFiOSDeviceInfo::fullDeviceName(), c.name) << c.machine;
        EXPECT_EQ(NVFiOSDeviceInfo::isiPhone(), c.iPhone) << c.machine;
        EXPECT_EQ(NVFiOSDeviceInfo::isiPad(), c.iPad) << c.machine;
        EXPECT_EQ(NVFiOSDeviceInfo::isiPod(), c.iPod) << c.machine;
        EXPECT_EQ(NVFiOSDeviceInfo::isSimulator(), c.simulator) << c.machine;
        EXPECT_FLOAT_EQ(NVFiOSDeviceInfo::deviceFieldOfView(), c.fieldOfView) << c.machine;
    }
    EXPECT_FALSE(NVFiOSDeviceInfo::isCurrentDeviceTypeOf(4));
    EXPECT_EQ(NVFiOSDeviceInfo::deviceTypeFromMachineName("iPod5,1"), 2);
    EXPECT_EQ(NVFiOSDeviceInfo::deviceTypeFromMachineName("iPhone5,1"), 0);
    EXPECT_EQ(NVFiOSDeviceInfo::deviceTypeFromMachineName("x86_64"), 1);
}

TEST_F(DeviceInfo, GenerationComparison) {
    struct Case {
        const char* machine;
        const char* generation;
        bool sameOrNewer;
    };
    const Case cases[] = {
        {"iPhone10,3", kNVFiOSDeviceGeneration_iPhone5, true},
        {"iPhone10,3", kNVFiOSDeviceGeneration_iPad2, false},
        {"iPhone5,1", kNVFiOSDeviceGeneration_iPhone5c, true},  // minor numbers are ignored
        {"iPhone4,1", kNVFiOSDeviceGeneration_iPhone5, false},
        {"iPad2,5", kNVFiOSDeviceGeneration_iPad2, true},
        {"i386", kNVFiOSDeviceGeneration_iPhone3GS, false},  // family "i"
        {"x86_64", kNVFiOSDeviceGeneration_iPhone5, false},
        {"", kNVFiOSDeviceGeneration_iPhone5, false},
        {"iPhone", kNVFiOSDeviceGeneration_iPhone5, false},  // no number: does not parse
    };
    for (const Case& c : cases) {
        useMachine(c.machine);
        EXPECT_EQ(NVFiOSDeviceInfo::isCurrentDeviceNewerThanDeviceGeneration(c.generation),
                  c.sameOrNewer)
            << c.machine << " vs " << c.generation;
    }
    std::string part;
    EXPECT_TRUE(NVFDeviceMachineNameScanner::scanDeviceFamilyNameIntoString(part, "i386"));
    EXPECT_EQ(part, "i");
    EXPECT_TRUE(NVFDeviceMachineNameScanner::scanMajorDeviceFamilyNumberIntoString(part,
                                                                                   "iPhone10,3"));
    EXPECT_EQ(part, "10");
    EXPECT_FALSE(NVFDeviceMachineNameScanner::scanMajorDeviceFamilyNumberIntoString(part, "5,1"));
}

TEST_F(DeviceInfo, Versions) {
    struct Case {
        const char* version;
        bool supported;
    };
    for (const Case& c : {Case{"16.0", true}, Case{"6.1", true}, Case{"5.1.1", false},
                          Case{"13", false}, Case{"", false}, Case{"x.1", false}}) {
        EXPECT_EQ(NVFiOSDeviceInfo::isIOSupported(c.version), c.supported) << c.version;
    }
    useMachine("iPhone10,3");
    EXPECT_TRUE(NVFiOSDeviceInfo::isAboveOrEqualToiOSVersion("9.3"));
    EXPECT_TRUE(NVFiOSDeviceInfo::isAboveOrEqualToiOSVersion("16.0"));
    EXPECT_FALSE(NVFiOSDeviceInfo::isAboveOrEqualToiOSVersion("16.1"));
    EXPECT_TRUE(NVFiOSVersionText::isNewerThaniOSVersion("16.0.1", "9"));
    EXPECT_TRUE(NVFiOSVersionText::isOlderThaniOSVersion("9.3", "10"));
    EXPECT_FALSE(NVFiOSVersionText::isOlderThaniOSVersion("10.3", "10"));
    EXPECT_EQ(NVFiOSVersionText::indexForMajorVersion("13"), 1u);
    EXPECT_TRUE(NVFiOSVersionText::isEqualToiOSVersion("16.0.1", "16.0"));
}

TEST_F(DeviceInfo, SupportCheck) {
    struct Case {
        const char* label;
        unsigned long mask;
        const char* machine;
        const char* version;
        bool camera;
        bool heading;
        bool answer;
        long code;  // 0: no error
        bool headingAsked;
    };
    const Case cases[] = {
        {"no features", 0x00, "iPhone10,3", "16.0", true, true, false, 983, false},
        {"photo import alone", 0x80, "iPhone10,3", "16.0", true, true, false, 0, false},
        {"image on a phone", 0x01, "iPhone10,3", "16.0", true, true, true, 0, false},
        {"geo on a phone", 0x41, "iPhone10,3", "16.0", true, true, true, 0, true},
        {"image+geo, no camera", 0x41, "iPhone10,3", "16.0", false, true, false, 980, false},
        {"object, old OS", 0x08, "iPhone10,3", "5.0", true, true, false, 981, false},
        {"instant, old phone", 0x04, "iPhone1,2", "16.0", true, true, false, 981, false},
        {"geo, no compass", 0x40, "iPhone10,3", "16.0", true, false, false, 982, true},
    };
    for (const Case& c : cases) {
        DeviceProfile profile;
        profile.machine = c.machine;
        profile.osVersion = c.version;
        profile.camera = c.camera;
        profile.heading = c.heading;
        auto spy = use(profile);
        std::optional<norvaso::foundation::PlatformError> error;
        EXPECT_EQ(NVFiOSDeviceInfo::isDeviceSupportedForRequiredFeatures(c.mask, &error), c.answer)
            << c.label;
        EXPECT_EQ(spy->headingAsked > 0, c.headingAsked) << c.label;
        if (c.code == 0) {
            EXPECT_FALSE(error.has_value()) << c.label;
            continue;
        }
        ASSERT_TRUE(error.has_value()) << c.label;
        EXPECT_EQ(error->code(), c.code) << c.label;
        EXPECT_EQ(error->domain(), "com.norvaso.quorvel.PublicAPIUsage");
        EXPECT_EQ(error->userInfo().size(), 1u);
        // Without an out-parameter the answer is the same.
        EXPECT_EQ(NVFiOSDeviceInfo::isDeviceSupportedForRequiredFeatures(c.mask, nullptr),
                  c.answer);
    }

    DeviceProfile oldPhone;
    oldPhone.machine = "iPhone1,2";
    oldPhone.osVersion = "13";
    oldPhone.camera = false;
    use(oldPhone);
    std::optional<norvaso::foundation::PlatformError> error;
    EXPECT_FALSE(NVFiOSDeviceInfo::isDeviceSupportedForRequiredFeatures(0x01, &error));
    EXPECT_EQ(error->localizedDescription(),
              "This device does not support the requirements to perform image tracking. \n"
              "* The iOS version on this device ('13') is not supported. Norvaso SDK requires "
              "iOS 6 or later.\n"
              "* The device Generation is not supported. Norvaso SDK requires an iPhone 4, iPod "
              "Touch 5th generation or an iPad 2 or newer.\n"
              "* The device is missing a camera.");
}

TEST_F(DeviceInfo, ScalingFactorOfTheReferenceScreenIsOne) {
    struct Case {
        const char* machine;
        double width, height, scale;
        double factor;
    };
    const Case cases[] = {
        {"iPhone5,1", 320, 568, 2, 1.0},
        {"iPad3,4", 320, 568, 2, 1.0},  // the diagonal cancels out
        {"iPhone10,3", 375, 812, 3, 1.775 * 375 / 812 * 640 / 1125},
    };
    for (const Case& c : cases) {
        DeviceProfile profile;
        profile.machine = c.machine;
        profile.screenWidth = c.width;
        profile.screenHeight = c.height;
        profile.screenScale = c.scale;
        norvaso::device::setCurrentProfile(profile);
        use(profile);
        EXPECT_NEAR(NVFiOSDeviceInfo::deviceSpecificGlobalScalingFactor(), c.factor, 1e-6)
            << c.machine;
    }
}

TEST_F(DeviceInfo, OverridesAndScreenSizes) {
    useMachine("iPhone6,1");
    NVFiOSDeviceInfo info;
    std::vector<std::string> heard;
    info.deviceSpecificValueObserver = [&](const std::string& key, bool prior) {
        heard.push_back((prior ? "will " : "did ") + key);
    };
    EXPECT_FLOAT_EQ(info.horizontalCameraFieldOfView(), 61.37f);
    EXPECT_FLOAT_EQ(info.cameraZoomFactor(), 1.0f);
    info.setDeviceSpecificValue(Json::Value(), "cameraZoomFactor");  // ignored
    info.setDeviceSpecificValue(58.5, "horizontalCameraFieldOfView");
    info.setDeviceSpecificValue(2, "cameraZoomFactor");
    EXPECT_FLOAT_EQ(info.horizontalCameraFieldOfView(), 58.5f);
    EXPECT_FLOAT_EQ(info.cameraZoomFactor(), 2.0f);
    EXPECT_EQ(heard, (std::vector<std::string>{"will horizontalCameraFieldOfView",
                                               "did horizontalCameraFieldOfView",
                                               "will cameraZoomFactor", "did cameraZoomFactor"}));

    struct Size {
        const char* machine;
        double inches;
    };
    for (const Size& s : {Size{"iPad4,4", double(7.9f)}, Size{"iPad3,1", double(9.7f)},
                          Size{"x86_64", 4.0}, Size{"iPhone5,1", 3.5}, Size{"iPod3,1", 4.0}}) {
        useMachine(s.machine);
        EXPECT_EQ(NVFiOSDeviceInfo::physicalScreenSize(), s.inches) << s.machine;
    }
    EXPECT_EQ(NVFiOSDeviceInfo::deviceGenerationDelimiterForDeviceType(1, "3"), "4");
    EXPECT_EQ(NVFiOSDeviceInfo::deviceGenerationDelimiterForDeviceType(1, "2"), std::nullopt);
    EXPECT_EQ(NVFiOSDeviceInfo::deviceGenerationDelimiterForDeviceType(0, "9"), "1");
}

}  // namespace
