#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "vision/compute/camera/camera_model.h"
#include "vision/recognition/classification/base_classification.h"
#include "vision/recognition/classification/made_scenes_testing.h"

namespace ostrel {
namespace {

using made_scenes::metadata640;

const Layer<unsigned char> kNoCylinderMask(0, 0, nullptr, FrameColorSpaceGreyscale);

// Camera from target: the cylinder's axis (third coordinate) points down the image, its front
// (positive second coordinate) faces the camera.
TooN::SE3<float> truePose(float x) {
    TooN::Matrix<3, 3, float> R = TooN::Zeros;
    R(0, 0) = 1.0f;
    R(1, 2) = 1.0f;
    R(2, 1) = -1.0f;
    return TooN::SE3<float>(TooN::SO3<float>(R), TooN::makeVector(x, -50.0f, 400.0f));
}

InterestPoint project(const TooN::SE3<float>& pose, const TooN::Vector<3, float>& point) {
    CameraModel_<float> camera;
    camera.setupCameraWithMetadata(640, 480, metadata640());
    const TooN::Vector<3, float> c = pose * point;
    InterestPoint p;
    p.coordsPixel = TooN::makeVector(camera.focalLength[0] * c[0] / c[2] + camera.projCenter[0],
                                     camera.focalLength[1] * c[1] / c[2] + camera.projCenter[1]);
    return p;
}

// A cylinder target of `count` keypoints on its front half (radius 50, height 100) with random
// descriptors of `width` bytes, and its frame seen from the poses given: every frame row is its
// target row with `flipped` bits changed.
struct Scene {
    NVCEntry entry;
    std::vector<InterestPoint> framePoints;
    Layer<unsigned char> frameDescriptors{0, 0, nullptr, FrameColorSpaceGreyscale};
};

Scene makeScene(int count, int width, int flipped, const std::vector<TooN::SE3<float>>& poses) {
    Scene s;
    std::mt19937 random(11);
    s.entry.descriptors = Layer<unsigned char>(width, count, nullptr, FrameColorSpaceGreyscale);
    for (int i = 0; i < count; ++i) {
        const float angle = 0.6f + 1.9f * static_cast<float>(i % 7) / 6.0f + 0.01f * static_cast<float>(i);
        const float height = 100.0f * static_cast<float>(i) / static_cast<float>(count);
        s.entry.cylinderPoints.push_back(TooN::makeVector(50.0f * std::cos(angle), 50.0f * std::sin(angle), height));
        s.entry.keypoints.emplace_back();
        for (int b = 0; b < width; ++b) *s.entry.descriptors.ptr(b, i) = static_cast<unsigned char>(random());
    }
    const int rows = count * static_cast<int>(poses.size());
    s.frameDescriptors = Layer<unsigned char>(width, rows, nullptr, FrameColorSpaceGreyscale);
    for (std::size_t p = 0; p < poses.size(); ++p) {
        for (int i = 0; i < count; ++i) {
            const int row = static_cast<int>(p) * count + i;
            s.framePoints.push_back(project(poses[p], s.entry.cylinderPoints[static_cast<std::size_t>(i)]));
            for (int b = 0; b < width; ++b) *s.frameDescriptors.ptr(b, row) = *s.entry.descriptors.ptr(b, i);
            for (int bit = 0; bit < flipped; ++bit) *s.frameDescriptors.ptr(bit / 8, row) ^= 1u << (bit % 8);
        }
    }
    return s;
}

void expectPose(const TooN::SE3<float>& pose, const TooN::SE3<float>& truth) {
    const auto R = pose.get_rotation().get_matrix();
    const auto T = truth.get_rotation().get_matrix();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(R(r, c), T(r, c), 1e-3) << r << "," << c;
        EXPECT_NEAR(pose.get_translation()[r], truth.get_translation()[r], 0.5) << r;
    }
}

TEST(CylinderVerification, ExactCorrespondencesGiveTheTruePoseAndTheEntrysModel) {
    Scene s = makeScene(40, 32, 0, {truePose(0.0f)});
    std::vector<ClassifyResult> results;
    BaseClassification().verifyCylinder(results, s.entry, Size{640, 480}, s.framePoints, s.frameDescriptors, kNoCylinderMask,
                                        metadata640(), 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].recognized);
    EXPECT_EQ(results[0].model.get(), s.entry.model.get());
    EXPECT_EQ(results[0].matchCount, 40u);
    EXPECT_EQ(results[0].inlierCount, 40u);
    expectPose(results[0].pose, truePose(0.0f));
}

// The selection thresholds: 20 reliable matches are needed; the best distance must stay below
// 80 (32-byte rows) or 100 (wider rows).
TEST(CylinderVerification, SelectionThresholds) {
    struct Case {
        int count, width, flipped;
        bool posed;
    };
    const Case cases[] = {{19, 32, 0, false}, {20, 32, 0, true},   {30, 32, 79, true},
                          {30, 32, 80, false}, {30, 64, 99, true}, {30, 64, 100, false}};
    for (const Case& c : cases) {
        Scene s = makeScene(c.count, c.width, c.flipped, {truePose(0.0f)});
        std::vector<ClassifyResult> results;
        BaseClassification().verifyCylinder(results, s.entry, Size{640, 480}, s.framePoints, s.frameDescriptors,
                                            kNoCylinderMask, metadata640(), 1);
        EXPECT_EQ(results.size(), c.posed ? 1u : 0u) << c.count << " " << c.width << " " << c.flipped;
    }
}

TEST(CylinderVerification, EqualBestAndSecondBestAreNeverKept) {
    Scene s = makeScene(30, 32, 0, {truePose(0.0f)});
    // Every target row twice: each frame row's two best are equally near (ratio 1).
    NVCEntry doubled = s.entry;
    doubled.descriptors = Layer<unsigned char>(32, 60, nullptr, FrameColorSpaceGreyscale);
    doubled.keypoints.resize(60);
    for (int i = 0; i < 60; ++i) {
        for (int b = 0; b < 32; ++b) *doubled.descriptors.ptr(b, i) = *s.entry.descriptors.ptr(b, i % 30);
        if (i >= 30) doubled.cylinderPoints.push_back(s.entry.cylinderPoints[static_cast<std::size_t>(i - 30)]);
    }
    std::vector<ClassifyResult> results;
    BaseClassification().verifyCylinder(results, doubled, Size{640, 480}, s.framePoints, s.frameDescriptors, kNoCylinderMask,
                                        metadata640(), 1);
    EXPECT_TRUE(results.empty());
}

TEST(CylinderVerification, MismatchedListsAppendNothing) {
    Scene s = makeScene(30, 32, 0, {truePose(0.0f)});
    std::vector<ClassifyResult> results;
    BaseClassification classification;
    std::vector<InterestPoint> fewer(s.framePoints.begin(), s.framePoints.end() - 1);
    classification.verifyCylinder(results, s.entry, Size{640, 480}, fewer, s.frameDescriptors, kNoCylinderMask, metadata640(),
                                  1);
    NVCEntry noKeypoints = s.entry;
    noKeypoints.keypoints.clear();
    classification.verifyCylinder(results, noKeypoints, Size{640, 480}, s.framePoints, s.frameDescriptors, kNoCylinderMask,
                                  metadata640(), 1);
    NVCEntry missingRow = s.entry;
    missingRow.keypoints.pop_back();
    classification.verifyCylinder(results, missingRow, Size{640, 480}, s.framePoints, s.frameDescriptors, kNoCylinderMask,
                                  metadata640(), 1);
    EXPECT_TRUE(results.empty());
}

// Two instances far apart: with several results wanted every spatial group gets its own pose,
// so each instance is found (a group may split, giving it more than one result).
TEST(CylinderVerification, TwoInstancesArePosedSeparatelyWhenSeveralAreWanted) {
    Scene s = makeScene(30, 32, 0, {truePose(-150.0f), truePose(150.0f)});
    std::vector<ClassifyResult> results;
    BaseClassification().verifyCylinder(results, s.entry, Size{640, 480}, s.framePoints, s.frameDescriptors, kNoCylinderMask,
                                        metadata640(), 3);
    bool left = false, right = false;
    std::uint32_t matches = 0;
    for (const ClassifyResult& result : results) {
        const bool isLeft = result.pose.get_translation()[0] < 0.0f;
        expectPose(result.pose, truePose(isLeft ? -150.0f : 150.0f));
        (isLeft ? left : right) = true;
        matches += result.matchCount;
    }
    EXPECT_TRUE(left && right);
    EXPECT_LE(matches, 60u);

    std::vector<ClassifyResult> single;
    BaseClassification().verifyCylinder(single, s.entry, Size{640, 480}, s.framePoints, s.frameDescriptors, kNoCylinderMask,
                                        metadata640(), 1);
    EXPECT_LE(single.size(), 1u);
}

TEST(CylinderVerification, TooFewPointsForTheSolverFail) {
    Scene s = makeScene(4, 32, 0, {truePose(0.0f)});
    std::vector<Eigen::Vector2f> image;
    std::vector<Eigen::Vector3f> object;
    for (std::size_t i = 0; i < 4; ++i) {
        image.emplace_back(s.framePoints[i].coordsPixel[0], s.framePoints[i].coordsPixel[1]);
        const auto& p = s.entry.cylinderPoints[i];
        object.emplace_back(p[0], p[1], p[2]);
    }
    std::vector<float> weights(4, 1.0f);
    Eigen::Matrix3f K = Eigen::Matrix3f::Identity();
    ClassifyResult result;
    result.recognized = true;
    BaseClassification().calculatePoseCylinder(K, image, object, weights, result);
    EXPECT_FALSE(result.recognized);
    EXPECT_EQ(result.inlierCount, 0u);
}

}  // namespace
}  // namespace ostrel
