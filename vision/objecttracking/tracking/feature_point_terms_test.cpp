// The feature term's reprojection residuals, rows, level weighting and inliers.
#include "vision/objecttracking/tracking/feature_point_terms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "vision/objecttracking/tracking/pose_derivatives.h"
#include "vision/objecttracking/tracking/tracking_testing.h"

namespace ostrel {
namespace {

std::shared_ptr<SDTrackingPoint> featureAt(TooN::Vector<3, float> world, TooN::Vector<2, float> found, int level) {
    auto point = std::make_shared<SDTrackingPoint>();
    point->worldPos = world;
    point->pixFound = found;
    point->sceneLevel = level;
    point->found = true;
    return point;
}

FeaturePointTerms featureTermsWith(std::vector<std::shared_ptr<SDTrackingPoint>> points,
                                   const TooN::SE3<float>& pose = TooN::SE3<float>()) {
    FeaturePointTerms terms;
    terms.initialize(testing::boxCamera(), pose);
    terms.setCurrentFrame(points);
    FeaturePointTerms::StateOptions options;
    options.rebuild = true;
    terms.updateState(pose, &options);
    return terms;
}

// The same 4-pixel offset seen on levels 0 and 2: residual 4 and 1, weight 1 and 1/16.
TEST(FeaturePointTerms, ACoarseLevelScalesResidualsAndWeights) {
    const TooN::Vector<3, float> world = TooN::makeVector(0.0f, 0.0f, 0.5f);  // projects to (320, 240)
    FeaturePointTerms terms = featureTermsWith(
        {featureAt(world, TooN::makeVector(324.0f, 240.0f), 0), featureAt(world, TooN::makeVector(324.0f, 240.0f), 2)});
    std::vector<float> residuals, squared, weights;
    std::vector<TooN::Vector<6, float>> rows;
    ASSERT_TRUE(terms.evaluateResidualsAndJacobians(residuals, rows, squared));
    EXPECT_NEAR(residuals[0], 4.0f, 1e-4f);
    EXPECT_NEAR(residuals[2], 1.0f, 1e-4f);
    EXPECT_NEAR(squared[1], 1.0f, 1e-4f);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(rows[2][k], rows[0][k] / 4.0f, 1e-3f);
    const float cost = terms.calculateCostAndWeight(EstimatorNone, residuals, 1.0f, weights);
    EXPECT_NEAR(cost, 0.5f * (16.0f + 1.0f / 16.0f), 1e-4f);
    EXPECT_EQ(weights, (std::vector<float>{1.0f, 1.0f, 1.0f / 16.0f, 1.0f / 16.0f}));

    // Behind the camera: fixed residuals, zero rows.
    FeaturePointTerms behind = featureTermsWith({featureAt(-world, TooN::makeVector(0.0f, 0.0f), 0)});
    behind.evaluateResidualsAndJacobians(residuals, rows, squared);
    EXPECT_EQ(residuals[0], 100000.0f);
    EXPECT_EQ(squared[0], 2.0e10f);
    EXPECT_EQ(rows[0], (TooN::Vector<6, float>(TooN::Zeros)));
}

TEST(FeaturePointTerms, ActiveListFollowsTheFoundPointsAndTheLevels) {
    std::vector<std::shared_ptr<SDTrackingPoint>> points;
    for (int level = 0; level < 4; ++level) points.push_back(featureAt(TooN::Zeros, TooN::Zeros, level));
    points[1]->found = false;
    FeaturePointTerms terms = featureTermsWith(points);
    EXPECT_EQ(terms.activePoints.size(), 3u);
    FeaturePointTerms::StateOptions options;
    options.rebuild = true;
    options.fineLevelsOnly = true;
    terms.updateState(TooN::SE3<float>(), &options);
    ASSERT_EQ(terms.activePoints.size(), 1u);
    EXPECT_EQ(terms.activePoints[0], points[0]);
    options.rebuild = false;
    options.fineLevelsOnly = false;
    terms.updateState(TooN::SE3<float>(), &options);
    EXPECT_EQ(terms.activePoints.size(), 1u) << "no rebuild: the list stays";

    terms.activePoints = points;
    terms.recalculateInliersAndCost({3.9f, 4.0f, 0.0f, 16.0f}, 2.0f);
    EXPECT_TRUE(points[0]->isInlier);
    EXPECT_FALSE(points[1]->isInlier) << "strict";
    EXPECT_EQ(terms.inlierCount, 2);
    EXPECT_NEAR(terms.inlierCost, 3.9f, 1e-6f);
}

TEST(FeaturePointTerms, RowsAreTheDerivativesOfThePredictionInBothModes) {
    const CameraModel_<float> camera = testing::boxCamera();
    const TooN::SE3<float> pose = testing::boxPose();
    const auto points = testing::boxFeatures(camera, pose, 60, 3.0f);
    for (const bool increments : {true, false}) {
        SCOPED_TRACE(increments ? "increment" : "absolute");
        FeaturePointTerms terms = featureTermsWith(points, pose);
        terms.incrementMode = increments;
        std::vector<float> residuals, squared;
        std::vector<TooN::Vector<6, float>> rows;
        terms.evaluateResidualsAndJacobians(residuals, rows, squared);
        const auto residualsAt = [&](const TooN::SE3<float>& at) {
            FeaturePointTerms moved = terms;
            moved.pose = at;
            std::vector<float> r, s;
            std::vector<TooN::Vector<6, float>> j;
            moved.evaluateResidualsAndJacobians(r, j, s);
            return r;
        };
        const float h = 1e-3f;
        for (int k = 0; k < 6; ++k) {
            TooN::Vector<6, float> step = TooN::Zeros;
            step[k] = h;
            TooN::SE3<float> plus, minus;
            if (increments) {
                // The increment turns the translation too: SE3's exp would move it differently.
                plus = TooN::SE3<float>(TooN::SO3<float>(step.slice<3, 3>()) * pose.get_rotation(),
                                        TooN::SO3<float>(step.slice<3, 3>()) * pose.get_translation() + step.slice<0, 3>());
                minus = TooN::SE3<float>(TooN::SO3<float>(-step.slice<3, 3>()) * pose.get_rotation(),
                                         TooN::SO3<float>(-step.slice<3, 3>()) * pose.get_translation() - step.slice<0, 3>());
            } else {
                const TooN::Vector<3, float> w = terms.rotationVector;
                plus = TooN::SE3<float>(TooN::SO3<float>(w + step.slice<3, 3>()), pose.get_translation() + step.slice<0, 3>());
                minus = TooN::SE3<float>(TooN::SO3<float>(w - step.slice<3, 3>()), pose.get_translation() - step.slice<0, 3>());
            }
            const std::vector<float> rp = residualsAt(plus), rm = residualsAt(minus);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const float numeric = -(rp[i] - rm[i]) / (2 * h);
                EXPECT_NEAR(rows[i][k], numeric, 1e-3f * std::max(1.0f, std::sqrt(rows[i] * rows[i])))
                    << "row " << i << " column " << k;
            }
        }
    }
}

}  // namespace
}  // namespace ostrel
