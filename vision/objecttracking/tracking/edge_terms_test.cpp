// The edge term's residuals, rows, weights, inliers and coverage grid.
#include "vision/objecttracking/tracking/edge_terms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "vision/objecttracking/tracking/pose_derivatives.h"
#include "vision/objecttracking/tracking/tracking_testing.h"

namespace ostrel {
namespace {

using testing::boxCamera;

// One edge point 0.5 m ahead of the identity camera, projecting to (320, 240), whose model edge
// runs along x; matched at `found` on an image edge with gradient `g`.
std::shared_ptr<EdgeTrackingPoint> matchedPoint(TooN::Vector<2, float> found, TooN::Vector<2, float> g,
                                                TooN::Vector<3, float> direction = TooN::makeVector(0.01f, 0.0f, 0.0f)) {
    auto point = std::make_shared<EdgeTrackingPoint>();
    point->worldPos = TooN::makeVector(0.0f, 0.0f, 0.5f);
    point->worldLineDirection = direction;
    point->pixFound = found;
    point->matchedGradientNormal = g;
    point->found = true;
    return point;
}

struct Evaluated {
    std::vector<float> residuals, squaredErrors;
    std::vector<TooN::Vector<6, float>> rows;
};

Evaluated evaluate(const EdgeTerms& terms) {
    Evaluated out;
    terms.evaluateResidualsAndJacobians(out.residuals, out.rows, out.squaredErrors);
    return out;
}

EdgeTerms termsWith(std::vector<std::shared_ptr<EdgeTrackingPoint>> points, float wo = 10.0f, float tau = 4.0f) {
    EdgeTerms terms;
    terms.initialize(boxCamera(), TooN::SE3<float>());
    terms.allPoints = points;
    terms.activePoints = points;
    terms.orientationWeight = wo;
    terms.tangentTolerance = tau;
    return terms;
}

// The image edge runs along x (gradient along y) through (320, 240): h = tau / 2 = 2 pixels.
TEST(EdgeTerms, SlidingAlongTheEdgeIsFreeWithinTheBandAndOnlyTheExcessCounts) {
    struct Case {
        float alongX, acrossY, r1, r2;
    };
    const TooN::Vector<2, float> g = TooN::makeVector(0.0f, 1.0f);
    for (const Case c : {Case{1.5f, 0.0f, 0.0f, 0.0f}, Case{-1.9f, 0.0f, 0.0f, 0.0f}, Case{3.0f, 0.0f, 1.0f, 0.0f},
                         Case{-5.0f, 0.0f, -3.0f, 0.0f}, Case{1.0f, 0.75f, 0.0f, 0.75f}}) {
        SCOPED_TRACE(c.alongX);
        // The match lies `alongX` further along the edge and `acrossY` across it.
        const EdgeTerms terms = termsWith({matchedPoint(TooN::makeVector(320.0f + c.alongX, 240.0f + c.acrossY), g)});
        const Evaluated e = evaluate(terms);
        EXPECT_NEAR(e.residuals[0], c.r1, 1e-4f);
        EXPECT_NEAR(e.residuals[1], c.r2, 1e-4f);
        EXPECT_NEAR(e.residuals[2], 0.0f, 1e-6f) << "model edge parallel to the image edge";
        EXPECT_NEAR(e.squaredErrors[0], c.r1 * c.r1 + c.r2 * c.r2, 1e-4f);
    }
    // On the coarse level (a quarter of the size) the offsets are in its pixels, the band too.
    EdgeTerms coarse = termsWith({matchedPoint(TooN::makeVector(330.0f, 241.0f), g)});
    coarse.levelScale = TooN::makeVector(0.25f, 0.25f);  // h = 4 / 0.5 = 8 level-0 pixels
    const Evaluated e = evaluate(coarse);
    EXPECT_NEAR(e.residuals[0], 0.25f * 2.0f, 1e-5f);
    EXPECT_NEAR(e.residuals[1], 0.25f * 1.0f, 1e-5f);
}

TEST(EdgeTerms, OrientationResidualMeasuresTheAngleWhateverThePolarity) {
    struct Case {
        TooN::Vector<2, float> g;
        float r3;
    };
    const float wo = 10.0f;
    for (const Case& c : {Case{TooN::makeVector(0.0f, 1.0f), 0.0f}, Case{TooN::makeVector(0.0f, -1.0f), 0.0f},
                         Case{TooN::makeVector(1.0f, 0.0f), -wo},
                         Case{TooN::makeVector(0.6f, 0.8f), wo * (0.8f - 1.0f)}}) {
        const Evaluated e = evaluate(termsWith({matchedPoint(TooN::makeVector(320.0f, 240.0f), c.g)}, wo));
        EXPECT_NEAR(e.residuals[2], c.r3, 1e-4f) << c.g;
    }
}

// Mend: a model edge seen end-on projects to no direction; its angle term is 0 with a zero row
// instead of not-a-number.
TEST(EdgeTerms, AnEdgeSeenEndOnHasNoAngleTermAndABehindPointFixedResiduals) {
    const Evaluated endOn = evaluate(termsWith(
        {matchedPoint(TooN::makeVector(321.0f, 241.0f), TooN::makeVector(0.0f, 1.0f), TooN::makeVector(0.0f, 0.0f, 0.0f))}));
    EXPECT_EQ(endOn.residuals[2], 0.0f);
    EXPECT_EQ(endOn.rows[2], (TooN::Vector<6, float>(TooN::Zeros)));
    EXPECT_TRUE(std::isfinite(endOn.residuals[0]) && std::isfinite(endOn.residuals[1]));
    EXPECT_NEAR(endOn.squaredErrors[0], 1.0f, 1e-4f);

    auto behind = matchedPoint(TooN::makeVector(320.0f, 240.0f), TooN::makeVector(0.0f, 1.0f));
    behind->worldPos = TooN::makeVector(0.0f, 0.0f, -0.5f);
    const Evaluated e = evaluate(termsWith({behind}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e.residuals[i], 100000.0f);
        EXPECT_EQ(e.rows[i], (TooN::Vector<6, float>(TooN::Zeros)));
    }
    EXPECT_EQ(e.squaredErrors[0], 3.0e10f);
}

// Residuals of `terms` with their pose replaced, for numeric derivatives.
std::vector<float> residualsAt(EdgeTerms terms, const TooN::SE3<float>& pose) {
    terms.pose = pose;
    terms.rotationVector = posederivatives::rotationVector(pose.get_rotation());
    return evaluate(terms).residuals;
}

// Rows are derivatives of the prediction: minus the residuals' central differences, in the
// increment on the left and in absolute (translation, rotation vector) parameters.
TEST(EdgeTerms, RowsAreTheDerivativesOfThePredictionInBothModes) {
    const CameraModel_<float> camera = boxCamera();
    const TooN::SE3<float> pose = testing::boxPose();
    std::vector<std::shared_ptr<EdgeTrackingPoint>> points = testing::boxEdgePoints();
    for (auto& point : points) point->worldLineDirection *= 5.0f;  // about 50 pixels long
    // Matches off the projection, inside the band (h = 1.5) and outside it, never so near its
    // border that a difference step crosses it; on image edges turned 10 to 70 degrees against
    // the projected model edge, clear of the kinks of |cos| at 0 and 90 degrees.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> across(-3.0f, 3.0f), angle(0.17f, 1.22f);
    int i = 0;
    for (auto& point : points) {
        const TooN::Vector<2, float> c = testing::projected(camera, pose, point->worldPos + point->worldLineDirection) -
                                         testing::projected(camera, pose, point->worldPos);
        const float a = std::atan2(c[1], c[0]) + (i % 3 == 0 ? -1.0f : 1.0f) * angle(random);
        const TooN::Vector<2, float> tangent = TooN::makeVector(std::cos(a), std::sin(a));
        const TooN::Vector<2, float> g = TooN::makeVector(tangent[1], -tangent[0]);
        const int k = i++;
        const float along = (k % 2 == 0 ? 0.6f : 3.0f) * (i % 4 < 2 ? 1.0f : -1.0f);
        point->matchedGradientNormal = g;
        point->pixFound = testing::projected(camera, pose, point->worldPos) - along * tangent + across(random) * g;
    }
    for (const bool increments : {true, false}) {
        SCOPED_TRACE(increments ? "increment" : "absolute");
        EdgeTerms terms = termsWith(points, 10.0f, 3.0f);
        terms.incrementMode = increments;
        terms.pose = pose;
        terms.rotationVector = posederivatives::rotationVector(pose.get_rotation());
        const Evaluated e = evaluate(terms);
        // Numeric rows: -(r(x + h) - r(x - h)) / 2h along each parameter. The offset rows take a
        // step that moves a projection by a fifth of a pixel at most (the band has a kink); the
        // smooth angle rows, whose edges are long, a larger one that keeps float rounding out of
        // the difference.
        const auto numericRows = [&](float h) {
            std::vector<TooN::Vector<6, float>> numeric(e.rows.size(), TooN::Zeros);
            for (int k = 0; k < 6; ++k) {
                TooN::Vector<6, float> step = TooN::Zeros;
                step[k] = h;
                const TooN::Vector<3, float> w = terms.rotationVector;
                const auto moved = [&](float sign) {
                    const TooN::Vector<6, float> d = sign * step;
                    if (!increments)
                        return TooN::SE3<float>(TooN::SO3<float>(w + d.slice<3, 3>()), pose.get_translation() + d.slice<0, 3>());
                    const TooN::SO3<float> turn(d.slice<3, 3>());
                    return TooN::SE3<float>(turn * pose.get_rotation(), turn * pose.get_translation() + d.slice<0, 3>());
                };
                const std::vector<float> rp = residualsAt(terms, moved(1.0f)), rm = residualsAt(terms, moved(-1.0f));
                for (std::size_t i = 0; i < numeric.size(); ++i) numeric[i][k] = -(rp[i] - rm[i]) / (2 * h);
            }
            return numeric;
        };
        const std::vector<TooN::Vector<6, float>> offsetRows = numericRows(2e-4f), angleRows = numericRows(2e-3f);
        int checked = 0;
        for (std::size_t i = 0; i < e.rows.size(); ++i) {
            const float size = std::sqrt(e.rows[i] * e.rows[i]);
            if (size < 1.0f) continue;
            const TooN::Vector<6, float>& numeric = i % 3 == 2 ? angleRows[i] : offsetRows[i];
            const TooN::Vector<6, float> difference = e.rows[i] - numeric;
            const float relative = std::sqrt(difference * difference) / size;
            EXPECT_LT(relative, 1e-3f) << "row " << i << ": " << e.rows[i] << " against " << numeric;
            ++checked;
        }
        EXPECT_GT(checked, static_cast<int>(e.rows.size()) * 2 / 3);
    }
}

TEST(EdgeTerms, PointWeightSharesTheTotalAmongTheActivePoints) {
    struct Case {
        std::size_t active;
        float total, weight;
    };
    GradientMatchImage empty({{64, 48}});
    for (const Case c : {Case{200, 40.0f, 0.2f}, Case{200, 0.0f, 1.0f}, Case{0, 40.0f, 1.0f}}) {
        EdgeTerms terms;
        terms.initialize(boxCamera(), TooN::SE3<float>());
        std::vector<std::shared_ptr<EdgeTrackingPoint>> points(c.active);
        for (auto& point : points) point = std::make_shared<EdgeTrackingPoint>();
        terms.setCurrentFrame(empty, points);
        terms.activePoints = points;
        terms.preprocessData(5.0f, 10.0f, 2.0f, c.total, true, 0);
        EXPECT_FLOAT_EQ(terms.pointWeight, c.weight) << c.active << " active, W " << c.total;
    }
}

TEST(EdgeTerms, CostAndWeightFollowTheEstimatorWithThePointWeight) {
    EdgeTerms terms = termsWith({std::make_shared<EdgeTrackingPoint>(), std::make_shared<EdgeTrackingPoint>()});
    terms.pointWeight = 0.5f;
    // e = 1 for the first point and 16 for the second; s^2 = 4.
    const std::vector<float> residuals = {0.6f, 0.8f, 0.0f, 0.0f, 4.0f, 0.0f};
    struct Case {
        EstimatorType type;
        float rho1, psi1, rho2, psi2;
    };
    const float s2 = 4.0f;
    for (const Case c : {Case{EstimatorHuber, 1.0f, 1.0f, 2 * 2 * 4 - s2, 2.0f / 4.0f},
                         Case{EstimatorCauchy, s2 * std::log(1.25f), 0.8f, s2 * std::log(5.0f), 0.2f},
                         Case{EstimatorTukey, s2 / 3 * (1 - 0.75f * 0.75f * 0.75f), 0.75f * 0.75f, s2 / 3, 0.0f},
                         Case{EstimatorSoftL1, 2 * s2 * (std::sqrt(1.25f) - 1), 1 / std::sqrt(1.25f),
                              2 * s2 * (std::sqrt(5.0f) - 1), 1 / std::sqrt(5.0f)},
                         Case{EstimatorSquared, 1.0f, 1.0f, 16.0f, 1.0f}, Case{EstimatorNone, 1.0f, 1.0f, 16.0f, 1.0f}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        std::vector<float> weights;
        const float cost = terms.calculateCostAndWeight(c.type, residuals, s2, weights);
        EXPECT_NEAR(cost, 0.5f * 0.5f * (c.rho1 + c.rho2), 1e-5f);
        ASSERT_EQ(weights.size(), 6u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(weights[i], 0.5f * c.psi1, 1e-6f);
            EXPECT_NEAR(weights[3 + i], 0.5f * c.psi2, 1e-6f);
        }
    }
    std::vector<float> weights;
    EXPECT_EQ(terms.calculateCostAndWeight(EstimatorHuber, {}, 1.0f, weights), 0.0f);
    EXPECT_TRUE(weights.empty());
    EXPECT_EQ(terms.calculateSigma(EstimatorHuber, 1.0f, {}), 1.0f);
}

TEST(EdgeTerms, InliersNeedTheDistanceAndTheAngle) {
    std::vector<std::shared_ptr<EdgeTrackingPoint>> points(4);
    for (auto& point : points) point = std::make_shared<EdgeTrackingPoint>();
    EdgeTerms terms = termsWith(points);
    const float wo = 10.0f;
    const float fiveDegrees = wo * (std::cos(5.0f * float(M_PI) / 180.0f) - 1.0f);
    const float sevenDegrees = wo * (std::cos(7.0f * float(M_PI) / 180.0f) - 1.0f);
    const std::vector<float> residuals = {1.2f, 1.6f, 0.0f,  1.2f, 1.61f, 0.0f,
                                          0.5f, 0.0f, fiveDegrees, 0.5f, 0.0f, sevenDegrees};
    terms.recalculateInliersAndCost(residuals, 2.0f, wo, 6.0f);
    EXPECT_TRUE(points[0]->isInlier);
    EXPECT_FALSE(points[1]->isInlier);
    EXPECT_TRUE(points[2]->isInlier);
    EXPECT_FALSE(points[3]->isInlier);
    EXPECT_EQ(terms.inlierCount, 2);
    EXPECT_NEAR(terms.inlierCost, 4.0f + 0.25f, 1e-5f);
    // Without an orientation weight no angle was measured: the distance alone decides.
    terms.recalculateInliersAndCost({0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 2.0f,
                                    0.0f, 6.0f);
    EXPECT_EQ(terms.inlierCount, 3);
    terms.activePoints.clear();
    terms.recalculateInliersAndCost(residuals, 2.0f, wo, 6.0f);
    EXPECT_EQ(terms.inlierCount, 0);
    EXPECT_EQ(terms.inlierCost, 0.0f);
}

TEST(EdgeTerms, CoverageGridCountsAttemptsAndInliersPerCell) {
    const auto pointAt = [](float x, float y, bool inlier) {
        auto point = std::make_shared<EdgeTrackingPoint>();
        point->pixProjected = TooN::makeVector(x, y);
        point->isInlier = inlier;
        return point;
    };
    // Two cells of 50 px side by side (the box is 100..167 x 100..117): 7 attempts on the left,
    // 8 with 4 inliers on the right.
    std::vector<std::shared_ptr<EdgeTrackingPoint>> points;
    for (int i = 0; i < 7; ++i) points.push_back(pointAt(100.0f + i, 100.0f + i, true));
    for (int i = 0; i < 8; ++i) points.push_back(pointAt(160.0f + i, 110.0f + i, i % 2 == 0));
    EdgeTerms terms = termsWith(points);
    std::vector<float> grid = terms.calcInlier2AttGrid(50, 2);
    ASSERT_EQ(grid.size(), 2u);
    EXPECT_EQ(grid[0], -1.0f);
    EXPECT_FLOAT_EQ(grid[1], 0.5f);
    // A point on the far border of a box exactly two cells wide falls into the last cell.
    terms.allPoints.push_back(pointAt(200.0f, 110.0f, false));
    grid = terms.calcInlier2AttGrid(50, 2);
    ASSERT_EQ(grid.size(), 2u);
    EXPECT_FLOAT_EQ(grid[1], 4.0f / 9.0f);

    // One shared x: no width, no grid; nor for no points, no cells, or positions not finite.
    std::vector<std::shared_ptr<EdgeTrackingPoint>> column;
    for (int i = 0; i < 20; ++i) column.push_back(pointAt(300.0f, 10.0f * i, true));
    terms.allPoints = column;
    EXPECT_TRUE(terms.calcInlier2AttGrid(40, 5).empty());
    terms.allPoints.clear();
    EXPECT_TRUE(terms.calcInlier2AttGrid(40, 5).empty());
    terms.allPoints = points;
    EXPECT_TRUE(terms.calcInlier2AttGrid(40, 0).empty());
    terms.allPoints.push_back(pointAt(std::numeric_limits<float>::quiet_NaN(), 1e30f, true));
    terms.allPoints.push_back(pointAt(-1e30f, 1e30f, true));
    EXPECT_FALSE(terms.calcInlier2AttGrid(40, 5).empty());
}

// Matching at a new pose: the found points become active, the level's scale is taken, and the
// projections follow the pose.
TEST(EdgeTerms, UpdateStateMatchesAgainAtTheNewPoseWhenAsked) {
    const CameraModel_<float> camera = boxCamera();
    const TooN::SE3<float> truth = testing::boxPose();
    const GradientMatchImage image = testing::boxEdgeImage(camera, truth);
    EdgeTerms terms;
    terms.initialize(camera, truth);
    terms.setCurrentFrame(image, testing::boxEdgePoints());
    EdgeTerms::StateOptions options;
    options.rematch = true;
    options.level = 1;
    options.searchDistance = 3.0f;
    options.orientationWeight = 10.0f;
    options.tangentTolerance = 2.0f;
    options.totalWeight = 50.0f;
    terms.updateState(truth, &options);
    EXPECT_GT(terms.activePoints.size(), terms.allPoints.size() * 9 / 10);
    EXPECT_EQ(terms.levelScale, TooN::makeVector(0.25f, 0.25f));
    EXPECT_FLOAT_EQ(terms.pointWeight, 50.0f / static_cast<float>(terms.activePoints.size()));
    EXPECT_EQ(terms.orientationWeight, 10.0f);

    // Without the flag the matches stay; another term's record changes no setting.
    const std::size_t active = terms.activePoints.size();
    options.rematch = false;
    terms.updateState(testing::perturbed(truth, 20.0f, 0.1f), &options);
    EXPECT_EQ(terms.activePoints.size(), active);
    DemeterInterface::StateOptions other;
    terms.updateState(truth, &other);
    terms.updateState(truth, nullptr);
    EXPECT_EQ(terms.orientationWeight, 10.0f);
}

// A pixel edge lies anywhere within its pixel: the match moves to the vertex of the parabola
// through the gradient magnitudes across the edge, whichever way its gradient points, and stays
// where there is no peak or no room to measure one.
TEST(EdgeTerms, SubPixelRefinementMovesMatchesToTheMagnitudePeakAcrossTheEdge) {
    struct Case {
        TooN::Vector<2, float> found, gradient;
        float before, centre, after;  // magnitudes one pixel before, at and after along +x
        float expectedX;
    };
    const Case cases[] = {
        {TooN::makeVector(30.0f, 20.0f), TooN::makeVector(1.0f, 0.0f), 4.0f, 10.0f, 8.0f, 30.25f},
        {TooN::makeVector(30.0f, 20.0f), TooN::makeVector(-1.0f, 0.0f), 4.0f, 10.0f, 8.0f, 30.25f},
        {TooN::makeVector(30.0f, 20.0f), TooN::makeVector(1.0f, 0.0f), 8.0f, 10.0f, 4.0f, 29.75f},
        {TooN::makeVector(30.0f, 20.0f), TooN::makeVector(1.0f, 0.0f), 10.0f, 10.0f, 10.0f, 30.0f},  // no peak
        {TooN::makeVector(30.0f, 20.0f), TooN::makeVector(0.0f, 0.0f), 4.0f, 10.0f, 8.0f, 30.0f},    // no gradient
        {TooN::makeVector(3.0f, 20.0f), TooN::makeVector(1.0f, 0.0f), 4.0f, 10.0f, 8.0f, 3.0f},      // at the border
    };
    for (const Case& c : cases) {
        GradientMatchImage image({{64, 48}});
        Layer<std::int32_t>& squared = image.levels[0].squaredMagnitude;
        const int x = static_cast<int>(c.found[0]), y = static_cast<int>(c.found[1]);
        for (int row = y - 1; row <= y + 1; ++row) {
            squared.data[row * squared.stride + x - 1] = static_cast<std::int32_t>(c.before * c.before);
            squared.data[row * squared.stride + x] = static_cast<std::int32_t>(c.centre * c.centre);
            squared.data[row * squared.stride + x + 1] = static_cast<std::int32_t>(c.after * c.after);
        }
        const std::shared_ptr<EdgeTrackingPoint> point = matchedPoint(c.found, c.gradient);
        EdgeTerms terms = termsWith({point});
        terms.gradientMatchImage = &image;
        terms.refineMatchesToSubPixel();
        EXPECT_FLOAT_EQ(point->pixFound[0], c.expectedX) << c.before << " " << c.centre << " " << c.after;
        EXPECT_FLOAT_EQ(point->pixFound[1], c.found[1]);
    }
}

}  // namespace
}  // namespace ostrel
