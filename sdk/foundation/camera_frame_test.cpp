#include "sdk/foundation/camera_frame.h"

#include <gtest/gtest.h>

namespace norvaso::sdk {
namespace {

TEST(CameraFrameTest, FieldOfViewFromCalibration) {
    const IntrinsicsCalibration calibration(DistortionMode::RadialTangential, {320, 240},
                                            {320, 320}, {0.1, -0.2});
    EXPECT_DOUBLE_EQ(calibration.getHorizontalFov(), 90.0);

    const ColorCameraFrameMetadata fromCalibration(calibration, {640, 480}, CameraPosition::Back,
                                                   ColorSpace::YUV_420_NV21, 1000);
    EXPECT_FLOAT_EQ(fromCalibration.getHorizontalFieldOfView(), 90.0f);
    EXPECT_FALSE(fromCalibration.getHasDefaultIntrinsicsCalibration());
    EXPECT_EQ(fromCalibration.getIntrinsicsCalibration().getDistortion(),
              (std::vector<double>{0.1, -0.2}));

    const ColorCameraFrameMetadata fromFov(63.5f, {1280, 720}, CameraPosition::Front,
                                           ColorSpace::RGBA, 600);
    EXPECT_TRUE(fromFov.getHasDefaultIntrinsicsCalibration());
    EXPECT_TRUE(fromFov.getIntrinsicsCalibration().getDistortion().empty());
    EXPECT_EQ(fromFov.getIntrinsicsCalibration().getFocalLength(), Point<double>());
    EXPECT_EQ(fromFov.getPixelSize(), Size<int>(1280, 720));
    EXPECT_EQ(fromFov.getTimestampTimescale(), 600);
}

TEST(CameraFrameTest, FrameWithoutDepthReportsAbsentValues) {
    const unsigned char pixels[4] = {1, 2, 3, 4};
    const CameraFrame frame(7, 99, {60.0f, {2, 2}, CameraPosition::Back, ColorSpace::RGB, 1},
                            {CameraFramePlane(pixels, 4, 1, 2)});
    EXPECT_EQ(frame.getDepthTimestamp(), -1);
    EXPECT_EQ(frame.getDepthMetadata().getHorizontalFieldOfView(), -1.0f);
    EXPECT_EQ(frame.getDepthMetadata().getPixelSize(), Size<int>(-1, -1));
    EXPECT_EQ(frame.getDepthMetadata().getDataSize(), 0u);
    EXPECT_EQ(frame.getDepthData(), nullptr);
    EXPECT_EQ(frame.getConfidenceDepthData(), nullptr);
    EXPECT_FALSE(frame.hasPose());
    EXPECT_EQ(frame.getPose(), Matrix4());

    const CameraFrame copy = frame;
    ASSERT_EQ(copy.getColorData().size(), 1u);
    EXPECT_EQ(copy.getColorData()[0].getData(), pixels);
    EXPECT_NE(&copy.getColorData(), &frame.getColorData());
}

TEST(CameraFrameTest, PoseAndDepthConstructors) {
    Matrix4 pose;
    pose.translate(1, 2, 3);
    const float depth[4] = {1, 2, 3, 4};
    const unsigned char confidence[4] = {};
    const ColorCameraFrameMetadata metadata(60.0f, {2, 2}, CameraPosition::Back, ColorSpace::RGB, 1);
    const DepthCameraFrameMetadata depthMetadata(50.0f, {2, 2}, 16, 4, DepthDataFormat::Float32,
                                                 true, 1);

    const CameraFrame posed(1, 2, metadata, {}, pose);
    EXPECT_TRUE(posed.hasPose());
    EXPECT_EQ(posed.getPose(), pose);

    const CameraFrame full(1, 2, metadata, {}, 5, depthMetadata, depth, confidence, pose);
    EXPECT_EQ(full.getDepthTimestamp(), 5);
    EXPECT_EQ(full.getDepthData(), depth);
    EXPECT_EQ(full.getConfidenceDepthData(), confidence);
    EXPECT_TRUE(full.getDepthMetadata().getIsInverted());
    EXPECT_TRUE(full.hasPose());

    const CameraFrame depthOnly(1, 2, metadata, {}, 5, depthMetadata, depth);
    EXPECT_EQ(depthOnly.getConfidenceDepthData(), nullptr);
    EXPECT_FALSE(depthOnly.hasPose());
}

TEST(CameraFrameTest, EmptyFrame) {
    const CameraFrame empty = CreateEmptyCameraFrame();
    EXPECT_EQ(empty.getId(), 0);
    EXPECT_EQ(empty.getColorTimestamp(), 0);
    EXPECT_EQ(empty.getColorMetadata().getPixelSize(), Size<int>(0, 0));
    EXPECT_EQ(empty.getColorMetadata().getFrameColorSpace(), ColorSpace::YUV_420_NV21);
    EXPECT_EQ(empty.getColorMetadata().getCameraPosition(), CameraPosition::Unspecified);
    EXPECT_TRUE(empty.getColorData().empty());
}

}  // namespace
}  // namespace norvaso::sdk
