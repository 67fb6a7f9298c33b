#include "vision/slam/stereo_initializer.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <limits>
#include <random>

namespace ostrel {
namespace {

using Points = std::vector<TooN::Vector<2, float>>;

Eigen::Matrix3d eigenOf(const TooN::Matrix<3, 3, float>& m) {
    Eigen::Matrix3d e;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) e(r, c) = m[r][c];
    return e;
}

Eigen::Vector2d apply(const Eigen::Matrix3d& H, double x, double y) {
    return (H * Eigen::Vector3d(x, y, 1.0)).hnormalized();
}

// A target pose seen from 1.5 to 3 target widths away, tilted by up to 40 degrees.
TooN::SE3<float> randomPose(std::mt19937& random) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // One draw per statement, last coordinate first: argument order is unspecified (GCC and
    // clang differ), and the bounds below were set on the poses drawn in this order.
    const double az = u(random), ay = u(random), ax = u(random);
    const Eigen::Vector3d axis = Eigen::Vector3d(ax, ay, 0.3 * az).normalized();
    const Eigen::Matrix3d R = Eigen::AngleAxisd(0.7 * u(random), axis).toRotationMatrix();
    const double cz = u(random), cy = u(random), cx = u(random);
    const Eigen::Vector3d centre(0.2 * cx, 0.15 * cy, 2.25 + 0.75 * cz);
    const Eigen::Vector3d t = centre - R.col(2);
    TooN::Matrix<3, 3, float> rotation;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rotation[r][c] = static_cast<float>(R(r, c));
    return TooN::SE3<float>(TooN::SO3<float>(rotation), TooN::makeVector(float(t.x()), float(t.y()), float(t.z())));
}

double poseDifference(const TooN::SE3<float>& a, const TooN::SE3<float>& b) {
    double worst = 0.0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            worst = std::max<double>(worst, std::fabs(a.get_rotation().get_matrix()[r][c] - b.get_rotation().get_matrix()[r][c]));
        }
        worst = std::max<double>(worst, std::fabs(a.get_translation()[r] - b.get_translation()[r]));
    }
    return worst;
}

struct TargetView {
    PoseConfig config;
    CameraModel_<float> camera;
    TargetView() {
        config.referenceWidth = 400;
        config.referenceHeight = 300;
        config.cameraWidth = 640;
        config.cameraHeight = 480;
        config.accuracy = 2.5;
        config.maxIterations = 300;
        camera.setupCameraWithMetadata(640, 480, config.metadata);
    }
    Eigen::Matrix3d pixelHomography(const TooN::SE3<float>& pose) const {
        TooN::Matrix<3, 3, float> normalised, pixels;
        StereoInitializer::calculateHomographyFromSE3(pose, normalised);
        StereoInitializer::deNormalizeHomography(camera, config.referenceWidth, config.referenceHeight, normalised, pixels);
        return eigenOf(pixels);
    }
};

TEST(StereoInitializer, PlaneHomographyFormulas) {
    std::mt19937 random(11);
    const TargetView s;
    for (int i = 0; i < 5; ++i) {
        const TooN::SE3<float> pose = randomPose(random);
        TooN::Matrix<3, 3, float> H, out;
        StereoInitializer::calculateHomographyFromSE3(pose, H);
        // Written out: a point (x, y) of the target's plane z = 1 goes to R (x, y, 1) + t.
        const TooN::Matrix<3, 3, float>& R = pose.get_rotation().get_matrix();
        for (const auto& [x, y] : {std::pair{0.3, -0.2}, std::pair{-0.5, 0.4}}) {
            const TooN::Vector<3, float> p = R * TooN::makeVector(float(x), float(y), 1.0f) + pose.get_translation();
            const TooN::Vector<3, float> q = H * TooN::makeVector(float(x), float(y), 1.0f);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], q[k], 1e-6);
        }
        // De-normalised: the target pixel (px, py) is the plane point ((px - w/2) / m, (py - h/2) / m).
        StereoInitializer::deNormalizeHomography(s.camera, 400, 300, H, out);
        const Eigen::Matrix3d K = eigenOf(s.camera.spaceConversionMatrix);
        for (const auto& [px, py] : {std::pair{0.0, 0.0}, std::pair{400.0, 300.0}, std::pair{123.0, 77.0}}) {
            const Eigen::Vector3d plane((px - 200.0) / 400.0, (py - 150.0) / 400.0, 1.0);
            const Eigen::Vector2d expected = (K * eigenOf(H) * plane).hnormalized();
            const Eigen::Vector2d got = apply(eigenOf(out), px, py);
            EXPECT_NEAR((expected - got).norm(), 0.0, 1e-3);
        }
    }
}

// calculatePose inverts deNormalizeHomography(calculateHomographyFromSE3(pose)).
TEST(StereoInitializer, CalculatePoseInvertsThePoseHomography) {
    std::mt19937 random(5);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        TargetView s;
        const TooN::SE3<float> truth = randomPose(random);
        const Eigen::Matrix3d H = s.pixelHomography(truth);
        for (const bool normalisedPoints : {false, true}) {
            for (const int count : {6, 40}) {
                Points reference, frame;
                std::uniform_real_distribution<double> x(0.0, 400.0), y(0.0, 300.0);
                for (int k = 0; k < count; ++k) {
                    const double px = x(random), py = y(random);
                    const Eigen::Vector2d f = apply(H, px, py);
                    reference.push_back(normalisedPoints ? TooN::makeVector(float((px - 200.0) / 400.0), float((py - 150.0) / 400.0))
                                                         : TooN::makeVector(float(px), float(py)));
                    frame.push_back(TooN::makeVector(float(f.x()), float(f.y())));
                }
                StereoInitializer initializer;
                std::vector<int> flags;
                TooN::SE3<float> pose;
                ASSERT_TRUE(initializer.calculatePose(reference, frame, std::vector<float>(count, 30.0f), flags, pose,
                                                      normalisedPoints, s.config));
                EXPECT_EQ(flags, std::vector<int>(count, 1));
                EXPECT_LT(poseDifference(pose, truth), 2e-3);
                const Eigen::Matrix3d kept = eigenOf(initializer.homography());
                for (const auto& [px, py] : {std::pair{0.0, 0.0}, std::pair{400.0, 0.0}, std::pair{400.0, 300.0}, std::pair{0.0, 300.0}}) {
                    EXPECT_LT((apply(kept, px, py) - apply(H, px, py)).norm(), 0.05);
                }
            }
        }
    }
}

struct Noisy {
    Points reference, frame;
    std::vector<bool> outlier;
    Eigen::Matrix3d truth;
};

Noisy noisyCorrespondences(int count, double outlierShare, std::uint32_t seed) {
    std::mt19937 random(seed);
    TargetView s;
    Noisy n;
    n.truth = s.pixelHomography(randomPose(random));
    std::uniform_real_distribution<double> x(0.0, 400.0), y(0.0, 300.0), unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.7);
    for (int k = 0; k < count; ++k) {
        const double px = x(random), py = y(random);
        const double ny = noise(random), nx = noise(random);
        Eigen::Vector2d f = apply(n.truth, px, py) + Eigen::Vector2d(nx, ny);
        const bool wrong = unit(random) < outlierShare;
        if (wrong) f += Eigen::Vector2d(20.0 + 60.0 * unit(random), 0.0);
        n.reference.push_back(TooN::makeVector(float(px), float(py)));
        n.frame.push_back(TooN::makeVector(float(f.x()), float(f.y())));
        n.outlier.push_back(wrong);
    }
    return n;
}

TEST(StereoInitializer, RobustSearchFlagsTheOutliers) {
    for (const bool prosac : {false, true}) {
        for (std::uint32_t seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE(::testing::Message() << (prosac ? "PROSAC" : "MLESAC") << ", seed " << seed);
            const Noisy n = noisyCorrespondences(150, 0.4, seed);
            TargetView s;
            s.config.prosac = prosac;
            // Costs: the clean matches cheaper on the whole, as descriptor distances are.
            std::vector<float> weights;
            for (std::size_t k = 0; k < n.outlier.size(); ++k) weights.push_back(n.outlier[k] ? 60.0f : 20.0f + float(k % 7));
            StereoInitializer initializer;
            std::vector<int> flags;
            TooN::SE3<float> pose;
            ASSERT_TRUE(initializer.calculatePose(n.reference, n.frame, weights, flags, pose, false, s.config));
            int wrongFlags = 0;
            for (std::size_t k = 0; k < flags.size(); ++k) wrongFlags += (flags[k] == 1) == n.outlier[k];
            EXPECT_LE(wrongFlags, 4);
            const Eigen::Matrix3d kept = eigenOf(initializer.homography());
            for (const auto& [px, py] : {std::pair{0.0, 0.0}, std::pair{400.0, 0.0}, std::pair{400.0, 300.0}, std::pair{0.0, 300.0}}) {
                EXPECT_LT((apply(kept, px, py) - apply(n.truth, px, py)).norm(), 1.0);
            }
        }
    }
}

// Noisy inliers on a third of the target give a homography no camera can make; the rotation
// nearest its columns then puts the far corners tens of pixels from where the homography (and
// the inliers) have them. Fitting the pose to the inliers gives a pose whose own homography is
// the one kept, each inlier within the accuracy of it, and corners near the truth.
TEST(StereoInitializer, APoseFittedToTheInliersIsTheHomographyHandedOn) {
    int nearestOff = 0;
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        TargetView s;
        const TooN::SE3<float> truth = randomPose(random);
        const Eigen::Matrix3d H = s.pixelHomography(truth);
        std::uniform_real_distribution<double> x(0.0, 120.0), y(0.0, 300.0);
        std::normal_distribution<double> noise(0.0, 1.5);
        Points reference, frame;
        for (int k = 0; k < 20; ++k) {
            const double px = x(random), py = y(random);
            const double ny = noise(random), nx = noise(random);
            const Eigen::Vector2d f = apply(H, px, py) + Eigen::Vector2d(nx, ny);
            reference.push_back(TooN::makeVector(float(px), float(py)));
            frame.push_back(TooN::makeVector(float(f.x()), float(f.y())));
        }
        const std::pair<double, double> corners[] = {{0.0, 0.0}, {400.0, 0.0}, {400.0, 300.0}, {0.0, 300.0}};
        for (const bool fit : {false, true}) {
            s.config.fitPoseToInliers = fit;
            StereoInitializer initializer;
            std::vector<int> flags;
            TooN::SE3<float> pose;
            ASSERT_TRUE(initializer.calculatePose(reference, frame, {}, flags, pose, false, s.config));
            const Eigen::Matrix3d kept = eigenOf(initializer.homography()), own = s.pixelHomography(pose);
            double gap = 0.0;
            for (const auto& [px, py] : corners) gap = std::max(gap, (apply(kept, px, py) - apply(own, px, py)).norm());
            if (!fit) {
                nearestOff += gap > 5.0;
                EXPECT_EQ(std::numeric_limits<double>::infinity(), initializer.cornerSpread());
                continue;
            }
            EXPECT_LT(gap, 0.05);
            // A third of the target seen with 1.5 px of noise: its far corners are known to a few
            // pixels, not to a tenth of one.
            EXPECT_GT(initializer.cornerSpread(), 0.5);
            EXPECT_LT(initializer.cornerSpread(), 20.0);
            int inliers = 0;
            for (std::size_t k = 0; k < flags.size(); ++k) {
                if (flags[k] != 1) continue;
                ++inliers;
                const Eigen::Vector2d q = apply(own, reference[k][0], reference[k][1]);
                EXPECT_LT((q - Eigen::Vector2d(frame[k][0], frame[k][1])).norm(), s.config.accuracy);
            }
            EXPECT_GE(inliers, 10);
            // Corners extrapolated from noisy points on the left third: near the truth, not on it.
            for (const auto& [px, py] : corners) EXPECT_LT((apply(own, px, py) - apply(H, px, py)).norm(), 25.0);
        }
    }
    // The nearest rotation alone is that far off for most of these views.
    EXPECT_GE(nearestOff, 5);
}

// The outlier window only shapes the likelihood: a window without size counts as 50 px, and a
// far wider one still finds the homography.
TEST(StereoInitializer, OutlierWindowShapesOnlyTheLikelihood) {
    const Noisy n = noisyCorrespondences(120, 0.4, 21);
    auto run = [&](double window) {
        TargetView s;
        s.config.outlierWindow = window;
        StereoInitializer initializer;
        std::vector<int> flags;
        TooN::SE3<float> pose;
        EXPECT_TRUE(initializer.calculatePose(n.reference, n.frame, {}, flags, pose, false, s.config));
        return eigenOf(initializer.homography());
    };
    const Eigen::Matrix3d standard = run(50.0);
    for (const double fallback : {0.0, -3.0, std::nan("")}) EXPECT_EQ(run(fallback), standard) << fallback;
    const Eigen::Matrix3d wide = run(5000.0);
    for (const auto& [px, py] : {std::pair{0.0, 0.0}, std::pair{400.0, 0.0}, std::pair{400.0, 300.0}, std::pair{0.0, 300.0}}) {
        EXPECT_LT((apply(wide, px, py) - apply(n.truth, px, py)).norm(), 1.0);
        EXPECT_LT((apply(standard, px, py) - apply(n.truth, px, py)).norm(), 1.0);
    }
}

// A correspondence 2.2 px off, at accuracy 2: an inlier when its cost is the lowest of all (its
// squared error counts half), an outlier when its cost is above the mean.
TEST(StereoInitializer, CheapMatchesGetMoreRoom) {
    Noisy n = noisyCorrespondences(30, 0.0, 9);
    TargetView s;
    s.config.accuracy = 2.0;
    Points exact = n.frame;
    for (std::size_t k = 0; k < exact.size(); ++k) {
        const Eigen::Vector2d f = apply(n.truth, n.reference[k][0], n.reference[k][1]);
        exact[k] = TooN::makeVector(float(f.x()), float(f.y()));
    }
    exact[0][0] += 2.2f;
    for (const float cost : {0.0f, 40.0f}) {
        std::vector<float> weights(30, 20.0f);
        weights[0] = cost;
        StereoInitializer initializer;
        std::vector<int> flags;
        TooN::SE3<float> pose;
        ASSERT_TRUE(initializer.calculatePose(n.reference, exact, weights, flags, pose, false, s.config));
        EXPECT_EQ(flags[0], cost == 0.0f ? 1 : 0) << "cost " << cost;
        EXPECT_EQ(std::count(flags.begin() + 1, flags.end(), 1), 29);
    }
}

// One correspondence that is not a number (a keypoint at a NaN position, a pose that projected
// nowhere) is an outlier among the others, not the end of the estimate; each kind, in the
// reference or in the frame, with and without PROSAC's weights.
TEST(StereoInitializer, CorrespondencesThatAreNotNumbersAreOutliers) {
    const Noisy n = noisyCorrespondences(60, 0.2, 17);
    for (const bool prosac : {false, true}) {
        for (const float bad : {std::nanf(""), INFINITY}) {
            for (const bool inFrame : {false, true}) {
                SCOPED_TRACE(::testing::Message() << (prosac ? "PROSAC" : "MLESAC") << ", " << bad
                                                  << (inFrame ? " in the frame" : " in the reference"));
                Points reference = n.reference, frame = n.frame;
                (inFrame ? frame : reference)[5][1] = bad;
                (inFrame ? frame : reference)[40][0] = bad;
                TargetView s;
                s.config.prosac = prosac;
                std::vector<float> weights(60, 30.0f);
                weights[5] = 0.0f;  // the cheapest: PROSAC draws it first
                StereoInitializer initializer;
                std::vector<int> flags;
                TooN::SE3<float> pose;
                ASSERT_TRUE(initializer.calculatePose(reference, frame, weights, flags, pose, false, s.config));
                ASSERT_EQ(60u, flags.size());
                EXPECT_EQ(0, flags[5]);
                EXPECT_EQ(0, flags[40]);
                const Eigen::Matrix3d kept = eigenOf(initializer.homography());
                for (const auto& [px, py] : {std::pair{0.0, 0.0}, std::pair{400.0, 300.0}}) {
                    EXPECT_LT((apply(kept, px, py) - apply(n.truth, px, py)).norm(), 1.0);
                }
            }
        }
    }
}

TEST(StereoInitializer, RefusesWhatGivesNoPose) {
    TargetView s;
    const Noisy n = noisyCorrespondences(12, 0.0, 3);
    auto run = [&](const Points& reference, const Points& frame, PoseConfig config) {
        StereoInitializer initializer;
        std::vector<int> flags;
        TooN::SE3<float> pose(TooN::SO3<float>(), TooN::makeVector(1.0f, 2.0f, 3.0f));
        const bool ok = initializer.calculatePose(reference, frame, {}, flags, pose, false, config);
        if (!ok) {
            EXPECT_EQ(pose.get_translation(), TooN::makeVector(1.0f, 2.0f, 3.0f));
        }
        EXPECT_EQ(flags.size(), std::min(reference.size(), frame.size()));
        return ok;
    };
    EXPECT_TRUE(run(n.reference, n.frame, s.config));
    // Three correspondences; a reference without size; points that are not numbers.
    EXPECT_FALSE(run(Points(n.reference.begin(), n.reference.begin() + 3), n.frame, s.config));
    PoseConfig sizeless = s.config;
    sizeless.referenceWidth = 0;
    EXPECT_FALSE(run(n.reference, n.frame, sizeless));
    Points broken(n.frame.size(), TooN::makeVector(std::nanf(""), 1.0f));
    EXPECT_FALSE(run(n.reference, broken, s.config));
    // All frame points on one spot: no homography.
    EXPECT_FALSE(run(n.reference, Points(n.frame.size(), TooN::makeVector(5.0f, 5.0f)), s.config));

    // The reference seen mirrored: a pose from behind, refused only on request.
    Points mirrored = n.frame;
    for (auto& p : mirrored) p[0] = 640.0f - p[0];
    EXPECT_TRUE(run(n.reference, mirrored, s.config));
    PoseConfig front = s.config;
    front.frontFacingOnly = true;
    EXPECT_TRUE(run(n.reference, n.frame, front));
    EXPECT_FALSE(run(n.reference, mirrored, front));
}

}  // namespace
}  // namespace ostrel
