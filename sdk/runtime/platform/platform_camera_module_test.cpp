#include "sdk/runtime/platform/platform_camera_module.h"

#include <gtest/gtest.h>

#include <cmath>

namespace norvaso::sdk {
namespace {

double verticalToHorizontal(double verticalDegrees, double aspect) {
    const double v = verticalDegrees * M_PI / 180.0;
    return 2.0 * std::atan(std::tan(v / 2.0) * aspect) * 180.0 / M_PI;
}

double horizontalToVertical(double horizontalDegrees, double aspect) {
    const double h = horizontalDegrees * M_PI / 180.0;
    return 2.0 * std::atan(std::tan(h / 2.0) / aspect) * 180.0 / M_PI;
}

TEST(FieldOfViewConversionTest, MatchesTheDoublePrecisionDefinition) {
    struct Case {
        float degrees, aspect;
    };
    const Case cases[] = {{60.0f, 16.0f / 9.0f}, {90.0f, 4.0f / 3.0f}, {90.0f, 1.0f},
                          {45.0f, 9.0f / 16.0f}, {1.0f, 2.0f},         {170.0f, 0.75f}};
    for (const Case& c : cases) {
        const double h = verticalToHorizontal(c.degrees, c.aspect);
        const double v = horizontalToVertical(c.degrees, c.aspect);
        EXPECT_NEAR(PlatformCameraModule::convertVerticalToHorizontalFieldOfViewInDegrees(
                        c.degrees, c.aspect),
                    h, 1e-4)
            << c.degrees << " at " << c.aspect;
        EXPECT_NEAR(PlatformCameraModule::convertHorizontalToVerticalFieldOfViewInDegrees(
                        c.degrees, c.aspect),
                    v, 1e-4)
            << c.degrees << " at " << c.aspect;
        const float radians = c.degrees * 3.1415927f / 180.0f;
        EXPECT_NEAR(PlatformCameraModule::convertVerticalToHorizontalFieldOfView(radians, c.aspect),
                    h * M_PI / 180.0, 1e-6);
        EXPECT_NEAR(PlatformCameraModule::convertHorizontalToVerticalFieldOfView(radians, c.aspect),
                    v * M_PI / 180.0, 1e-6);
    }
    EXPECT_NEAR(PlatformCameraModule::convertVerticalToHorizontalFieldOfViewInDegrees(60.0f,
                                                                                      16.0f / 9.0f),
                91.49, 0.01);
    EXPECT_NEAR(PlatformCameraModule::convertHorizontalToVerticalFieldOfViewInDegrees(90.0f,
                                                                                      4.0f / 3.0f),
                73.74, 0.01);
}

}  // namespace
}  // namespace norvaso::sdk
