#include "vision/imagetracking/motion_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "testsupport/material.h"
#include "vision/base/free_image_test_user.h"
#include "vision/base/image_pyramid.h"

namespace ostrel {
namespace {

TooN::SE3<float> translated(float x, float y, float z) {
    return TooN::SE3<float>(TooN::SO3<float>(), TooN::makeVector(x, y, z));
}

void expectPosesNear(const TooN::SE3<float>& a, const TooN::SE3<float>& b, float tolerance) {
    const TooN::Vector<6, float> d = (a * b.inverse()).ln();
    EXPECT_LT(TooN::norm(d), tolerance);
}

TEST(MotionModelTest, FirstPredictionAfterConstructionAndResetIsTheGivenPose) {
    MotionModel model;
    const TooN::SE3<float> start(TooN::SO3<float>(TooN::makeVector(0.1f, -0.2f, 0.3f)), TooN::makeVector(0.5f, 0.1f, 2.0f));
    TooN::SE3<float> pose = start;
    model.apply(pose, 0, 1);
    expectPosesNear(pose, start, 1e-6f);

    // Give it motion, then reset: the prediction is the pose itself again.
    model.update(translated(0.5f, 0.1f, 2.5f));
    pose = start;
    model.apply(pose, 0, 1);
    EXPECT_GT(TooN::norm((pose * start.inverse()).ln()), 1e-3f);
    model.reset();
    EXPECT_EQ(model.historyCount, 0);
    EXPECT_EQ(model.meanMotion, 0.0);
    pose = start;
    model.apply(pose, 0, 1);
    expectPosesNear(pose, start, 1e-6f);
}

TEST(MotionModelTest, VelocityDecaysAndAccumulatesByTheDampedAverage) {
    MotionModel model;
    const TooN::Vector<3, float> d = TooN::makeVector(0.02f, -0.01f, 0.03f);
    TooN::SE3<float> pose = translated(0, 0, 2);
    model.apply(pose, 0, 1);
    model.update(translated(d[0], d[1], 2 + d[2]));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(model.velocity[i], 0.45f * d[i], 1e-6f);

    pose = translated(d[0], d[1], 2 + d[2]);
    model.apply(pose, 0, 1);
    // The prediction moves on by the velocity.
    EXPECT_NEAR(pose.get_translation()[2], 2 + d[2] + 0.45f * d[2], 1e-6f);
    model.update(translated(2 * d[0], 2 * d[1], 2 + 2 * d[2]));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(model.velocity[i], 0.45f * 0.45f * d[i] + 0.45f * d[i], 1e-6f);
    for (int i = 3; i < 6; ++i) EXPECT_NEAR(model.velocity[i], 0.0f, 1e-7f);

    // The normalised speed divides the translation by the predicted depth of (0, 0, 1).
    const double depth = model.referenceDepth;
    EXPECT_NEAR(depth, 3 + 1.45 * d[2], 1e-5);
    TooN::Vector<3, float> scaled = model.velocity.slice<0, 3>() / float(depth);
    EXPECT_NEAR(model.normalizedSpeed, TooN::norm(scaled), 1e-6);
}

TEST(MotionModelTest, HistoryIsARingOfTenAndAStillCameraDecaysToZero) {
    MotionModel model;
    TooN::SE3<float> pose = translated(0, 0, 1);
    double previousMean = 0.0;
    // Moving frames first, then a still camera.
    for (int frame = 0; frame < 40; ++frame) {
        TooN::SE3<float> last = pose;
        model.apply(pose, 0, 1);
        const TooN::SE3<float> found = frame < 5 ? translated(0.01f * (frame + 1), 0, 1) : last;
        model.update(found);
        pose = found;
        EXPECT_EQ(model.historyCount, std::min(frame + 1, 10));
        EXPECT_EQ(model.historyIndex, (frame + 1) % 10);
        double sum = 0;
        for (double v : model.motionHistory) sum += v;
        EXPECT_DOUBLE_EQ(model.meanMotion, sum / model.historyCount);
        if (frame == 10) {
            EXPECT_EQ(model.motionHistory[0], model.normalizedSpeed);  // the 11th wrote slot 0
        }
        if (frame >= 16) {
            EXPECT_LT(model.meanMotion, previousMean);
        }
        previousMean = model.meanMotion;
    }
    EXPECT_LT(model.meanMotion, 1e-6);
    EXPECT_LT(TooN::norm(model.velocity), 1e-7f);
}

TEST(MotionModelTest, UpdateWithoutApplyNormalisesByDepthOne) {
    MotionModel model;  // referenceDepth is 0 until the first apply
    const double mean = model.update(translated(0.1f, 0, 0));
    EXPECT_TRUE(std::isfinite(mean));
    EXPECT_NEAR(model.normalizedSpeed, 0.045, 1e-6);
    EXPECT_NEAR(mean, 0.045, 1e-6);
}

// A key frame of 4 levels from a grey photograph shifted right by `shift` pixels.
KeyFrame shiftedFrame(const Image<unsigned char>& photo, int shift) {
    Image<unsigned char> image(photo.width, photo.height, nullptr, FrameColorSpaceGreyscale);
    for (int y = 0; y < photo.height; ++y)
        for (int x = 0; x < photo.width; ++x) *image.ptr(x, y) = *photo.ptr(std::max(0, x - shift), y);
    ImagePyramid pyramid;
    pyramid.buildPyramid(image, 0.5f, 4, false);
    KeyFrame frame;
    frame->levels.resize(4);
    for (int l = 0; l < 4; ++l) frame->levels[l].im = pyramid.levels[l];
    frame->cameraModel.setupCameraWithParams(photo.width, photo.height,
                                             {500.0f, 500.0f, photo.width / 2.0f, photo.height / 2.0f},
                                             DistortionMode::None);
    return frame;
}

TEST(MotionModelTest, RotationEstimateAlignsConsecutiveFrames) {
    const ostrel::testing::FreeImageUser freeImage;
    const auto path = norvaso::testing::skimageImage("astronaut.png");
    ASSERT_TRUE(path) << "python3-skimage's data folder is missing";
    Image<unsigned char> photo;
    Image<unsigned char>::loadFromFile(path->string(), photo);
    Image<unsigned char>::convertToGreyscale(photo, photo);
    ASSERT_EQ(photo.width, 512);

    MotionModel still(false);
    KeyFrame first = shiftedFrame(photo, 0);
    still.calcRotation(first);
    EXPECT_FALSE(still.currentTemplate);
    EXPECT_EQ(TooN::norm(still.rotationEstimate), 0.0f);

    MotionModel model(true);
    model.calcRotation(first);  // both templates from the first frame: no motion
    ASSERT_TRUE(model.currentTemplate && model.previousTemplate);
    EXPECT_LT(TooN::norm(model.rotationEstimate), 1e-3f);
    // The next frame's template replaces the current one; the older one moves to previous.
    const SBImage* firstTemplate = model.currentTemplate.get();
    KeyFrame second = shiftedFrame(photo, 8);
    model.calcRotation(second);
    EXPECT_EQ(model.previousTemplate.get(), firstTemplate);
    EXPECT_EQ(model.currentTemplate->imagePyramid.levels[0].width, 64);
    // The content moved 8 px right at level 0, 1 px at level 3 (focal length 62.5 px there): the
    // estimate carries the target centre, straight ahead at depth 1, 1 px right.
    const TooN::SE3<float> motion = TooN::SE3<float>::exp(model.rotationEstimate);
    const TooN::Vector<3, float> centre = motion * TooN::makeVector(0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(62.5f * centre[0] / centre[2], 1.0f, 0.2f);
    EXPECT_NEAR(62.5f * centre[1] / centre[2], 0.0f, 0.2f);
    // apply uses the estimate in place of the velocity.
    model.rotationEstimate = TooN::makeVector(0.01f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    TooN::SE3<float> pose;
    model.apply(pose, 0, 1);
    EXPECT_NEAR(pose.get_translation()[0], 0.01f, 1e-6f);
    model.reset();
    EXPECT_FALSE(model.currentTemplate);
    EXPECT_FALSE(model.previousTemplate);
}

}  // namespace
}  // namespace ostrel
