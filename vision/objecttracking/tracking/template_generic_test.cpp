#include "vision/objecttracking/tracking/template_generic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/capture.h"
#include "vision/objecttracking/gpu/gpu_edge_renderer_testing.h"
#include "vision/objecttracking/tracking/template_testing.h"
#include "vision/optimization/robust_loss.h"

namespace ostrel {
// A named namespace: this file shares one translation unit with the other tracking tests.
namespace template_generic_test {

using TooN::makeVector;

constexpr int kWidth = 160;
constexpr int kHeight = 120;

CameraModel_<float> templateCamera() {
    return testing::pinholeCamera(kWidth, kHeight, 60.0f);
}

TooN::SE3<float> frontalPose() {
    return testing::lookAt(makeVector(0.0f, 0.0f, -3.0f), makeVector(0.0f, 0.0f, 0.0f));
}

std::size_t pointCount(const TemplateGeneric& term) {
    return term.renderer().points().size();
}

// ---- sampling the textured mesh ----

TEST(TemplateGeneric, SamplesTexturesAtFullSizeBelowTheBoundAndHalvesLargeOnes) {
    struct Case {
        int width, height;
        std::size_t points;
    };
    // 1024 / 170 gives 6: halved three times (6, 3, 1.5). Summed sides below 170: every texel.
    // 340 / 170 gives 2: halved while the factor's whole part stays 1 or more (2, 1), so the larger
    // side ends between 85 and 170 samples.
    for (const Case& c : {Case{1024, 1024, 128u * 128u}, Case{100, 60, 6000u}, Case{340, 20, 85u * 5u}}) {
        SCOPED_TRACE(c.width);
        Mesh mesh;
        const Layer<unsigned char> image = testing::greyImage(c.width, c.height, [](int x, int y) { return (x * 7 + y * 3) % 256; });
        testing::addTexturedPlane(mesh, 0.0f, 0, &image);
        Map map;
        testing::giveMesh(map, testing::finished(mesh));
        TemplateGeneric term(map);
        term.initialize(templateCamera(), frontalPose());
        EXPECT_TRUE(term.initialised());
        EXPECT_EQ(pointCount(term), c.points);
        EXPECT_EQ(term.renderer().depthTolerance(), 0.01f);
    }
}

TEST(TemplateGeneric, SamplesOfAHalvedTextureLieWhereTheTexelsTheyAverageAre) {
    // A ramp of 0.75 per texel across 340 columns: halved twice (340 / 170 gives 2) to 85
    // samples, each the mean of four columns. The value at model x must be the ramp's value
    // there: texel u (centre u + 1/2) lies at x = -1 + 2 u / 340.
    Mesh mesh;
    const Layer<unsigned char> image = testing::greyImage(340, 20, [](int x, int) { return 0.75 * x; });
    testing::addTexturedPlane(mesh, 0.0f, 0, &image);
    Map map;
    testing::giveMesh(map, testing::finished(mesh));
    TemplateGeneric term(map);
    term.initialize(templateCamera(), frontalPose());
    ASSERT_EQ(pointCount(term), 85u * 5u);
    double offset = 0.0;
    for (const auto& point : term.renderer().points()) {
        const double u = (point->worldPos[0] + 1.0) * 340.0 / 2.0;
        offset += point->pixValue - 0.75 * (u - 0.5);
    }
    // Only the integer rounding of the averages is left (a sample at the first of its four
    // columns is 1.1 off).
    EXPECT_LT(std::fabs(offset / static_cast<double>(pointCount(term))), 0.6);
}

// A 6-column RGBA texture as the reader leaves it (padded to 8 columns of zero bytes, coordinates
// scaled by 6 / 8), laid twice across the plane: every texel gives a point on each copy, the
// padding none.
TEST(TemplateGeneric, RepeatedTexturesGiveAPointPerCopyAndThePaddingNone) {
    const int values[] = {30, 60, 90, 120, 150, 180, 0, 0};
    Layer<unsigned char> padded = testing::columnImage(8, 4, 4, [&](int x) { return values[x]; });
    for (int y = 0; y < 4; ++y)
        for (int x = 6; x < 8; ++x) padded.ptr(x, y)[3] = 0;
    Mesh mesh;
    testing::addTexturedPlane(mesh, 0.0f, 0, &padded);
    for (auto& [key, uvw] : mesh.subMeshes[0].indivTexCoords) uvw[0] *= 2.0f * 6.0f / 8.0f;
    Map map;
    testing::giveMesh(map, testing::finished(mesh));
    TemplateGeneric term(map);
    term.initialize(templateCamera(), frontalPose());
    const auto& points = term.renderer().points();
    ASSERT_EQ(points.size(), 2u * 6u * 4u);
    for (const auto& point : points) {
        // Copy c of texel j spans x from -1 + (6 c + j) / 6 on: its centre at (6 c + j + 1/2) / 6.
        const float texel = (point->worldPos[0] + 1.0f) * 6.0f;
        const int j = static_cast<int>(texel) % 6;
        EXPECT_NEAR(texel - std::floor(texel), 0.5f, 1e-4f);
        EXPECT_EQ(point->pixValue, values[j]) << point->worldPos[0];
    }
}

TEST(TemplateGeneric, SubMeshesWithoutCoordinatesOrTextureGiveNoPointsAndTheOthersKeepTheirPlace) {
    Mesh mesh;
    const Layer<unsigned char> small = testing::greyImage(8, 6, [](int x, int) { return 10 * x; });
    const Layer<unsigned char> other = testing::greyImage(4, 4, [](int, int y) { return 20 * y; });
    testing::addTexturedPlane(mesh, 5.0f, 0, &small, false);  // one coordinate key only
    testing::addTexturedPlane(mesh, 0.0f, 1, &small);
    testing::addTexturedPlane(mesh, 3.0f, 9, nullptr);         // texture 9 does not exist
    testing::addTexturedPlane(mesh, 1.0f, 2, &other);
    Map map;
    testing::giveMesh(map, testing::finished(mesh));
    TemplateGeneric term(map);
    norvaso::testing::CapturedFd out(1);
    term.initialize(templateCamera(), frontalPose());
    ASSERT_EQ(pointCount(term), 8u * 6u + 4u * 4u);
    const auto& points = term.renderer().points();
    // Row-major samples, sub-mesh after sub-mesh, each on its own plane.
    EXPECT_EQ(points[0]->worldPos[2], 0.0f);
    EXPECT_EQ(points[47]->worldPos[2], 0.0f);
    EXPECT_EQ(points[48]->worldPos[2], 1.0f);
    EXPECT_EQ(points[1]->pixValue, 10);
    EXPECT_EQ(points[48 + 4]->pixValue, 20);
    EXPECT_NEAR(points[1]->worldPos[0], -1.0f + 2.0f * 1.5f / 8.0f, 1e-5f);
}

TEST(TemplateGeneric, InverseVarianceAndSpecularWeightOfTheSamples) {
    const Layer<unsigned char> flat = testing::greyImage(20, 20, [](int, int) { return 90; });
    const Layer<unsigned char> noisy = testing::greyImage(20, 20, [](int x, int y) { return (x + y) % 2 ? 255 : 0; });
    const Layer<unsigned char> shiny = testing::greyImage(20, 20, [](int, int) { return 51; });
    const Layer<unsigned char> shinySmall = testing::greyImage(10, 10, [](int, int) { return 51; });
    struct Case {
        const char* name;
        const Layer<unsigned char>* diffuse;
        const Layer<unsigned char>* specular;
        float invVariance, specularFactor;
    };
    const Case cases[] = {{"flat", &flat, nullptr, 510.0f, 1.0f},
                          {"noisy", &noisy, nullptr, 0.01f, 1.0f},
                          {"specular", &flat, &shiny, 510.0f, 0.8f},
                          // A specular image of another size cannot be read at the samples.
                          {"specular of another size", &flat, &shinySmall, 510.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh;
        testing::addTexturedPlane(mesh, 0.0f, 0, c.diffuse);
        if (c.specular) mesh.textures[0].specularTexImage = *c.specular;
        Map map;
        testing::giveMesh(map, testing::finished(mesh));
        TemplateGeneric term(map);
        term.initialize(templateCamera(), frontalPose());
        ASSERT_EQ(pointCount(term), 400u);
        for (const auto& point : term.renderer().points()) {
            ASSERT_FLOAT_EQ(point->invVariance, c.invVariance);
            ASSERT_FLOAT_EQ(point->specularFactor, c.specularFactor);
        }
    }
}

// ---- point selection and brightness normalisation ----

// A term on a frame whose gradients are constant and whose template gradients are given.
struct SelectionFrame {
    Map map;
    TemplateGeneric term{map};
    std::pair<Layer<float>, Layer<float>> templateGradients{Layer<float>(40, 40, nullptr, FrameColorSpaceGreyscale),
                                                            Layer<float>(40, 40, nullptr, FrameColorSpaceGreyscale)};

    SelectionFrame(short gx, short gy, int grey) {
        const Layer<unsigned char> image = testing::greyImage(40, 40, [grey](int, int) { return grey; });
        Layer<short> x(40, 40, nullptr, FrameColorSpaceGreyscale), y(40, 40, nullptr, FrameColorSpaceGreyscale);
        std::fill(x.data, x.data + 1600, gx);
        std::fill(y.data, y.data + 1600, gy);
        term.setCurrentFrame(image, {x, y});
    }
    void setTemplateGradient(float angle, float magnitude) {
        std::fill(templateGradients.first.data, templateGradients.first.data + 1600, magnitude * std::cos(angle));
        std::fill(templateGradients.second.data, templateGradients.second.data + 1600, magnitude * std::sin(angle));
    }
    bool accepts(TextureTrackingPoint& point) {
        std::vector<TextureTrackingPoint*> accepted;
        term.calcMean(term.currentImage, {&point}, accepted, templateGradients);
        return accepted.size() == 1;
    }
};

TextureTrackingPoint candidate(float x, float y, const TooN::Vector<2, float>& templateGradient) {
    TextureTrackingPoint point;
    point.pixProjected = makeVector(x, y);
    point.gradProjected = templateGradient;
    point.trackingCount = 5;
    return point;
}

TEST(TemplateGeneric, SelectsCandidatesByGradientAgreementAndRejectsWindowsOutsideTheImage) {
    struct Case {
        const char* name;
        short gx, gy;          // frame gradient before the factor 1/16
        TooN::Vector<2, float> t;
        float templateAngle;   // of the 5 x 5 template window, magnitude 20
        float x, y;
        bool accepted;
    };
    const float a = 3.1f;
    const Case cases[] = {
        {"gradients summing to exactly 10", 96, 0, makeVector(4.0f, 0.0f), 0.0f, 20, 20, false},
        {"both components large enough", 320, 0, makeVector(12.0f, 1.0f), 0.0f, 20, 20, true},
        {"orientations agree in the window", static_cast<short>(16 * 40 * std::cos(a)),
         static_cast<short>(16 * 40 * std::sin(a)), makeVector(0.5f, 0.5f), 3.05f, 20, 20, true},
        {"+3.1 against -3.1 does not wrap", static_cast<short>(16 * 40 * std::cos(a)),
         static_cast<short>(16 * 40 * std::sin(a)), makeVector(0.5f, 0.5f), -3.1f, 20, 20, false},
        {"window leaves the image on the left", 320, 0, makeVector(12.0f, 1.0f), 0.0f, 1.2f, 20, false},
        {"window leaves the image at the bottom", 320, 0, makeVector(12.0f, 1.0f), 0.0f, 20, 37.6f, false},
        {"projection not a number", 320, 0, makeVector(12.0f, 1.0f), 0.0f, std::nanf(""), 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionFrame frame(c.gx, c.gy, 100);
        frame.setTemplateGradient(c.templateAngle, 20.0f);
        TextureTrackingPoint point = candidate(c.x, c.y, c.t);
        EXPECT_EQ(frame.accepts(point), c.accepted);
        EXPECT_EQ(point.trackingCount, c.accepted ? 5 : 0);
    }
}

TEST(TemplateGeneric, GainAndOffsetMapImageOntoTemplateIntensity) {
    SelectionFrame frame(320, 0, 0);
    std::vector<TextureTrackingPoint> points;
    for (int i = 0; i < 4; ++i) points.push_back(candidate(10.0f + 5 * i, 20.0f, makeVector(12.0f, 1.0f)));
    std::vector<TextureTrackingPoint*> candidates, accepted;
    for (auto& point : points) candidates.push_back(&point);
    // An all-black image: no gain to fit.
    TemplateGeneric::NormalizeCoeffs coeffs =
        frame.term.calcMean(frame.term.currentImage, candidates, accepted, frame.templateGradients);
    EXPECT_EQ(accepted.size(), 4u);
    EXPECT_EQ(coeffs.gain, 1.0f);
    EXPECT_EQ(coeffs.offset, 0.0f);

    for (int i = 0; i < 4; ++i) {
        *frame.term.currentImage.ptr(10 + 5 * i, 20) = static_cast<unsigned char>(20 + 30 * i);
        points[i].pixValue = 2 * (20 + 30 * i) + 10;
    }
    coeffs = frame.term.calcMean(frame.term.currentImage, candidates, accepted, frame.templateGradients);
    double sumI = 0, sumI2 = 0, sumT = 0, sumT2 = 0;
    for (int i = 0; i < 4; ++i) {
        const double I = 20 + 30 * i, T = 2 * I + 10;
        sumI += I, sumI2 += I * I, sumT += T, sumT2 += T * T;
    }
    const double gain = std::sqrt(sumT2 / sumI2);
    EXPECT_NEAR(coeffs.gain, gain, 1e-5);
    EXPECT_NEAR(coeffs.offset, sumT / 4 - gain * sumI / 4, 1e-4);

    // An accepted point that the optimiser's projection moved out of the image adds nothing.
    points[1].pixProjected = makeVector(-7.0f, 20.0f);
    points[2].pixProjected = makeVector(20.0f, 1e12f);
    frame.term.pose = TooN::SE3<float>(TooN::SO3<float>(), makeVector(0.0f, 0.0f, 2.0f));
    std::vector<TooN::Vector<6, float>> rows;
    std::vector<float> residuals, squared;
    ASSERT_TRUE(frame.term.evaluateResidualsAndJacobians(accepted, coeffs, rows, residuals, squared));
    ASSERT_EQ(residuals.size(), 4u);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(residuals[i], 0.0f);
        EXPECT_EQ(squared[i], 0.0f);
        EXPECT_EQ(rows[i] * rows[i], 0.0f);
    }
    EXPECT_NEAR(residuals[3], points[3].pixValue - coeffs.gain * 110.0f - coeffs.offset, 1e-3f);
}

// ---- robust weights and costs ----

TEST(TemplateGeneric, WeightsCountTrackedFramesUpTo450AndCostsFollowTheEstimator) {
    Map map;
    TemplateGeneric term(map);
    TextureTrackingPoint fresh, old, shiny;
    fresh.trackingCount = -3;
    old.trackingCount = 449;
    shiny.specularFactor = 0.5f;
    shiny.trackingCount = 224;
    const std::vector<TextureTrackingPoint*> points = {&fresh, &old, &shiny};
    const std::vector<float> residuals = {1.0f, -3.0f, 4.0f};
    const float s = 4.0f;
    for (int type : {1, 2, 3, 4, 5, 0, 9}) {
        SCOPED_TRACE(type);
        fresh.trackingCount = -3;
        old.trackingCount = 449;
        shiny.trackingCount = 224;
        std::vector<float> weights;
        const float cost = term.calculateWeightsAndCost(points, static_cast<EstimatorType>(type), residuals, s, weights);
        const bool plain = type < 1 || type > 5 || type == 4;
        double expectedCost = 0.0;
        const double scores[] = {1.0 / 450, 1.0, 225.0 / 450};
        for (std::size_t i = 0; i < 3; ++i) {
            const float a = residuals[i] * residuals[i];
            const RobustLossValue loss = plain ? RobustLossValue{a, 1.0f} : robustLoss(static_cast<EstimatorType>(type), a, s);
            const float c = points[i]->specularFactor;
            expectedCost += c * loss.rho;
            EXPECT_FLOAT_EQ(weights[i], static_cast<float>(scores[i]) * c * loss.weight) << i;
        }
        EXPECT_NEAR(cost, 0.5 * expectedCost, 1e-5);
        EXPECT_EQ(fresh.trackingCount, 1);
        EXPECT_EQ(old.trackingCount, 450);
    }
    // Saturated: it stays at 450 and weighs c x psi.
    std::vector<float> weights;
    term.calculateWeightsAndCost({&old}, EstimatorHuber, {1.0f}, s, weights);
    EXPECT_EQ(old.trackingCount, 450);
    EXPECT_EQ(old.scoreTrackingCount, 1.0);
    EXPECT_EQ(weights[0], 1.0f);
}

TEST(TemplateGeneric, WithoutInitialisationNothingIsAcceptedOrEvaluated) {
    Map map;
    TemplateGeneric term(map);
    term.preprocessData();
    EXPECT_EQ(term.candidateCount(), 0);
    std::vector<float> residuals, squared;
    std::vector<TooN::Vector<6, float>> rows;
    EXPECT_TRUE(term.evaluateResidualsAndJacobians(residuals, rows, squared));
    EXPECT_TRUE(residuals.empty());
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(term.calculateSigma(EstimatorHuber, 1.0f, squared), 1.0f);
    // A frame whose rows are shorter than its width is not copied.
    Layer<unsigned char> broken(8, 8, nullptr, FrameColorSpaceGreyscale);
    broken.stride = 2;
    term.setCurrentFrame(broken, {Layer<short>(8, 8, nullptr, FrameColorSpaceGreyscale), Layer<short>()});
    EXPECT_EQ(term.currentImage.width, 0);
    EXPECT_EQ(term.gradientX.width, 8);
    EXPECT_EQ(term.gradientY.width, 0);
    // A map without edge model: initialised, with no point.
    term.initialize(templateCamera(), frontalPose());
    EXPECT_EQ(pointCount(term), 0u);
}

// ---- residuals and rows on a rendered pair ----

// The Scharr gradients (gain 32) of a one-channel image, zero on the border.
std::pair<Layer<short>, Layer<short>> scharr(const Layer<unsigned char>& image) {
    Layer<short> gx(image.width, image.height, nullptr, FrameColorSpaceGreyscale);
    Layer<short> gy(image.width, image.height, nullptr, FrameColorSpaceGreyscale);
    auto at = [&](int x, int y) { return static_cast<int>(*image.ptr(x, y)); };
    for (int y = 1; y + 1 < image.height; ++y)
        for (int x = 1; x + 1 < image.width; ++x) {
            *gx.ptr(x, y) = static_cast<short>(3 * (at(x + 1, y - 1) - at(x - 1, y - 1)) + 10 * (at(x + 1, y) - at(x - 1, y)) +
                                               3 * (at(x + 1, y + 1) - at(x - 1, y + 1)));
            *gy.ptr(x, y) = static_cast<short>(3 * (at(x - 1, y + 1) - at(x - 1, y - 1)) + 10 * (at(x, y + 1) - at(x, y - 1)) +
                                               3 * (at(x + 1, y + 1) - at(x + 1, y - 1)));
        }
    return {gx, gy};
}

// A textured plane's term at a pose with the plane's own rendered luminance as the frame, so that
// template and image agree at that pose, and its samples selected there.
struct PlaneAtItsOwnRender {
    const Layer<unsigned char> texture = testing::greyImage(
        64, 64, [](int x, int y) { return 128 + 100 * std::sin(x * 0.2) * std::cos(y * 0.15); });
    Map map;
    TemplateGeneric term{map};
    const TooN::SE3<float> pose = testing::lookAt(makeVector(0.4f, -0.3f, -2.6f), makeVector(0.0f, 0.1f, 0.0f));
    Layer<unsigned char> frame{kWidth, kHeight, nullptr, FrameColorSpaceGreyscale};

    // False when the render could not be read back.
    bool select() {
        Mesh mesh;
        testing::addTexturedPlane(mesh, 0.0f, 0, &texture);
        testing::giveMesh(map, testing::finished(mesh));
        term.initialize(templateCamera(), pose);
        // Twice: the second full render writes the template gradient where the first projected.
        term.renderer().projectPoints(pose, true);
        term.renderer().projectPoints(pose, true);
        norvaso::gpu::RgbaImage picture;
        if (!term.renderer().renderedPicture().readRgba(picture).success) return false;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) *frame.ptr(x, y) = picture.pixel(x, y)[1];
        term.setCurrentFrame(frame, scharr(frame));
        term.preprocessData();
        return true;
    }
};

TEST(TemplateGeneric, ResidualRowsAreTheMixedGradientThroughTheProjectionsDerivative) {
    PlaneAtItsOwnRender plane;
    ASSERT_TRUE(plane.select());
    TemplateGeneric& term = plane.term;
    const TooN::SE3<float>& pose = plane.pose;
    const Layer<unsigned char>& frame = plane.frame;
    ASSERT_GT(term.acceptedPoints().size(), 50u);
    EXPECT_GT(term.candidateCount(), static_cast<int>(term.acceptedPoints().size()) - 1);

    std::vector<float> residuals, squared;
    std::vector<TooN::Vector<6, float>> rows;
    ASSERT_TRUE(term.evaluateResidualsAndJacobians(residuals, rows, squared));
    ASSERT_EQ(residuals.size(), term.acceptedPoints().size());
    const auto coeffs = term.coefficients();
    double meanAbsolute = 0.0;
    const double h = 1e-5;
    for (std::size_t i = 0; i < residuals.size(); ++i) {
        const TextureTrackingPoint& point = *term.acceptedPoints()[i];
        const int ix = static_cast<int>(point.pixProjected[0] + 0.5), iy = static_cast<int>(point.pixProjected[1] + 0.5);
        EXPECT_FLOAT_EQ(residuals[i], point.pixValue - coeffs.gain * *frame.ptr(ix, iy) - coeffs.offset);
        EXPECT_FLOAT_EQ(squared[i], residuals[i] * residuals[i]);
        meanAbsolute += std::fabs(residuals[i]);
        // d . du/ddelta, the pixel's derivative by central differences of the left increment.
        const auto [gx, gy] = std::pair{*term.gradientX.ptr(ix, iy) / 16.0f, *term.gradientY.ptr(ix, iy) / 16.0f};
        const TooN::Vector<2, float> d = 0.5f * (coeffs.gain * makeVector(gx, gy) + 0.5f * point.gradProjected);
        // In double: the pixel's rounding in float would swamp a small step.
        const TooN::SE3<double> poseD(TooN::SO3<double>(TooN::Matrix<3, 3, double>(pose.get_rotation().get_matrix())),
                                      TooN::Vector<3, double>(pose.get_translation()));
        const TooN::Vector<3, double> X = point.worldPos;
        auto pixel = [&](const TooN::SE3<double>& moved) {
            const TooN::Vector<3, double> c = moved * X;
            return TooN::makeVector(term.camera.focalLength[0] * c[0] / c[2], term.camera.focalLength[1] * c[1] / c[2]);
        };
        for (int k = 0; k < 6; ++k) {
            TooN::Vector<6, double> step = TooN::Zeros;
            step[k] = h;
            const TooN::Vector<2, double> du =
                (pixel(TooN::SE3<double>::exp(step) * poseD) - pixel(TooN::SE3<double>::exp(-step) * poseD)) / (2 * h);
            const float expected = static_cast<float>(d[0] * du[0] + d[1] * du[1]);
            EXPECT_NEAR(rows[i][k], expected, 1e-3f * (1.0f + std::fabs(expected))) << i << " " << k;
        }
    }
    // Rendered pair: the fitted template explains the image to a few grey levels.
    EXPECT_LT(meanAbsolute / residuals.size(), 12.0);
    // Behind the camera the projection has no derivative.
    const TooN::Vector<6, float> behind = term.imgJacSE3(makeVector(1.0f, 0.0f), makeVector(0.0f, 0.0f, -5.0f));
    EXPECT_EQ(behind * behind, 0.0f);
}

// The optimiser's trials read the accepted points' template from the copy preprocessData took and
// their projections from the renderer, which writes none of them: residuals, rows, weights,
// costs and tracking counts must be exactly those the points themselves give once settled.
TEST(TemplateGeneric, AcceptedSamplesGiveWhatThePointsGive) {
    PlaneAtItsOwnRender plane;
    ASSERT_TRUE(plane.select());
    TemplateGeneric& term = plane.term;
    const TooN::SE3<float>& pose = plane.pose;
    ASSERT_GT(term.acceptedPoints().size(), 50u);
    term.renderer().followPoints({});

    // At the start pose, then at a trial pose some pixels away.
    for (const float shift : {0.0f, 0.15f}) {
        SCOPED_TRACE(shift);
        if (shift != 0.0f)
            term.renderer().projectPoints(TooN::SE3<float>::exp(makeVector(shift, 0.0f, 0.0f, 0.0f, 0.02f, 0.0f)) * pose,
                                          false);
        std::vector<float> residuals, squared, weights;
        std::vector<TooN::Vector<6, float>> rows;
        ASSERT_TRUE(term.evaluateAcceptedSamples(residuals, rows, squared));
        std::vector<std::int32_t> counts;
        for (TextureTrackingPoint* point : term.acceptedPoints()) counts.push_back(point->trackingCount);
        const float cost = term.calculateAcceptedCostAndWeight(EstimatorHuber, residuals, 9.0f, weights);
        term.storeAcceptedCounts();

        std::vector<std::int32_t> countsAfter;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            countsAfter.push_back(term.acceptedPoints()[i]->trackingCount);
            term.acceptedPoints()[i]->trackingCount = counts[i];
        }
        term.renderer().settleProjections();
        std::vector<float> pointResiduals, pointSquared, pointWeights;
        std::vector<TooN::Vector<6, float>> pointRows;
        ASSERT_TRUE(term.evaluateResidualsAndJacobians(pointResiduals, pointRows, pointSquared));
        const float pointCost = term.calculateCostAndWeight(EstimatorHuber, pointResiduals, 9.0f, pointWeights);
        EXPECT_EQ(residuals, pointResiduals);
        EXPECT_EQ(squared, pointSquared);
        ASSERT_EQ(rows.size(), pointRows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (int k = 0; k < 6; ++k) ASSERT_EQ(rows[i][k], pointRows[i][k]) << i << " " << k;
        EXPECT_EQ(weights, pointWeights);
        EXPECT_EQ(cost, pointCost);
        for (std::size_t i = 0; i < counts.size(); ++i)
            ASSERT_EQ(countsAfter[i], term.acceptedPoints()[i]->trackingCount) << i;
    }
}

TEST(TemplateGeneric, NccDiagnosticPrintsOneLine) {
    Map map;
    TemplateGeneric term(map);
    term.camera = templateCamera();
    const Layer<unsigned char> layer = testing::greyImage(kWidth, kHeight, [](int x, int y) { return (x * 13 + y * 7) % 200; });
    Image<unsigned char> image(kWidth, kHeight, layer.data, FrameColorSpaceGreyscale);
    std::vector<TextureTrackingPoint> points(30);
    std::vector<TextureTrackingPoint*> pointers;
    for (int i = 0; i < 30; ++i) {
        points[i].pixProjected = makeVector(10.0f + 4 * i, 15.0f + 3 * i);
        points[i].pixValue = 3 * *image.ptr(10 + 4 * i, 15 + 3 * i) + 7;
        points[i].invVariance = 1.0f / 3000.0f;
        pointers.push_back(&points[i]);
    }
    norvaso::testing::CapturedFd out(1);
    term.calcNcc(image, pointers, false);
    const std::string text = out.text();
    ASSERT_EQ(text.rfind("  ncc: ", 0), 0u) << text;
    EXPECT_NEAR(std::stod(text.substr(7)), 1.0, 1e-6);
    EXPECT_EQ(text.back(), '\n');
}

}  // namespace template_generic_test
}  // namespace ostrel
