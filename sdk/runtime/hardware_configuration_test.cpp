#include "sdk/runtime/hardware_configuration.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace norvaso::universal_sdk {
namespace {

using sdk::InterfaceOrientation;

TEST(HardwareIdentifierTest, FromStringIsExact) {
    struct Case {
        const char* text;
        const HardwareIdentifier* expected;
    };
    const Case cases[] = {
        {"epson", &HardwareIdentifier::Epson},    {"odg", &HardwareIdentifier::ODG},
        {"Epson", &HardwareIdentifier::UNKNOWN},  {"ODG", &HardwareIdentifier::UNKNOWN},
        {"epson ", &HardwareIdentifier::UNKNOWN}, {"", &HardwareIdentifier::UNKNOWN}};
    for (const Case& c : cases) {
        EXPECT_EQ(&HardwareIdentifier::fromString(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(HardwareIdentifier::UNKNOWN.toString(), "");
    EXPECT_EQ(HardwareIdentifier::Epson.toString(), "epson");
    EXPECT_EQ(HardwareIdentifier::ODG.toString(), "odg");
}

TEST(HardwareConfigurationTest, PerDeviceValues) {
    struct Case {
        const char* text;
        float fieldOfView;
        sdk::StereoscopicDisplayType stereo;
        int displayMode, knownGlasses;
        bool calibratedRendering;
    };
    const Case cases[] = {
        {"epson", 23.0f, sdk::StereoscopicDisplayFull, 1, 1, true},
        {"odg", 30.0f, sdk::StereoscopicDisplaySideBySide, 1, 1, true},
        {"", 0.0f, sdk::StereoscopicDisplayFull, 0, 0, false},
        {"visor-x", 0.0f, sdk::StereoscopicDisplayFull, 0, 0, false},
    };
    for (const Case& c : cases) {
        const HardwareConfiguration configuration(c.text);
        EXPECT_EQ(configuration.getDisplayFieldOfView(), c.fieldOfView) << c.text;
        EXPECT_EQ(configuration.getStereoscopicDisplayType(), c.stereo) << c.text;
        EXPECT_EQ(configuration.getDisplayMode(), c.displayMode) << c.text;
        EXPECT_EQ(configuration.getKnownGlasses(), c.knownGlasses) << c.text;
        EXPECT_EQ(dynamic_cast<const RenderingFlowConverter2D*>(
                      &configuration.getRenderingFlowConverter()) != nullptr,
                  c.calibratedRendering)
            << c.text;
        EXPECT_EQ(static_cast<int>(configuration.getInterfaceOrientation()), 181) << c.text;
    }
}

TEST(HardwareConfigurationTest, ConfigValueSwitchesStereoRenderingOfKnownGlassesOnly) {
    struct Case {
        const char* hardware;
        std::string json;
        int displayMode;
    };
    const Case cases[] = {
        {"odg", R"({"3dmode": "3d"})", 2},
        {"odg", R"({"3dmode": "2d"})", 1},
        {"odg", R"({"3dmode": "3D"})", 1},
        {"epson", "// comments are allowed\n{\"3dmode\": \"3d\"}", 2},
        {"odg", R"({"3dmode": 3})", 1},
        {"odg", R"({"other": "3d"})", 1},
        {"odg", R"(["3d"])", 1},
        {"odg", R"({"3dmode": "3d")", 1},
        {"odg", std::string(2000, '[') + std::string(2000, ']'), 1},  // deeper than allowed
        {"", R"({"3dmode": "3d"})", 0},
    };
    for (const Case& c : cases) {
        HardwareConfiguration configuration(c.hardware);
        configuration.setConfigValue(c.json);
        EXPECT_EQ(configuration.getDisplayMode(), c.displayMode) << c.hardware << " " << c.json;
    }
    // A number leaves a stereo mode set before.
    HardwareConfiguration odg("odg");
    odg.setConfigValue(R"({"3dmode": "3d"})");
    odg.setConfigValue(R"({"3dmode": 2})");
    EXPECT_EQ(odg.getDisplayMode(), 2);
}

class OrientationListener : public InterfaceOrientationChangeListener {
public:
    OrientationListener(HardwareConfiguration& configuration, std::vector<int>& log, int tag)
        : configuration_(configuration), log_(log), tag_(tag) {}

    void interfaceOrientationChanged(InterfaceOrientation orientation) override {
        log_.push_back(tag_ * 1000 + static_cast<int>(orientation));
        // Another thread must not get at the list while listeners are being told.
        std::recursive_mutex& mutex = configuration_.getObserverMutex();
        lockedWhileTold = std::async(std::launch::async, [&mutex] {
                              if (!mutex.try_lock()) return true;
                              mutex.unlock();
                              return false;
                          }).get();
    }

    bool lockedWhileTold = false;

private:
    HardwareConfiguration& configuration_;
    std::vector<int>& log_;
    int tag_;
};

TEST(HardwareConfigurationTest, OrientationReachesListenersInOrderUnderTheListMutex) {
    HardwareConfiguration configuration("");
    std::vector<int> log;
    OrientationListener first(configuration, log, 1), second(configuration, log, 2);
    configuration.addObserver(first);
    configuration.addObserver(second);
    configuration.setInterfaceOrientation(InterfaceOrientation{90});
    configuration.removeObserver(first);
    configuration.setInterfaceOrientation(InterfaceOrientation{-90});
    EXPECT_EQ(log, (std::vector<int>{1090, 2090, 2000 - 90}));
    EXPECT_EQ(static_cast<int>(configuration.getInterfaceOrientation()), -90);
    EXPECT_TRUE(first.lockedWhileTold);
    EXPECT_TRUE(second.lockedWhileTold);
}

}  // namespace
}  // namespace norvaso::universal_sdk
