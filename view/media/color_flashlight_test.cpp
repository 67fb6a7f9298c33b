#include <gtest/gtest.h>
#include <json/json.h>

#include "platform/shims/capture/capture_device.h"
#include "view/media/color_manager.h"
#include "view/media/flashlight_manager.h"

namespace norvaso::view {
namespace {

TEST(ColorManager, ReadsOnlyEightDigitTextsAndGivesWhiteForTheRest) {
    const uikit::UIColor white{1, 1, 1, 1};
    const uikit::UIColor halfRed{1, 0, 0, 128 / 255.0f};
    const uikit::UIColor green{0, 1, 0, 1};
    const struct {
        const char* text;
        uikit::UIColor expected;
    } cases[] = {
        {"#FF000080", halfRed},
        {"ff000080", halfRed},
        {" \t#00FF00FF\n", green},
        {"\xc2\xa0#00ff00ff\xe3\x80\x80", green},  // no-break and ideographic spaces
        {"#FF0000", white},
        {"#FF00008", white},
        {"FF0000808", white},
        {"", white},
        {"#", white},
        // A pair without a hexadecimal digit: nothing could be read, so the text is invalid.
        {"FFZZ00FF", white},
        {"#GG000080", white},
        {"FF00\xc3\xa9" "0FF", white},
        // A pair is read as far as its leading digits go.
        {"FFF 00FF", uikit::UIColor{1, 15 / 255.0f, 0, 1}},
    };
    for (const auto& c : cases) {
        const uikit::UIColor color = NVColorManager::colorWithHexString(c.text);
        EXPECT_FLOAT_EQ(color.red, c.expected.red) << c.text;
        EXPECT_FLOAT_EQ(color.green, c.expected.green) << c.text;
        EXPECT_FLOAT_EQ(color.blue, c.expected.blue) << c.text;
        EXPECT_FLOAT_EQ(color.alpha, c.expected.alpha) << c.text;
    }
}

// The default cameras, or the default cameras with the back camera's torch taken out.
void installCameras(bool backTorch) {
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    Json::Value root;
    std::string errors;
    const std::string text = capture::CaptureDeviceCatalogue::defaultCatalogueText();
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << errors;
    if (!backTorch) {
        for (Json::Value& device : root["devices"]) device.removeMember("torch");
    }
    auto catalogue = capture::CaptureDeviceCatalogue::fromJson(Json::writeString(Json::StreamWriterBuilder(), root));
    ASSERT_TRUE(catalogue.isSuccess()) << catalogue.status.error;
    capture::installSystemCaptureDevices(catalogue.value);
}

class FlashlightManager : public ::testing::Test {
  protected:
    void TearDown() override { capture::resetSystemCaptureDevices(); }
    static std::shared_ptr<capture::CaptureDeviceStandIn> back() {
        return capture::discoverVideoCaptureDevices(capture::kCaptureDevicePositionBack).front();
    }
};

TEST_F(FlashlightManager, SwitchesTheBackCamerasTorch) {
    installCameras(true);
    NVFlashlightManager flashlight;
    ASSERT_TRUE(flashlight.isFlashlightAvailable());
    flashlight.setFlashlightEnabled(true);
    EXPECT_EQ(back()->torchMode(), 1);
    EXPECT_FALSE(back()->isLockedForConfiguration());
    flashlight.setFlashlightEnabled(false);
    EXPECT_EQ(back()->torchMode(), 0);
}

TEST_F(FlashlightManager, WithoutTorchOrLockNothingChanges) {
    installCameras(false);
    NVFlashlightManager flashlight;
    EXPECT_FALSE(flashlight.isFlashlightAvailable());
    EXPECT_NO_THROW(flashlight.setFlashlightEnabled(true));

    // A camera that refuses its lock is left alone instead of being changed unlocked.
    installCameras(true);
    back()->setLockForConfigurationFailure(foundation::PlatformError("test", 1));
    EXPECT_NO_THROW(flashlight.setFlashlightEnabled(true));
    EXPECT_EQ(back()->torchMode(), 0);
}

}  // namespace
}  // namespace norvaso::view
