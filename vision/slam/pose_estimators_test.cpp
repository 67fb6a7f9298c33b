#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "vision/slam/bundle_baal.h"
#include "vision/slam/m_estimator.h"
#include "vision/slam/testing/pose_scene.h"

namespace ostrel {
namespace {

struct Estimator {
    std::string name;
    std::function<std::unique_ptr<EstimatorInterface>()> make;
};

const std::vector<Estimator>& estimators() {
    static const std::vector<Estimator> list{
        {"MEstimator", [] { return std::make_unique<MEstimator>(); }},
        {"BundleBaal", [] { return std::make_unique<BundleBaal>(); }},
        {"BundleBaal adaptive",
         [] {
             auto e = std::make_unique<BundleBaal>();
             e->setUseAdaptiveSigma(true);
             return e;
         }},
    };
    return list;
}

// As the trackers set them up: 30 iterations, inliers within 5.991 pixels, and the loss sigma
// the engine's configurations pair with each loss (Tukey 4.4478 as the SLAM tracker's, Cauchy
// 1.0 as the relocaliser's, 1.4826 for the others).
void configure(EstimatorInterface& e, EstimatorType type) {
    e.setIterations(30);
    e.setLossType(type);
    e.setLossSigma(type == EstimatorTukey ? 4.4478 : type == EstimatorCauchy ? 1.0 : 1.4826);
    e.setOutlierThresholdSquared(5.991 * 5.991);
}

struct SceneCase {
    int points;
    float outlierShare;
    std::uint32_t seed;
    std::vector<EstimatorType> losses;
};

// 1 pixel of noise, outliers 30 pixels off; the start is 3 cm and 0.4 degrees away. Huber and
// soft L1 keep a linear pull from every outlier, so on 100 points with 30 % outliers their pose
// may miss the goal by a little (up to 1.4 times over 30 seeds); the redescending losses meet it
// there too.
TEST(PoseEstimators, RecoverThePoseAndTheInliersDespiteOutliersForEveryRobustLoss) {
    const std::vector<EstimatorType> all{EstimatorHuber, EstimatorCauchy, EstimatorTukey, EstimatorSoftL1};
    for (const SceneCase& c : {SceneCase{100, 0.3f, 1, {EstimatorCauchy, EstimatorTukey}}, SceneCase{300, 0.2f, 2, all},
                               SceneCase{400, 0.25f, 3, all}, SceneCase{500, 0.3f, 4, all}}) {
        const testing::PoseScene scene = testing::makePoseScene(c.points, c.outlierShare, 1.0f, 30.0f, c.seed);
        const TooN::SE3<float> start = testing::perturbedPose(scene.truePose, 0.03f, 0.007f);
        const auto inliers = static_cast<std::int32_t>(std::count(scene.outlier.begin(), scene.outlier.end(), false));
        for (const Estimator& estimator : estimators()) {
            for (EstimatorType type : c.losses) {
                SCOPED_TRACE(::testing::Message() << estimator.name << ", loss " << type << ", " << c.points
                                                  << " points, " << c.outlierShare << " outliers");
                auto e = estimator.make();
                configure(*e, type);
                std::vector<EstimatorPoint*> points = scene.pointers();
                TooN::SE3<float> pose = start;
                PoseResult result;
                ASSERT_TRUE(e->estimatePose(scene.camera, points, pose, result));

                EXPECT_LT(testing::poseDistance(pose, scene.truePose), 0.005f * testing::kSceneDepth);
                for (std::size_t i = 0; i < points.size(); ++i) {
                    EXPECT_EQ(points[i]->isInlier, !scene.outlier[i]) << "point " << i;
                }
                EXPECT_EQ(result.inlierCount, inliers);
                EXPECT_DOUBLE_EQ(result.inlierRatio, static_cast<double>(inliers) / c.points);
                EXPECT_EQ(result.inlierPoints.size(), static_cast<std::size_t>(inliers));
                // About two squared pixels for 1 pixel of noise on each axis; about 900 off.
                EXPECT_GT(result.meanSquaredErrorInliers, 1.0f);
                EXPECT_LT(result.meanSquaredErrorInliers, 3.0f);
                EXPECT_GT(result.meanSquaredErrorOutliers, 700.0f);
                EXPECT_GT(result.meanSquaredErrorAll, result.meanSquaredErrorInliers);
                EXPECT_LT(result.meanSquaredErrorAll, result.meanSquaredErrorOutliers);
                EXPECT_GT(result.finalCost, 0.0f);
                EXPECT_LT(result.finalCost, FLT_MAX);
                EXPECT_FLOAT_EQ(result.lossScale, 1.2f * static_cast<float>(e->lossSigma()));
                EXPECT_EQ(result.pose.ln(), TooN::SE3<float>().ln());  // the caller's to set
            }
        }
    }
}

// Plain squares weigh every point alike: without outliers they reach the same accuracy, with
// 30 pixel outliers the pose is pulled away from where the robust losses find it.
TEST(PoseEstimators, PlainSquaresFitCleanPointsButAreNotRobust) {
    for (const Estimator& estimator : estimators()) {
        SCOPED_TRACE(estimator.name);
        const testing::PoseScene clean = testing::makePoseScene(300, 0.0f, 1.0f, 0.0f, 9);
        auto e = estimator.make();
        configure(*e, EstimatorSquared);
        std::vector<EstimatorPoint*> points = clean.pointers();
        TooN::SE3<float> pose = testing::perturbedPose(clean.truePose, 0.03f, 0.007f);
        PoseResult result;
        ASSERT_TRUE(e->estimatePose(clean.camera, points, pose, result));
        EXPECT_LT(testing::poseDistance(pose, clean.truePose), 0.005f * testing::kSceneDepth);
        EXPECT_EQ(result.inlierCount, 300);
        EXPECT_FLOAT_EQ(result.lossScale, 1.2f * 1.4826f);

        const testing::PoseScene dirty = testing::makePoseScene(100, 0.2f, 1.0f, 30.0f, 1);
        auto distanceWith = [&](EstimatorType type) {
            configure(*e, type);
            std::vector<EstimatorPoint*> list = dirty.pointers();
            TooN::SE3<float> p = testing::perturbedPose(dirty.truePose, 0.03f, 0.007f);
            PoseResult r;
            e->estimatePose(dirty.camera, list, p, r);
            return testing::poseDistance(p, dirty.truePose);
        };
        EXPECT_GT(distanceWith(EstimatorSquared), 5.0f * distanceWith(EstimatorTukey));
    }
}

TEST(PoseEstimators, NoPointsGiveFalseWithResultAndPoseUntouched) {
    const CameraModel_<float> camera = testing::makeSceneCamera();
    for (const Estimator& estimator : estimators()) {
        SCOPED_TRACE(estimator.name);
        auto e = estimator.make();
        std::vector<EstimatorPoint*> none;
        const TooN::SE3<float> start(TooN::SO3<float>(TooN::makeVector(0.1f, 0.2f, 0.3f)), TooN::makeVector(1.0f, 2.0f, 3.0f));
        TooN::SE3<float> pose = start;
        PoseResult result;
        result.inlierCount = 7;
        result.inlierRatio = 0.25;
        result.meanSquaredErrorInliers = 1.0f;
        result.finalCost = 3.0f;
        result.lossScale = 9.0f;
        result.inlierPoints.push_back(std::make_shared<EstimatorPoint>());
        EXPECT_FALSE(e->estimatePose(camera, none, pose, result));
        EXPECT_EQ(pose.ln(), start.ln());
        EXPECT_EQ(result.inlierCount, 7);
        EXPECT_EQ(result.inlierRatio, 0.25);
        EXPECT_EQ(result.meanSquaredErrorInliers, 1.0f);
        EXPECT_EQ(result.finalCost, 3.0f);
        EXPECT_EQ(result.lossScale, 9.0f);
        EXPECT_EQ(result.inlierPoints.size(), 1u);
    }
}

TEST(PoseEstimators, PointsNoneOfWhichWasFoundLeaveThePoseAndReportNoInliers) {
    const testing::PoseScene scene = testing::makePoseScene(20, 0.0f, 1.0f, 0.0f, 5);
    for (const auto& point : scene.points) {
        point->found = false;
        point->isInlier = true;
    }
    for (const Estimator& estimator : estimators()) {
        SCOPED_TRACE(estimator.name);
        auto e = estimator.make();
        std::vector<EstimatorPoint*> points = scene.pointers();
        const TooN::SE3<float> start = testing::perturbedPose(scene.truePose, 0.1f, 0.05f);
        TooN::SE3<float> pose = start;
        PoseResult result;
        EXPECT_TRUE(e->estimatePose(scene.camera, points, pose, result));
        EXPECT_EQ(pose.ln(), start.ln());
        EXPECT_EQ(result.inlierCount, 0);
        EXPECT_EQ(result.inlierRatio, 0.0);
        EXPECT_EQ(result.meanSquaredErrorInliers, FLT_MAX);
        for (EstimatorPoint* point : points) EXPECT_FALSE(point->isInlier);
    }
}

TEST(PoseEstimators, TooFewPointsNeverCorruptThePose) {
    // Two points cannot fix six degrees of freedom; whatever the estimate, the pose stays finite.
    const testing::PoseScene scene = testing::makePoseScene(2, 0.0f, 1.0f, 0.0f, 6);
    for (const Estimator& estimator : estimators()) {
        SCOPED_TRACE(estimator.name);
        auto e = estimator.make();
        configure(*e, EstimatorTukey);
        std::vector<EstimatorPoint*> points = scene.pointers();
        TooN::SE3<float> pose = testing::perturbedPose(scene.truePose, 0.03f, 0.007f);
        PoseResult result;
        EXPECT_TRUE(e->estimatePose(scene.camera, points, pose, result));
        const TooN::Vector<6, float> v = pose.ln();
        for (int k = 0; k < 6; ++k) EXPECT_TRUE(std::isfinite(v[k]));
    }
}

TEST(BundleBaal, PointsWithLossScaleCountHalf) {
    const testing::PoseScene scene = testing::makePoseScene(200, 0.2f, 1.0f, 30.0f, 7);
    const TooN::SE3<float> start = testing::perturbedPose(scene.truePose, 0.03f, 0.007f);
    auto run = [&](bool lossScale) {
        for (const auto& point : scene.points) point->lossScale = lossScale;
        BundleBaal e;
        configure(e, EstimatorCauchy);
        std::vector<EstimatorPoint*> points = scene.pointers();
        TooN::SE3<float> pose = start;
        PoseResult result;
        e.estimatePose(scene.camera, points, pose, result);
        return std::make_pair(pose, result.finalCost);
    };
    const auto [fullPose, fullCost] = run(false);
    const auto [halfPose, halfCost] = run(true);
    EXPECT_NEAR(halfCost, 0.5f * fullCost, 0.01f * fullCost);
    EXPECT_LT(testing::poseDistance(fullPose, halfPose), 1e-3f);

    // Halving only the outliers lowers their pull: the cost drops by less than half.
    for (std::size_t i = 0; i < scene.points.size(); ++i) scene.points[i]->lossScale = scene.outlier[i];
    BundleBaal e;
    configure(e, EstimatorCauchy);
    std::vector<EstimatorPoint*> points = scene.pointers();
    TooN::SE3<float> pose = start;
    PoseResult result;
    e.estimatePose(scene.camera, points, pose, result);
    EXPECT_LT(result.finalCost, fullCost);
    EXPECT_GT(result.finalCost, 0.5f * fullCost);
}

// As the patch tracker runs them on its coarse stage: points found on level 2 (a quarter of the
// resolution), Tukey at 1.4826 level pixels, 10 iterations, the adaptive scale asked for, a fifth
// of the points 40 pixels off. The predicted pose is off by what fast motion leaves: 2 to 12
// level pixels (8 to 48 frame pixels). Every estimator must recover the pose from there; a
// redescending loss at its final scale alone gives every point beyond 1.8 level pixels the
// weight 0 and cannot move.
TEST(PoseEstimators, CaptureRangeCoversWhatTheCoarseSearchFinds) {
    const testing::PoseScene scene = testing::makePoseScene(60, 0.2f, 1.0f, 40.0f, 12);
    for (const auto& point : scene.points) point->scaleFactors = TooN::makeVector(4.0f, 4.0f);
    for (const float offset : {0.1f, 0.3f, 0.6f}) {
        for (const Estimator& estimator : estimators()) {
            SCOPED_TRACE(::testing::Message() << estimator.name << ", offset " << offset);
            auto e = estimator.make();
            e->setIterations(10);
            e->setLossType(EstimatorTukey);
            e->setLossSigma(1.4826);
            e->setOutlierThresholdSquared(1.4826 * 1.4826);
            e->setUseScaleFactors(true);
            e->setUseAdaptiveSigma(true);
            std::vector<EstimatorPoint*> points = scene.pointers();
            TooN::SE3<float> pose = testing::perturbedPose(scene.truePose, offset, 0.0f);
            PoseResult result;
            ASSERT_TRUE(e->estimatePose(scene.camera, points, pose, result));
            EXPECT_LT(testing::poseDistance(pose, scene.truePose), 0.01f * testing::kSceneDepth);
            EXPECT_GE(result.inlierCount, 44);
        }
    }
}

TEST(PoseEstimators, ScaleFactorsMeasureResidualsInLevelPixels) {
    // Every point found on a level of three times the pixel size: in level pixels the same
    // threshold admits points three times as far off.
    const testing::PoseScene scene = testing::makePoseScene(300, 0.2f, 1.0f, 12.0f, 8);
    for (const auto& point : scene.points) point->scaleFactors = TooN::makeVector(3.0f, 3.0f);
    for (const Estimator& estimator : estimators()) {
        SCOPED_TRACE(estimator.name);
        auto e = estimator.make();
        configure(*e, EstimatorTukey);
        std::vector<EstimatorPoint*> points = scene.pointers();
        TooN::SE3<float> pose = testing::perturbedPose(scene.truePose, 0.03f, 0.007f);
        PoseResult plain;
        ASSERT_TRUE(e->estimatePose(scene.camera, points, pose, plain));
        // 12 pixels is beyond 5.991 pixels but 4 level pixels is not.
        EXPECT_EQ(plain.inlierCount, 240);
        e->setUseScaleFactors(true);
        PoseResult scaled;
        ASSERT_TRUE(e->estimatePose(scene.camera, points, pose, scaled));
        EXPECT_EQ(scaled.inlierCount, 300);
        EXPECT_LT(testing::poseDistance(pose, scene.truePose), 0.005f * testing::kSceneDepth);
    }
}

}  // namespace
}  // namespace ostrel
