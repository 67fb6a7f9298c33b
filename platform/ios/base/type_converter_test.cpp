#include "platform/ios/base/type_converter.h"

#include <gtest/gtest.h>

#include "platform/ios/base/console.h"

namespace {

using namespace norvaso::apple;
using norvaso::ios::iOSTypeConverter;
using norvaso::quartzcore::CGSize;

TEST(TypeConverter, ConversionTables) {
    struct SizeCase {
        CGSize size;
        int resolution;
        const char* preset;
    };
    const SizeCase sizes[] = {
        {{640, 480}, 0, "AVCaptureSessionPreset640x480"},
        {{1280, 720}, 1, "AVCaptureSessionPreset1280x720"},
        {{1920, 1080}, 2, "AVCaptureSessionPreset1920x1080"},
        {{1920, 1440}, 2, "AVCaptureSessionPreset1920x1080"},  // the height is not looked at
        {{1080, 1920}, 0, "AVCaptureSessionPreset640x480"},
        {{352, 288}, 0, "AVCaptureSessionPreset352x288"},
        {{639, 480}, 0, "AVCaptureSessionPreset352x288"},
        {{1279, 720}, 0, "AVCaptureSessionPreset640x480"},
        {{1919, 1080}, 0, "AVCaptureSessionPreset1280x720"},
        {{2000, 1500}, 0, "AVCaptureSessionPreset640x480"},
    };
    for (const SizeCase& c : sizes) {
        EXPECT_EQ(TypeConverter::resolutionFromSize(c.size), c.resolution) << c.size.width;
        EXPECT_EQ(TypeConverter::convertToNativeCaptureSessionPreset(c.size), c.preset)
            << c.size.width;
    }
    for (int resolution : {0, 1, 2}) {
        EXPECT_EQ(TypeConverter::resolutionFromSize(TypeConverter::sizeFromCameraResolution(resolution)),
                  resolution);
    }
    EXPECT_EQ(TypeConverter::sizeFromCameraResolution(3).width, 0);
    struct IntCase {
        int in, out;
    };
    for (IntCase c : {IntCase{1, 0}, IntCase{2, 1}, IntCase{3, 2}, IntCase{0, 3}, IntCase{4, 3}}) {
        EXPECT_EQ(TypeConverter::resolutionFromDeviceResolution(c.in), c.out);
    }
    for (IntCase c : {IntCase{0, 30}, IntCase{1, 60}, IntCase{2, 0}}) {
        EXPECT_EQ(TypeConverter::intFromCameraFrameRate(c.in), c.out);
    }
    for (IntCase c : {IntCase{30, 0}, IntCase{60, 1}, IntCase{24, 2}, IntCase{0, 2}}) {
        EXPECT_EQ(TypeConverter::cameraFrameRateFromInt(c.in), c.out);
        EXPECT_EQ(TypeConverter::cameraFrameRateFromCMTime(CMTime{1, c.in}), c.out);
    }
    for (IntCase c : {IntCase{1, 1}, IntCase{2, 2}, IntCase{0, 0}, IntCase{3, 0}, IntCase{-1, 0}}) {
        EXPECT_EQ(TypeConverter::convertToNativeCaptureDevicePosition(c.in), c.out);
        EXPECT_EQ(TypeConverter::convertFromNativeCaptureDevicePosition(c.in), c.out);
        EXPECT_EQ(iOSTypeConverter::convertToNativeFocusMode(c.in), c.out);
        EXPECT_EQ(iOSTypeConverter::convertFromNativeAutoFocusRangeRestriction(c.in), c.out);
        EXPECT_EQ(iOSTypeConverter::convertToNativeExposureMode(c.in), c.out);
        EXPECT_EQ(iOSTypeConverter::convertFromNativeTorchMode(c.in), c.out);
    }
    EXPECT_EQ(TypeConverter::stringFromCameraPosition(2), "Front");
    EXPECT_EQ(TypeConverter::stringFromCameraPosition(1), "Back");
    EXPECT_EQ(TypeConverter::stringFromCameraPosition(7), "Unspecified");
    for (IntCase c : {IntCase{0, 0}, IntCase{1, 1}, IntCase{2, 2}, IntCase{3, 3}, IntCase{4, 0},
                      IntCase{-2, 0}}) {
        EXPECT_EQ(iOSTypeConverter::fromNativeAuthorizationStatus(c.in), c.out);
    }
}

TEST(TypeConverter, TwoLevelChainsRoundTripBothWays) {
    const norvaso::sdk::Error chain(
        1, "com.norvaso.outer", "outer failed",
        std::make_unique<norvaso::sdk::Error>(
            2, "com.norvaso.middle", "middle failed",
            std::make_unique<norvaso::sdk::Error>(3, "com.norvaso.inner", "", nullptr, true), true),
        true);
    const auto native = TypeConverter::convertToNativeError(chain);
    EXPECT_EQ(native.domain(), "com.norvaso.outer");
    EXPECT_EQ(native.localizedDescription(), "outer failed");
    ASSERT_NE(native.underlyingError(), nullptr);
    EXPECT_EQ(native.underlyingError()->code(), 2);
    ASSERT_NE(native.underlyingError()->underlyingError(), nullptr);
    EXPECT_EQ(native.underlyingError()->underlyingError()->domain(), "com.norvaso.inner");
    EXPECT_EQ(native.userInfo()["NSUnderlyingError"]["domain"].asString(), "com.norvaso.middle");
    EXPECT_FALSE(native.underlyingError()->underlyingError()->userInfo().isMember("NSUnderlyingError"));

    const norvaso::sdk::Error back = TypeConverter::errorFromNativeError(native);
    EXPECT_EQ(back.getFormattedDescription(), chain.getFormattedDescription());

    // Codes beyond 32 bits are clamped, not wrapped.
    const norvaso::foundation::PlatformError huge("d", 1L << 40);
    EXPECT_EQ(TypeConverter::errorFromNativeError(huge).getCode(), 2147483647);
}

TEST(iOSTypeConverter, AMissingErrorGives1919WithItsText) {
    const auto missing = iOSTypeConverter::convertNativeError(nullptr);
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.error.getCode(), 1919);
    EXPECT_EQ(missing.error.getDomain(), "com.norvaso.camera_controls");
    EXPECT_EQ(missing.error.getMessage(), "Unable to converty underlying error.");
    Json::Value info;
    info[norvaso::foundation::PlatformError::kLocalizedDescriptionKey] = "busy";
    const norvaso::foundation::PlatformError native("com.norvaso.camera_module", 1003, info);
    const auto converted = iOSTypeConverter::convertNativeError(&native);
    EXPECT_FALSE(converted.success);
    EXPECT_EQ(converted.error.getCode(), 1003);
    EXPECT_EQ(converted.error.getMessage(), "busy");
}

TEST(AppleSystemResourceManager, StoresMetalValuesAndOwnsAQueueRegistry) {
    AppleSystemResourceManager resources;
    norvaso::render::AppleSystemResources& system = resources;
    ASSERT_NE(system.getGCDQueueManager(), nullptr);
    EXPECT_EQ(system.getMetalDevice(), nullptr);
    EXPECT_EQ(system.getMetalCommandQueue(), nullptr);
    EXPECT_FALSE(system.getMetalPixelFormat().has_value());
    auto device = std::make_shared<int>(1);
    system.setMetalDevice(device);
    system.setMetalPixelFormat(80);
    EXPECT_EQ(system.getMetalDevice(), device);
    EXPECT_EQ(system.getMetalCommandQueue(), nullptr);
    EXPECT_EQ(system.getMetalPixelFormat(), 80u);
    auto queue = system.getGCDQueueManager()->createQueueWithIdentifier(
        NVGCDQueueIdentifier_RenderQueueIdentifier);
    EXPECT_EQ(resources.getGCDQueueManager()->numberOfQueues(), 1u);
}

TEST(AppleConsoleWriter, SameLineAtEveryLevel) {
    std::vector<std::string> lines;
    norvaso::ios::setConsoleSink([&](const std::string& line) { lines.push_back(line); });
    AppleConsoleWriter writer;
    for (int level : {0, 1, 2, 3, 99}) writer.writeMessageToConsole(level, "frame dropped");
    norvaso::ios::setConsoleSink(nullptr);
    ASSERT_EQ(lines.size(), 5u);
    for (const std::string& line : lines) EXPECT_EQ(line, "Universal SDK message: frame dropped");
}

}  // namespace
