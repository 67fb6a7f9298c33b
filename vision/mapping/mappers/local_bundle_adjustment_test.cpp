#include "vision/mapping/mappers/local_bundle_adjustment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "vision/mapping/mappers/point_triangulation.h"

namespace ostrel {
namespace {

CameraModel_<float> vgaCamera() {
    CameraModel_<float> camera;
    camera.setupCameraWithParams(640, 480, {554.0f, 554.0f, 319.5f, 239.5f}, DistortionMode::None);
    return camera;
}

// Cameras on a line looking at a cloud of points 4 units ahead; poses and points perturbed.
struct Scene {
    BundleProblem truth;
    BundleProblem start;
};

Scene makeScene(int poses, int points, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> spread(-1.5f, 1.5f), depth(3.0f, 5.0f);
    std::normal_distribution<float> poseNoise(0.0f, 0.01f), pointNoise(0.0f, 0.03f);
    Scene scene;
    const CameraModel_<float> camera = vgaCamera();
    for (int i = 0; i < poses; ++i) {
        const TooN::SE3<float> pose(TooN::SO3<float>(TooN::makeVector(0.0f, 0.02f * i, 0.0f)),
                                    TooN::makeVector(-0.15f * i, 0.0f, 0.0f));
        scene.truth.poses.push_back(pose);
        scene.truth.cameras.push_back(camera);
        scene.truth.poseFixed.push_back(i < 2);  // two fixed poses hold gauge and scale
    }
    for (int p = 0; p < points; ++p) {
        scene.truth.points.push_back(TooN::makeVector(spread(random) + 0.7f, spread(random), depth(random)));
        scene.truth.pointFixed.push_back(false);
        for (int i = 0; i < poses; ++i) {
            TooN::Vector<2, float> pixel;
            const TooN::Vector<3, double> X = TooN::makeVector(double{scene.truth.points.back()[0]},
                                                               double{scene.truth.points.back()[1]},
                                                               double{scene.truth.points.back()[2]});
            if (!std::isfinite(squaredReprojectionError(camera, scene.truth.poses[i], X, TooN::makeVector(0.0f, 0.0f))))
                continue;
            const TooN::Vector<3, float> c = scene.truth.poses[i] * scene.truth.points.back();
            camera.project(c[0], c[1], c[2], pixel[0], pixel[1]);
            BundleObservation o;
            o.pose = i;
            o.point = p;
            o.pixel = pixel;
            scene.truth.observations.push_back(o);
        }
    }
    scene.start = scene.truth;
    for (int i = 2; i < poses; ++i) {
        scene.start.poses[i] =
            TooN::SE3<float>(TooN::makeVector(poseNoise(random), poseNoise(random), poseNoise(random),
                                              poseNoise(random), poseNoise(random), poseNoise(random))) *
            scene.start.poses[i];
    }
    for (auto& point : scene.start.points) {
        point += TooN::makeVector(pointNoise(random), pointNoise(random), pointNoise(random));
    }
    return scene;
}

TEST(LocalBundleAdjustment, ReturnsPerturbedPosesAndPointsToTheTruth) {
    Scene scene = makeScene(6, 200, 7);
    BundleProblem problem = scene.start;
    const BundleOutcome outcome = adjustBundle(problem, BundleLoss{EstimatorCauchy, 9.0f, 5.991f * 5.991f}, 20);
    EXPECT_GT(outcome.initialCost, 100.0f * outcome.finalCost);
    EXPECT_EQ(outcome.residualBlocks, static_cast<int>(problem.observations.size()));
    double worst = 0.0;
    for (std::size_t p = 0; p < problem.points.size(); ++p) {
        const TooN::Vector<3, float> d = problem.points[p] - scene.truth.points[p];
        worst = std::max(worst, std::sqrt(double{d * d}));
    }
    EXPECT_LT(worst, 0.01) << "1 cm at 4 units";
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(problem.poses[i].get_translation(), scene.truth.poses[i].get_translation()) << "fixed pose moved";
    }
    for (bool outlier : outcome.outliers) EXPECT_FALSE(outlier);
}

TEST(LocalBundleAdjustment, FlagsAGrossMeasurementAndIgnoresBadIndices) {
    Scene scene = makeScene(4, 60, 11);
    BundleProblem problem = scene.truth;
    problem.observations[5].pixel[0] += 40.0f;
    problem.observations.push_back(BundleObservation{7, 0, TooN::makeVector(1.0f, 1.0f)});   // no pose 7
    problem.observations.push_back(BundleObservation{0, -1, TooN::makeVector(1.0f, 1.0f)});  // no point -1
    const BundleOutcome outcome = adjustBundle(problem, BundleLoss{EstimatorCauchy, 2.44f, 2.44f * 2.44f}, 10);
    ASSERT_EQ(outcome.outliers.size(), problem.observations.size());
    EXPECT_TRUE(outcome.outliers[5]);
    int flagged = 0;
    for (bool outlier : outcome.outliers) flagged += outlier ? 1 : 0;
    EXPECT_EQ(flagged, 1) << "the robust loss keeps the gross error from spreading; bad indices are no outliers";
}

TEST(LocalBundleAdjustment, EverythingFixedChangesNothing) {
    Scene scene = makeScene(3, 20, 3);
    BundleProblem problem = scene.start;
    problem.poseFixed.assign(problem.poses.size(), true);
    problem.pointFixed.assign(problem.points.size(), true);
    const BundleOutcome outcome = adjustBundle(problem, BundleLoss{}, 10);
    EXPECT_EQ(outcome.residualBlocks, 0);
    for (std::size_t p = 0; p < problem.points.size(); ++p) EXPECT_EQ(problem.points[p], scene.start.points[p]);
}

}  // namespace
}  // namespace ostrel
