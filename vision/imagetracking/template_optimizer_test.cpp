#include "vision/imagetracking/template_optimizer.h"

#include <TooN/Cholesky.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/free_image_test_user.h"
#include "vision/base/image_pyramid.h"
#include "vision/optimization/robust_loss.h"

namespace ostrel {
namespace {

using Matrix3 = TooN::Matrix<3, 3, float>;

const ostrel::testing::FreeImageUser freeImage;

CameraModel_<float> camera640() {
    CameraModel_<float> camera;
    camera.setupCameraWithParams(640, 480, {500.0f, 500.0f, 320.0f, 240.0f}, DistortionMode::None);
    return camera;
}

// A key frame of levels 0 and 1 (halved) from a 640 x 480 image.
KeyFrame frameOf(const Image<unsigned char>& image) {
    ImagePyramid pyramid;
    pyramid.buildPyramid(image, 0.5f, 2, false);
    KeyFrame frame;
    frame->levels.resize(2);
    for (int l = 0; l < 2; ++l) {
        frame->levels[l].im = pyramid.levels[l];
        frame->levels[l].scaleFactors = TooN::makeVector(float(1 << l), float(1 << l));
    }
    frame->cameraModel = camera640();
    return frame;
}

Image<unsigned char> loadGrey(const std::string& path) {
    Image<unsigned char> image;
    Image<unsigned char>::loadFromFile(path, image);
    if (image.channels != 1) Image<unsigned char>::convertToGreyscale(image, image);
    return image;
}

// From the template's continuous pixel coordinates (640 x 480, pixel i covering [i, i + 1)) to the
// full-size frame's, for a pose: plane point (u, v) = ((X - 320) / 640, (Y - 240) / 640).
Matrix3 fullHomography(const TooN::SE3<float>& pose) {
    Matrix3 Hpose = pose.get_rotation().get_matrix();
    Hpose.T()[2] += pose.get_translation();
    const Matrix3 K = TooN::Data(500.0f, 0.0f, 320.0f, 0.0f, 500.0f, 240.0f, 0.0f, 0.0f, 1.0f);
    const Matrix3 planeOfPixel = TooN::Data(1 / 640.0f, 0.0f, -0.5f, 0.0f, 1 / 640.0f, -0.375f, 0.0f, 0.0f, 1.0f);
    return K * Hpose * planeOfPixel;
}

TooN::Vector<2, float> apply(const Matrix3& H, float x, float y) {
    const TooN::Vector<3, float> p = H * TooN::makeVector(x, y, 1.0f);
    return TooN::makeVector(p[0] / p[2], p[1] / p[2]);
}

// The largest distance, in full-size frame pixels, between the template corners under two poses.
float cornerError(const TooN::SE3<float>& a, const TooN::SE3<float>& b) {
    float worst = 0.0f;
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, std::pair{640.0f, 0.0f}, std::pair{640.0f, 480.0f}, std::pair{0.0f, 480.0f}})
        worst = std::max(worst, TooN::norm(apply(fullHomography(a), x, y) - apply(fullHomography(b), x, y)));
    return worst;
}

std::string controlPoints(const TooN::SE3<float>& pose) {
    std::ostringstream points;
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, std::pair{640.0f, 0.0f}, std::pair{640.0f, 480.0f}, std::pair{0.0f, 480.0f}}) {
        const TooN::Vector<2, float> p = apply(fullHomography(pose), x, y);
        points << x << ',' << y << ' ' << p[0] << ',' << p[1] << ' ';
    }
    return points.str();
}

const TooN::SE3<float> kTruePose(TooN::SO3<float>(TooN::makeVector(0.12f, -0.15f, 0.05f)),
                                 TooN::makeVector(0.04f, -0.03f, 0.3f));

TooN::SE3<float> perturbed() {
    return TooN::SE3<float>::exp(TooN::makeVector(0.005f, -0.004f, 0.006f, 0.0025f, 0.002f, -0.0035f)) * kTruePose;
}

// The patch tracker's two starts: wide after a loss or while the pose is unstable, narrow while
// it tracks steadily.
struct Start {
    const char* name;
    double initialRadius;
    float occlusionThreshold;
};
constexpr Start kWide{"wide", 10000.0, 1.1f};
constexpr Start kNarrow{"narrow", 100.0, 0.8f};

TemplateOptimizer::Parameters patchTrackerParameters(const Start& start) {
    TemplateOptimizer::Parameters p;
    p.estimatorType = EstimatorTukey;
    p.sigmaFactor = 1.0f;
    p.maxIterations = 10;
    p.initialRadius = start.initialRadius;
    p.occlusionThreshold = start.occlusionThreshold;
    return p;
}

struct Pair {
    norvaso::testing::TempDir dir;
    Image<unsigned char> templ, frame;
};

// The template and the frame made by ImageMagick's perspective warp of it onto another photograph;
// with an occluder, the template's left 30 % in the frame is painted over.
void makePair(Pair& pair, bool occluded) {
    const auto astronaut = norvaso::testing::skimageImage("astronaut.png");
    ASSERT_TRUE(astronaut) << "python3-skimage's data folder is missing";
    std::string command = norvaso::testing::testData("tracking/template_pair.sh").string() + " " +
                          astronaut->parent_path().string() + " " + pair.dir.str() + " '" + controlPoints(kTruePose) + "'";
    if (occluded) {
        std::ostringstream polygon;
        for (auto [x, y] : {std::pair{0.0f, 0.0f}, std::pair{192.0f, 0.0f}, std::pair{192.0f, 480.0f}, std::pair{0.0f, 480.0f}}) {
            const TooN::Vector<2, float> p = apply(fullHomography(kTruePose), x, y);
            polygon << p[0] << ',' << p[1] << ' ';
        }
        command += " '" + polygon.str() + "'";
    }
    ASSERT_EQ(norvaso::testing::runCommand(command), 0) << command;
    pair.templ = loadGrey((pair.dir / "template.png").string());
    pair.frame = loadGrey((pair.dir / "frame.png").string());
    ASSERT_EQ(pair.templ.width, 640);
    ASSERT_EQ(pair.frame.width, 640);
}

// Each pair is made once per test run.
const Pair& realPair(bool occluded) {
    static Pair pairs[2];
    static bool made[2] = {false, false};
    if (!made[occluded]) {
        makePair(pairs[occluded], occluded);
        made[occluded] = pairs[occluded].frame.width == 640;
    }
    return pairs[occluded];
}

TemplateOptimizer optimizerFor(const Image<unsigned char>& templ, const Start& start = kWide) {
    TemplateOptimizer optimizer;
    Model2d model;
    model->width = templ.width;
    model->height = templ.height;
    model->image = templ;
    optimizer.initialize(model, kTruePose, false);
    optimizer.parameters = patchTrackerParameters(start);
    return optimizer;
}

// From about 5 px at the corners, with either start of the patch tracker; the verification then
// fills the local maps.
TEST(TemplateOptimizerTest, ConvergesOnARealPairAndVerifies) {
    const Pair& pair = realPair(false);
    ASSERT_EQ(pair.frame.width, 640);
    for (const Start& start : {kWide, kNarrow}) {
        SCOPED_TRACE(start.name);
        TemplateOptimizer optimizer = optimizerFor(pair.templ, start);
        TooN::SE3<float> pose = perturbed();
        const float startError = cornerError(pose, kTruePose);
        EXPECT_GT(startError, 4.0f);
        EXPECT_LT(startError, 7.0f);
        EXPECT_TRUE(optimizer.optimize(frameOf(pair.frame), pose, 0.0f, 1));
        EXPECT_LT(cornerError(pose, kTruePose), 1.0f) << "from " << startError;
        EXPECT_GT(optimizer.acceptedSteps, 1);
        EXPECT_LT(optimizer.occludedFraction, 0.1f);
        EXPECT_EQ(optimizer.templateMeanMap.width, 80);
    }
}

// After a verification the next alignment (the next frame) normalises with the local maps; from
// the same start as the first alignment it converges as well.
TEST(TemplateOptimizerTest, LocalNormalisationConvergesFromTheSameStart) {
    for (bool occluded : {false, true}) {
        SCOPED_TRACE(occluded ? "occluded" : "clear");
        const Pair& pair = realPair(occluded);
        ASSERT_EQ(pair.frame.width, 640);
        TemplateOptimizer optimizer = optimizerFor(pair.templ, kNarrow);
        TooN::SE3<float> first = perturbed();
        optimizer.optimize(frameOf(pair.frame), first, 0.0f, 1);
        ASSERT_EQ(optimizer.templateMeanMap.width, 80);

        TooN::SE3<float> pose = perturbed();
        EXPECT_TRUE(optimizer.optimize(frameOf(pair.frame), pose, 0.0f, 1));
        EXPECT_EQ(optimizer.warpedScale, 1.0f);  // local mode: no global normalisation
        EXPECT_EQ(optimizer.warpedOffset, 0.0f);
        EXPECT_LT(cornerError(pose, kTruePose), 1.0f);
    }
}

TEST(TemplateOptimizerTest, ThirtyPercentOccludedIsFlaggedAndStillConverges) {
    const Pair& pair = realPair(true);
    ASSERT_EQ(pair.frame.width, 640);
    TemplateOptimizer optimizer = optimizerFor(pair.templ, kNarrow);
    TooN::SE3<float> pose = perturbed();
    optimizer.optimize(frameOf(pair.frame), pose, 0.0f, 1);
    EXPECT_LT(cornerError(pose, kTruePose), 1.0f);
    EXPECT_GT(optimizer.occludedFraction, 0.2f);
    EXPECT_LT(optimizer.occludedFraction, 0.45f);
    // The flagged cells are on the painted side.
    int left = 0, right = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) (x < 40 ? left : right) += *optimizer.occlusionMap.ptr(x, y);
    EXPECT_GT(left, 10 * right);
    // Once the occlusion map excludes them, the next alignment converges as well and verifies.
    TooN::SE3<float> again = pose;
    EXPECT_TRUE(optimizer.optimize(frameOf(pair.frame), again, 0.0f, 1));
    EXPECT_LT(cornerError(again, kTruePose), 1.0f);
}

TEST(TemplateOptimizerTest, NoIterationsOnlyVerifiesAndReturnsTheCoercedPose) {
    const Pair& pair = realPair(false);
    ASSERT_EQ(pair.frame.width, 640);
    TemplateOptimizer optimizer = optimizerFor(pair.templ);
    optimizer.parameters.maxIterations = 0;
    TooN::SE3<float> pose = kTruePose;
    EXPECT_TRUE(optimizer.optimize(frameOf(pair.frame), pose, 0.0f, 1));
    EXPECT_LT(cornerError(pose, kTruePose), 1e-3f);
    EXPECT_EQ(optimizer.acceptedSteps, 0);
    // A pose far off does not verify.
    TooN::SE3<float> wrong = TooN::SE3<float>::exp(TooN::makeVector(0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 0.3f)) * kTruePose;
    optimizer.reset();
    EXPECT_FALSE(optimizer.optimize(frameOf(pair.frame), wrong, 0.0f, 1));
}

TEST(TemplateOptimizerTest, CurrentLevelIsTheNearestPixelCount) {
    TemplateOptimizer optimizer;
    Model2d model;
    model->image = Image<unsigned char>(640, 480, nullptr, FrameColorSpaceGreyscale);
    optimizer.initialize(model, TooN::SE3<float>(), false);
    // Levels of 160 x 120, 80 x 60 and 40 x 30: 19200, 4800 and 1200 pixels.
    struct Case {
        float size;
        int level;
    };
    for (const Case c : {Case{4000, 2}, Case{4800, 2}, Case{12000, 2}, Case{12001, 1}, Case{19200, 1},
                         Case{48000, 1}, Case{48001, 0}, Case{76800, 0}, Case{1e9f, 0}, Case{0, 2}})
        EXPECT_EQ(optimizer.getCurrentLevel(c.size), c.level) << c.size;
}

// A smooth frame and a template that is the frame sampled through the warp at `pose`, so that
// template and warped image agree there and the mean gradient is the warped image's own; the
// normalisation is local with offset 0 and factor 0.5 (residual = 0.5 (T - I)).
struct SmoothScene {
    Image<unsigned char> frameImage{320, 240, nullptr, FrameColorSpaceGreyscale};
    CameraModel_<float> camera;
    TemplateOptimizer optimizer;
    Image<unsigned char> templ{96, 72, nullptr, FrameColorSpaceGreyscale};
    SBImage image;
    TooN::SE3<float> pose{TooN::SO3<float>(TooN::makeVector(0.1f, -0.2f, 0.05f)), TooN::makeVector(0.05f, 0.02f, 0.4f)};

    SmoothScene() {
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                *frameImage.ptr(x, y) = static_cast<unsigned char>(
                    128 + 50 * std::sin(0.09 * x + 0.02 * y) + 40 * std::cos(0.07 * y - 0.03 * x));
        camera.setupCameraWithParams(320, 240, {250.0f, 250.0f, 160.0f, 120.0f}, DistortionMode::None);
        optimizer.pose = pose;
        optimizer.setTemplateGeometry(96, 72, camera);
        Image<unsigned char> mask(96, 72, nullptr, FrameColorSpaceGreyscale);
        std::memset(mask.data, 1, 96 * 72);
        Image<float> warped;
        optimizer.warpOpt(warped, frameImage, templ, mask, optimizer.warpMatrix(pose, camera), 0);
        for (int i = 0; i < 96 * 72; ++i)
            templ.data[i] = static_cast<unsigned char>(std::lround(std::max(0.0f, warped.data[i])));
        image = SBImage(templ, Image<unsigned char>(), 1);
        for (Image<float>* map : {&optimizer.warpedMeanMap, &optimizer.templateMeanMap, &optimizer.warpedScaleMap,
                                  &optimizer.templateScaleMap})
            map->resize(96, 72, nullptr, 0, FrameColorSpaceGreyscale);
        std::fill(optimizer.warpedScaleMap.data, optimizer.warpedScaleMap.data + 96 * 72, 0.5f);
        std::fill(optimizer.templateScaleMap.data, optimizer.templateScaleMap.data + 96 * 72, 0.5f);
    }

    // The pose moved by delta under the update rule: t += R dt, R := R exp(dw).
    TooN::SE3<float> stepped(const TooN::SE3<float>& from, const TooN::Vector<6, float>& delta) const {
        return TooN::SE3<float>(from.get_rotation() * TooN::SO3<float>::exp(delta.slice<3, 3>()),
                                from.get_translation() + from.get_rotation() * delta.slice<0, 3>());
    }
};

TEST(TemplateOptimizerTest, JacobianRowsAreDerivativesOfTheResidualUnderTheUpdate) {
    SmoothScene scene;
    TemplateOptimizer& optimizer = scene.optimizer;
    const Image<unsigned char>& templ = scene.templ;
    const SBImage& image = scene.image;
    const Image<unsigned char>& frameImage = scene.frameImage;
    const CameraModel_<float>& camera = scene.camera;

    const std::size_t pixels = 96 * 72;
    const auto residualsAt = [&](const TooN::SE3<float>& at, std::vector<float>& residuals,
                                 std::vector<TooN::Vector<6, float>>& jacobians) {
        std::vector<float> squared(pixels);
        residuals.assign(pixels, 0.0f);
        jacobians.assign(pixels, TooN::Zeros);
        optimizer.pose = at;
        Image<float> sampled;
        optimizer.warpOpt(sampled, frameImage, templ, image.maskPyramid.levels[0], optimizer.warpMatrix(at, camera), 0);
        return optimizer.calculateResidualsAndJacobiansOpt(sampled, templ, image.gradients[0], image.weights[0], 1,
                                                           residuals, squared, jacobians);
    };
    const TooN::SE3<float> base = optimizer.pose;
    std::vector<float> residuals;
    std::vector<TooN::Vector<6, float>> jacobians;
    ASSERT_GT(residualsAt(base, residuals, jacobians), 4000);

    const auto stepped = [&](int k, float h) {
        TooN::Vector<6, float> delta = TooN::Zeros;
        delta[k] = h;
        return scene.stepped(base, delta);
    };
    const float steps[6] = {2e-3f, 2e-3f, 4e-3f, 4e-3f, 4e-3f, 4e-3f};
    for (int k = 0; k < 6; ++k) {
        std::vector<float> plus, minus;
        std::vector<TooN::Vector<6, float>> unused;
        residualsAt(stepped(k, steps[k]), plus, unused);
        residualsAt(stepped(k, -steps[k]), minus, unused);
        // Least-squares slope and correlation of the analytic against the numeric column over the
        // pixels inside the template's gradient border.
        double sxy = 0, sxx = 0, syy = 0;
        for (int y = 3; y < 69; ++y)
            for (int x = 3; x < 93; ++x) {
                const std::size_t i = std::size_t(y) * 96 + x;
                const double numeric = -(plus[i] - minus[i]) / (2.0 * steps[k]);
                const double analytic = jacobians[i][k];
                sxy += analytic * numeric;
                sxx += numeric * numeric;
                syy += analytic * analytic;
            }
        EXPECT_NEAR(sxy / sxx, 1.0, 0.08) << "column " << k;
        EXPECT_GT(sxy / std::sqrt(sxx * syy), 0.97) << "column " << k;
    }
}

// The trust region compares the decrease that the normal equations predict for a step with the
// decrease of the cost it measures; for a small Gauss-Newton step of plain squares the two agree.
TEST(TemplateOptimizerTest, GainRatioOfASmallStepIsNearOne) {
    SmoothScene scene;
    TemplateOptimizer& optimizer = scene.optimizer;
    optimizer.parameters.estimatorType = EstimatorNone;
    const std::size_t pixels = 96 * 72;
    std::vector<float> residuals(pixels), squared(pixels);
    std::vector<TooN::Vector<6, float>> jacobians(pixels);
    const auto system = [&](const TooN::SE3<float>& at, float& cost, float& systemCost, TooN::Vector<6, float>& b,
                            TooN::Matrix<6, 6, float>& A) {
        optimizer.pose = at;
        return optimizer.getSystem(scene.camera, scene.frameImage, scene.templ, scene.image.gradients[0],
                                   scene.image.maskPyramid.levels[0], scene.image.weights[0], residuals, squared,
                                   jacobians, cost, systemCost, b, A);
    };
    const TooN::SE3<float> start = scene.stepped(scene.pose, TooN::makeVector(2e-3f, -1e-3f, 1e-3f, 1e-3f, -2e-3f, 1e-3f));
    float cost, systemCost, newCost, newSystemCost;
    TooN::Vector<6, float> b, unusedB;
    TooN::Matrix<6, 6, float> A, unusedA;
    ASSERT_TRUE(system(start, cost, systemCost, b, A));
    const TooN::Vector<6, float> delta = TooN::Cholesky<6, float>(A).backsub(b);
    ASSERT_TRUE(system(scene.stepped(start, delta), newCost, newSystemCost, unusedB, unusedA));
    const float predicted = delta * (b - 0.5f * (A * delta));
    EXPECT_GT(predicted, 0.0f);
    EXPECT_NEAR((systemCost - newSystemCost) / predicted, 1.0f, 0.2f);
    // The reported cost is that of the weighted residuals: smaller by the template weights.
    EXPECT_LT(cost, 0.1f * systemCost);
}

TEST(TemplateOptimizerTest, TrustRegionAcceptanceAndRadius) {
    LMFunctions<float> lm;
    lm.resetState();
    lm.currentCost = lm.referenceCost = lm.minimumCost = lm.candidateCost = 2.0f;
    float radius = 100.0f;
    // Gain ratio exactly 0.001: rejected; the radius halves, then quarters.
    EXPECT_FALSE(TemplateOptimizer::updateTrustRegion(lm, 1.0f, 1000.0f, radius));
    EXPECT_EQ(radius, 50.0f);
    EXPECT_FALSE(TemplateOptimizer::updateTrustRegion(lm, 1.0f, 1000.0f, radius));
    EXPECT_EQ(radius, 12.5f);
    // A NaN ratio rejects.
    EXPECT_FALSE(TemplateOptimizer::updateTrustRegion(lm, std::nanf(""), 1.0f, radius));
    // A perfect prediction (ratio 1) triples the radius and resets the decrease factor.
    radius = 10.0f;
    EXPECT_TRUE(TemplateOptimizer::updateTrustRegion(lm, 1.0f, 1.0f, radius));
    EXPECT_NEAR(radius, 30.0f, 1e-4f);
    EXPECT_EQ(lm.decreaseFactor, 2.0f);
    EXPECT_EQ(lm.currentCost, 1.0f);
    EXPECT_EQ(lm.minimumCost, 1.0f);
    EXPECT_EQ(lm.referenceCost, 1.0f);  // a new minimum moves the reference at once
    // A ratio of 0.5 keeps the radius.
    radius = 10.0f;
    EXPECT_TRUE(TemplateOptimizer::updateTrustRegion(lm, 0.5f, 1.0f, radius));
    EXPECT_NEAR(radius, 10.0f, 1e-5f);
}

TEST(TemplateOptimizerTest, NormalisationIsGlobalAfterResetAndNeverInfinite) {
    Image<unsigned char> templ(40, 30, nullptr, FrameColorSpaceGreyscale);
    for (int i = 0; i < 40 * 30; ++i) templ.data[i] = static_cast<unsigned char>(i % 7 * 20);
    Image<unsigned char> mask(40, 30, nullptr, FrameColorSpaceGreyscale);
    std::memset(mask.data, 1, 40 * 30);
    Image<unsigned char> uniform(60, 50, nullptr, FrameColorSpaceGreyscale);
    std::memset(uniform.data, 90, 60 * 50);
    TemplateOptimizer optimizer;
    const Matrix3 identity = TooN::Identity;
    Image<float> warped;
    ASSERT_TRUE(optimizer.warpOpt(warped, uniform, templ, mask, identity, 0));
    // Global: the medians, and a uniform frame gives factor 1 instead of infinity.
    EXPECT_EQ(optimizer.warpedOffset, 90.0f);
    EXPECT_EQ(optimizer.warpedScale, 1.0f);
    EXPECT_EQ(optimizer.templateOffset, 60.0f);
    EXPECT_NEAR(optimizer.templateScale, 1.0f / 80.0f, 1e-7f);

    // Residuals stay numbers, so the robust scale is one.
    const SBImage image(templ, Image<unsigned char>(), 1);
    optimizer.setTemplateGeometry(40, 30, camera640());
    std::vector<float> residuals(1200), squared(1200);
    std::vector<TooN::Vector<6, float>> jacobians(1200);
    const int count = optimizer.calculateResidualsAndJacobiansOpt(warped, templ, image.gradients[0], image.weights[0], 1,
                                                                  residuals, squared, jacobians);
    EXPECT_GT(count, 0);
    for (float z : squared) EXPECT_FALSE(std::isnan(z));

    // A verification fills the maps: local mode gives the identity normalisation; reset empties them.
    optimizer.verifyWithNCC(uniform, templ, mask, identity);
    EXPECT_EQ(optimizer.templateMeanMap.width, 40);
    optimizer.warpOpt(warped, uniform, templ, mask, identity, 0);
    EXPECT_EQ(optimizer.templateOffset, 0.0f);
    EXPECT_EQ(optimizer.templateScale, 1.0f);
    optimizer.reset();
    EXPECT_EQ(optimizer.templateMeanMap.width, 0);
    EXPECT_EQ(optimizer.occlusionMap.width, 0);
    optimizer.warpOpt(warped, uniform, templ, mask, identity, 0);
    EXPECT_EQ(optimizer.templateOffset, 60.0f);
}

// At least half the residuals exactly 0 (a perfect alignment) give a zero robust scale; the
// robust losses would be 0 / 0 there, so the system falls back to plain squares.
TEST(TemplateOptimizerTest, ZeroRobustScaleGivesAFiniteSystem) {
    TemplateOptimizer optimizer;
    optimizer.templateWidth = 6;
    optimizer.templateHeight = 3;
    std::vector<float> residuals(18, 0.0f), squared(18, std::numeric_limits<float>::max());
    std::vector<TooN::Vector<6, float>> jacobians(18, TooN::Vector<6, float>(TooN::Ones));
    for (int x = 1; x < 5; ++x) squared[6 + x] = 0.0f;
    residuals[6 + 4] = 0.5f;
    squared[6 + 4] = 0.25f;
    for (int type : {1, 2, 3, 5}) {
        optimizer.parameters.estimatorType = type;
        std::vector<float> z = squared;
        const float threshold = optimizer.calculateSigma(z, 4);
        EXPECT_EQ(threshold, 0.0f);
        TooN::Vector<6, float> b = TooN::Zeros;
        TooN::Matrix<6, 6, float> A = TooN::Zeros;
        float systemCost = 0.0f;
        const float cost =
            optimizer.calculateWeightsAndSetupEquationSystemOpt(residuals, jacobians, squared, 1, threshold, b, A, systemCost);
        EXPECT_FLOAT_EQ(cost, 0.125f) << type;
        EXPECT_FLOAT_EQ(systemCost, 0.125f) << type;
        EXPECT_FLOAT_EQ(A(0, 5), 4.0f) << type;
        EXPECT_FLOAT_EQ(b[2], 0.5f) << type;
    }
}

TEST(TemplateOptimizerTest, MapsOfAnotherLevelAreDropped) {
    const Pair& pair = realPair(false);
    ASSERT_EQ(pair.frame.width, 640);
    TemplateOptimizer optimizer = optimizerFor(pair.templ);
    TooN::SE3<float> pose = perturbed();
    ASSERT_TRUE(optimizer.optimize(frameOf(pair.frame), pose, 0.0f, 1));
    ASSERT_EQ(optimizer.templateMeanMap.width, 80);
    // Level 0 is 160 x 120: the level-1 maps are emptied, not read beyond their size.
    pose = perturbed();
    optimizer.optimize(frameOf(pair.frame), pose, 0.0f, 0);
    EXPECT_EQ(optimizer.occlusionMap.width, 160);
    EXPECT_LT(cornerError(pose, kTruePose), 1.0f);
}

}  // namespace
}  // namespace ostrel
