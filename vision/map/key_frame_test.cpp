#include "vision/map/key_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace ostrel {
namespace {

TooN::SE3<float> poseOf(float rx, float ry, float rz, float tx, float ty, float tz) {
    return TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(rx, ry, rz)), TooN::makeVector(tx, ty, tz));
}

Image<unsigned char> greyImage(int width, int height, unsigned char value) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height, value);
    return Image<unsigned char>(width, height, pixels.data(), FrameColorSpaceGreyscale);
}

void expectNear(const TooN::SE3<float>& actual, const TooN::SE3<float>& expected, float tolerance) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(actual.get_rotation().get_matrix()[r][c], expected.get_rotation().get_matrix()[r][c],
                        tolerance);
        EXPECT_NEAR(actual.get_translation()[r], expected.get_translation()[r], tolerance);
    }
}

TEST(KeyFrame, NewHandlesTakeConsecutiveIndicesAndCopiesShareTheRecord) {
    KeyFrame first;
    KeyFrame placeholder(nullptr);
    KeyFrame second;
    EXPECT_EQ(placeholder.index, first.index + 1) << "a placeholder consumes an index";
    EXPECT_EQ(second.index, first.index + 2);
    EXPECT_EQ(placeholder.get(), nullptr);
    EXPECT_NE(first.get(), second.get());

    KeyFrame copy = first;
    EXPECT_EQ(copy.index, first.index);
    EXPECT_EQ(copy.get(), first.get());
    copy.setCamFromWorld(poseOf(0.1f, 0, 0, 1, 2, 3));
    EXPECT_EQ(first.getCamFromWorld().get_translation()[2], 3.0f);

    KeyFrame assigned;
    assigned = second;
    EXPECT_EQ(assigned.index, second.index);
    EXPECT_EQ(assigned.get(), second.get());
}

TEST(KeyFrame, NewRecordHasTheDefaults) {
    const KeyFrame frame;
    const KeyFrameData& d = *frame;
    EXPECT_EQ(d.levels.size(), 4u);
    EXPECT_EQ(d.colorInvariantLevels.size(), 4u);
    EXPECT_EQ(d.frameId, -1);
    EXPECT_EQ(d.sceneDepthMean, 1.0);
    EXPECT_EQ(d.sceneDepthSigma, 1.0);
    EXPECT_EQ(d.sceneDepthMedian, 1.0f);
    EXPECT_EQ(d.imageScaleFactors[0], 1.0f);
    EXPECT_EQ(d.imageScaleFactors[1], 1.0f);
    EXPECT_EQ(d.timestamp, 0);
    EXPECT_EQ(d.timescale, 1);
    EXPECT_EQ(d.descriptors.width, 0);
    EXPECT_EQ(d.depthImage.width, 0);
    EXPECT_FALSE(frame.isFixed());
    EXPECT_FALSE(frame.hasExternalPose());
    expectNear(frame.getCamFromWorld(), TooN::SE3<float>(), 0.0f);
    expectNear(frame.getInitialTargetOrientation(), TooN::SE3<float>(), 0.0f);
}

TEST(KeyFrame, AccessorsReachTheSharedRecord) {
    KeyFrame frame;
    const KeyFrame view = frame;
    frame.setExternalPose(poseOf(0, 0.2f, 0, 4, 5, 6));
    EXPECT_TRUE(view.hasExternalPose());
    EXPECT_EQ(view.getExternalPose().get_translation()[1], 5.0f);
    frame.setInitialTargetOrientation(poseOf(0.3f, 0, 0, 0, 0, 1));
    EXPECT_EQ(view.getInitialTargetOrientation().get_translation()[2], 1.0f);
    frame.setFixed(true);
    EXPECT_TRUE(view.isFixed());
    CameraModel_<float> camera;
    camera.setupCameraFOV(640, 480, 60.0f);
    frame.setCameraModel(camera);
    EXPECT_EQ(view->cameraModel.cameraWidth, 640);
    EXPECT_EQ(view->cameraModel.focalLength[0], camera.focalLength[0]);
    frame->gradientLevels.emplace_back(Layer<short>(3, 2, nullptr, FrameColorSpaceGreyscale),
                                       Layer<short>(3, 2, nullptr, FrameColorSpaceGreyscale));
    EXPECT_EQ(&view.getGradientLevel(0), &frame->gradientLevels[0]);
    EXPECT_EQ(&view.getLevel(3), &frame->levels[3]);
    EXPECT_EQ(&view.getColorInvariantLevel(1), &frame->colorInvariantLevels[1]);
}

// operator<< copies the record's contents: both keep their index and record, and later changes
// to one do not reach the other.
TEST(KeyFrame, DeepCopyKeepsRecordsApart) {
    KeyFrame source;
    source.setCamFromWorld(poseOf(0.1f, 0.2f, 0.3f, 1, 2, 3));
    source->frameId = 17;
    source->levels[0].im = greyImage(8, 6, 40);
    source->featurePoints.push_back(std::make_shared<FeaturePoint>(32));
    KeyFrame target;
    target->levels[0].im = greyImage(8, 6, 0);
    unsigned char* const targetPixels = target->levels[0].im.data;
    const int targetIndex = target.index;

    target << source;
    EXPECT_EQ(target.index, targetIndex);
    EXPECT_NE(target.get(), source.get());
    EXPECT_EQ(target->frameId, 17);
    expectNear(target.getCamFromWorld(), source.getCamFromWorld(), 0.0f);
    EXPECT_EQ(target->levels[0].im.data, targetPixels) << "pixels are copied into the level";
    EXPECT_EQ(targetPixels[47], 40);
    EXPECT_EQ(target->featurePoints[0], source->featurePoints[0]) << "feature points are shared";

    target.setCamFromWorld(poseOf(0, 0, 0, 9, 9, 9));
    target->levels[0].im.data[0] = 99;
    EXPECT_EQ(source.getCamFromWorld().get_translation()[0], 1.0f);
    EXPECT_EQ(source->levels[0].im.data[0], 40);
}

// Assignment copies the pixels of levels the destination has and shares those it gains; copy
// construction shares them all.
TEST(KeyFrame, LevelAssignmentCopiesAndCopyConstructionShares) {
    KeyFrameData source;
    for (int i = 0; i < 4; ++i) source.levels[i].im = greyImage(16 >> i, 8 >> i, static_cast<unsigned char>(10 + i));

    const KeyFrameData constructed = source;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(constructed.levels[i].im.data, source.levels[i].im.data);

    KeyFrameData assigned;
    assigned.levels.resize(2);
    assigned = source;
    ASSERT_EQ(assigned.levels.size(), 4u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(assigned.levels[i].im.data, source.levels[i].im.data) << i;
        EXPECT_EQ(assigned.levels[i].im.data[0], 10 + i);
    }
    for (int i = 2; i < 4; ++i) EXPECT_EQ(assigned.levels[i].im.data, source.levels[i].im.data) << i;

    // A record copied from the source and assigned from it again keeps sharing (no copy of
    // pixels onto themselves).
    KeyFrameData again = source;
    again = source;
    EXPECT_EQ(again.levels[0].im.data, source.levels[0].im.data);

    KeyFrameData& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.levels[3].im.data[0], 13);
}

TEST(KeyFrame, ScaleMultipliesTheTranslationOnly) {
    KeyFrame frame;
    const TooN::SE3<float> pose = poseOf(0.4f, -0.2f, 0.1f, 1, 2, 3);
    frame.setCamFromWorld(pose);
    frame.applyScale(2.0);
    EXPECT_EQ(frame.getCamFromWorld().get_translation()[0], 2.0f);
    EXPECT_EQ(frame.getCamFromWorld().get_translation()[1], 4.0f);
    EXPECT_EQ(frame.getCamFromWorld().get_translation()[2], 6.0f);
    expectNear(TooN::SE3<float>(frame.getCamFromWorld().get_rotation(), pose.get_translation()), pose, 0.0f);
}

// Moving the world frame by T is camFromWorld * T^-1; moving it back by T^-1 restores the pose.
TEST(KeyFrame, TransformationThenItsInverseRestoresThePose) {
    const struct {
        TooN::SE3<float> pose, T;
    } cases[] = {
        {poseOf(0.1f, 0.2f, 0.3f, 1, -2, 3), poseOf(-0.5f, 0.4f, 0.9f, 10, 0.5f, -7)},
        {poseOf(2.5f, -1.0f, 0.3f, 0, 0, 5), poseOf(0, 0, 3.0f, 0, 0, 0)},
        {TooN::SE3<float>(), poseOf(0, 0, 0, 1, 2, 3)},
    };
    for (const auto& c : cases) {
        KeyFrame frame;
        frame.setCamFromWorld(c.pose);
        frame.applyTransformation(c.T);
        expectNear(frame.getCamFromWorld(), c.pose * c.T.inverse(), 1e-5f);
        frame.applyTransformation(c.T.inverse());
        expectNear(frame.getCamFromWorld(), c.pose, 1e-5f);
    }
}

TEST(KeyFrame, PyramidSetupGivesFourLevels) {
    for (const std::size_t before : {2u, 4u, 6u}) {
        SCOPED_TRACE(before);
        KeyFrame frame;
        frame->levels.resize(before);
        frame->levels[1].scaleFactors = TooN::makeVector(2.0f, 2.0f);
        frame->levels[1].im = greyImage(4, 4, 1);
        frame.setKfLevelsWithoutImg();
        ASSERT_EQ(frame->levels.size(), 4u);
        EXPECT_EQ(frame->levels[1].im.width, 4) << "no image is touched";
        EXPECT_EQ(frame->levels[1].scaleFactors[0], 2.0f);
        const SubSampling expected[] = {SubSampling::None, SubSampling::Half, SubSampling::Half, SubSampling::Half};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(frame->levels[i].subSampling, expected[i]) << i;

        const Image<unsigned char> picture = greyImage(12, 9, 7);
        frame->levels.resize(before);
        frame.setKfLevelsWithLevel0ImgOnly(picture);
        ASSERT_EQ(frame->levels.size(), 4u);
        EXPECT_EQ(frame->levels[0].im.data, picture.data) << "level 0 shares the picture";
        EXPECT_EQ(frame->levels[0].im.width, 12);
        EXPECT_EQ(frame->levels[0].im.height, 9);
        EXPECT_EQ(frame->levels[1].im.width, 4);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(frame->levels[i].subSampling, expected[i]) << i;
    }
}

TEST(KeyFrame, OrderedByIndexThenRecordOrSortedByIndex) {
    KeyFrame a, b;
    const KeyFrame aCopy = a;
    std::map<KeyFrame, int> byRecord;
    byRecord[a] = 1;
    byRecord[aCopy] = 2;
    byRecord[b] = 3;
    EXPECT_EQ(byRecord.size(), 2u);
    EXPECT_EQ(byRecord[a], 2);
    EXPECT_TRUE(a < b) << "the older index first, wherever the records lie";
    // A detached copy keeps the index and holds another record: another key.
    const KeyFrame detached = a.detachedCopy();
    byRecord[detached] = 4;
    EXPECT_EQ(byRecord.size(), 3u);
    EXPECT_EQ(byRecord[a], 2);

    // Placeholders have no record: all of them are one key.
    std::map<KeyFrame, int> placeholders;
    placeholders[KeyFrame(nullptr)] = 1;
    placeholders[KeyFrame(nullptr)] = 2;
    EXPECT_EQ(placeholders.size(), 1u);

    s_set<KeyFrame> sorted;
    sorted.insert(b);
    sorted.insert(a);
    sorted.insert(aCopy);
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted.begin()->index, a.index);
}

}  // namespace
}  // namespace ostrel
