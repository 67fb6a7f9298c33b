#include "vision/imagetracking/pose_inertia_term.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ostrel {
namespace {

TooN::SE3<float> poseOf(TooN::Vector<3, float> rotation, TooN::Vector<3, float> translation) {
    return TooN::SE3<float>(TooN::SO3<float>(rotation), translation);
}

PoseInertiaTerm termWithHistory(int count, const TooN::SE3<float>& pose) {
    PoseInertiaTerm term;
    for (int i = 0; i < count; ++i) term.addPoseToHistory(pose);
    return term;
}

TEST(PoseInertiaTermTest, ConfidenceFollowsTheHistoryLength) {
    const TooN::SE3<float> pose = poseOf(TooN::makeVector(0.1f, 0.2f, -0.1f), TooN::makeVector(0.3f, -0.2f, 2.0f));
    PoseInertiaTerm term;
    EXPECT_EQ(term.historyConfidence, 0.0f);
    EXPECT_EQ(TooN::norm(term.meanTranslation), 0.0f);
    const float expected[] = {0.0f, 0.05f, 0.05f + 0.95f / 18, 0.05f + 0.95f * 2 / 18};
    for (int n = 1; n <= 22; ++n) {
        term.addPoseToHistory(pose);
        EXPECT_EQ(static_cast<int>(term.poseHistory.size()), std::min(n, 20));
        if (n <= 4) {
            EXPECT_NEAR(term.historyConfidence, expected[n - 1], 1e-6f) << n;
        }
        if (n >= 20) {
            EXPECT_NEAR(term.historyConfidence, 1.0f, 1e-6f);
        }
    }
    // A single pose: the mean is that pose.
    PoseInertiaTerm single = termWithHistory(1, pose);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(single.meanTranslation[i], pose.get_translation()[i], 1e-6f);
        EXPECT_NEAR(single.meanRotation[i], TooN::makeVector(0.1f, 0.2f, -0.1f)[i], 1e-6f);
    }
    single.initialize(CameraModel_<float>(), pose);
    EXPECT_TRUE(single.poseHistory.empty());
    EXPECT_EQ(TooN::norm(single.meanRotation), 0.0f);
}

TEST(PoseInertiaTermTest, MeanWeighsNewerPosesByTheGeometricRule) {
    PoseInertiaTerm term;
    term.addPoseToHistory(poseOf(TooN::Zeros, TooN::makeVector(1.0f, 0.0f, 2.0f)));
    term.addPoseToHistory(poseOf(TooN::Zeros, TooN::makeVector(1.0f, 0.0f, 2.0f + 1e-3f)));
    // n = 2: base = 18 * 0.39 / 20 + 1.11, exponents 19 and 20.
    const double base = 18 * 0.39 / 20 + 1.11;
    const double w0 = std::pow(base, 19), w1 = std::pow(base, 20);
    EXPECT_NEAR(term.meanTranslation[2], (w0 * 2.0 + w1 * 2.001) / (w0 + w1), 1e-6);
}

TEST(PoseInertiaTermTest, PosesFarFromTheMeanTrimTheHistory) {
    // Twelve identical poses; the new pose differs by a rotation of d radians only.
    struct Case {
        float d;
        int removed;
    };
    for (const Case c : {Case{0.005f, 0}, Case{0.05f, 5}, Case{0.09f, 10}, Case{0.5f, 10}}) {
        PoseInertiaTerm term = termWithHistory(12, poseOf(TooN::Zeros, TooN::makeVector(0.0f, 0.0f, 1.0f)));
        term.addPoseToHistory(poseOf(TooN::makeVector(c.d, 0.0f, 0.0f), TooN::makeVector(0.0f, 0.0f, 1.0f)));
        EXPECT_EQ(static_cast<int>(term.poseHistory.size()), 12 - c.removed + 1) << c.d;
    }
    // The count is limited to the history's size.
    PoseInertiaTerm shortTerm = termWithHistory(3, TooN::SE3<float>());
    shortTerm.addPoseToHistory(poseOf(TooN::makeVector(0.0f, 0.3f, 0.0f), TooN::Zeros));
    EXPECT_EQ(shortTerm.poseHistory.size(), 1u);
}

TEST(PoseInertiaTermTest, RobustLossRowsAtTheScale) {
    PoseInertiaTerm term;
    TooN::SE3<float> pose;
    PoseInertiaTerm::StateOptions options;
    options.weight = 4.0f;
    term.updateState(pose, &options);
    const std::vector<float> residuals = {0.6f, 0.0f, 0.0f, 0.0f, 0.8f, 0.0f, 123.0f};  // e = 1 (the 7th is ignored)
    std::vector<float> weights(7, -1.0f);
    struct Case {
        EstimatorType type;
        float scale, cost, weight;
    };
    const float e = 0.6f * 0.6f + 0.8f * 0.8f;
    for (const Case c : {Case{EstimatorHuber, e, e, 1.0f}, Case{EstimatorTukey, e, e / 3, 0.0f},
                         Case{EstimatorCauchy, e, e * std::log(2.0f), 0.5f},
                         Case{EstimatorSoftL1, e, 2 * e * (std::sqrt(2.0f) - 1), 1 / std::sqrt(2.0f)},
                         Case{EstimatorNone, 0.3f, e, 1.0f}, Case{EstimatorSquared, 0.3f, e, 1.0f},
                         Case{EstimatorHuber, 0.25f, 2 * 0.5f * std::sqrt(e) - 0.25f, 0.5f / std::sqrt(e)},
                         Case{EstimatorTukey, 0.25f, 0.25f / 3, 0.0f}}) {
        SCOPED_TRACE(int(c.type));
        EXPECT_NEAR(term.calculateCostAndWeight(c.type, residuals, c.scale, weights), 0.5f * c.cost * 4.0f, 1e-5f);
        for (float w : weights) EXPECT_NEAR(w, c.weight * 4.0f, 1e-5f);
    }
    EXPECT_EQ(term.calculateSigma(EstimatorTukey, 1.0f, residuals), 0.0f);
}

// Lists shorter than the term's six residuals, six rows and one error are refused, not written
// past (under the address sanitizer a write past them stops the test).
TEST(PoseInertiaTermTest, ShortListsAreRefused) {
    PoseInertiaTerm term;
    PoseInertiaTerm::StateOptions options;
    term.updateState(TooN::SE3<float>(), &options);
    struct Case {
        std::size_t residuals, jacobians, squared;
    };
    for (const Case c : {Case{5, 6, 1}, Case{6, 5, 1}, Case{6, 6, 0}, Case{0, 0, 0}}) {
        std::vector<float> residuals(c.residuals, 7.0f), squared(c.squared, 7.0f);
        std::vector<TooN::Vector<6, float>> jacobians(c.jacobians, TooN::Zeros);
        EXPECT_FALSE(term.evaluateResidualsAndJacobians(residuals, jacobians, squared))
            << c.residuals << " " << c.jacobians << " " << c.squared;
        for (const float r : residuals) EXPECT_EQ(7.0f, r);
    }
    std::vector<float> weights(3, -1.0f);
    EXPECT_EQ(0.0f, term.calculateCostAndWeight(EstimatorHuber, std::vector<float>(5, 1.0f), 1.0f, weights));
    EXPECT_EQ(std::vector<float>(3, 0.0f), weights);
}

// Residuals of the term at exp(delta) * pose.
std::vector<float> residualsAt(PoseInertiaTerm& term, const TooN::SE3<float>& pose, const TooN::Vector<6, float>& delta) {
    PoseInertiaTerm::StateOptions options;
    term.updateState(TooN::SE3<float>::exp(delta) * pose, &options);
    std::vector<float> residuals(6);
    std::vector<TooN::Vector<6, float>> jacobians(6);
    std::vector<float> squared(1);
    EXPECT_TRUE(term.evaluateResidualsAndJacobians(residuals, jacobians, squared));
    return residuals;
}

// The rows are derivatives of the negated residuals under the camera-side update exp(delta) * pose;
// the rotation rows (-P) are exact where the pose meets the mean and first-order near it.
TEST(PoseInertiaTermTest, JacobianMatchesNumericDerivatives) {
    for (float offset : {0.0f, 0.02f, 0.05f}) {
        SCOPED_TRACE(offset);
        PoseInertiaTerm term = termWithHistory(5, poseOf(TooN::makeVector(0.3f, -0.2f, 0.1f), TooN::makeVector(0.2f, 0.1f, 1.5f)));
        const TooN::SE3<float> pose = poseOf(TooN::makeVector(0.3f + offset, -0.2f, 0.1f - offset), TooN::makeVector(0.25f, 0.1f, 1.4f));
        PoseInertiaTerm::StateOptions options;
        term.updateState(pose, &options);
        std::vector<float> residuals(6), squared(1);
        std::vector<TooN::Vector<6, float>> jacobians(6);
        ASSERT_TRUE(term.evaluateResidualsAndJacobians(residuals, jacobians, squared));
        float sum = 0;
        for (float r : residuals) sum += r * r;
        EXPECT_NEAR(squared[0], sum, 1e-6f);

        const float h = 1e-3f;
        for (int k = 0; k < 6; ++k) {
            TooN::Vector<6, float> delta = TooN::Zeros;
            delta[k] = h;
            const std::vector<float> plus = residualsAt(term, pose, delta);
            delta[k] = -h;
            const std::vector<float> minus = residualsAt(term, pose, delta);
            for (int row = 0; row < 6; ++row) {
                // Translation rows are checked against translation steps only: the rotation of
                // exp(delta) also moves the translation, which the term leaves out.
                if (row < 3 && k >= 3) continue;
                const float numeric = -(plus[row] - minus[row]) / (2 * h);
                const float tolerance = row < 3 ? 2e-3f : 2e-3f + 1.5f * offset;
                EXPECT_NEAR(jacobians[row][k], numeric, tolerance) << "row " << row << " column " << k;
            }
        }
    }
}

TEST(PoseInertiaTermTest, RotationVectorKeepsTheAngleWithinPi) {
    for (const TooN::Vector<3, float>& v : {TooN::makeVector(0.0f, 0.0f, 0.0f), TooN::makeVector(0.4f, -1.2f, 0.7f),
                                           TooN::makeVector(0.0f, 3.0f, 0.0f), TooN::makeVector(-3.1f, 0.0f, 0.0f)}) {
        const TooN::Vector<3, float> r = PoseInertiaTerm::rotationVector(TooN::SO3<float>(v));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], v[i], 2e-5f);
    }
}

}  // namespace
}  // namespace ostrel
