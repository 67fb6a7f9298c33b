#include "vision/compute/camera/distortion_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "vision/compute/camera/distortion_model_2d.h"
#include "vision/compute/camera/distortion_model_atan.h"
#include "vision/compute/camera/distortion_model_equidistant.h"
#include "vision/compute/camera/distortion_model_radial_tangential.h"

namespace ostrel {
namespace {

// Independent statements of the lens models in double precision, written the way the
// published formulas read (fisheye: distorted radius theta_d; polynomial: radial factor plus
// the tangential terms), not the way the library factors them.
struct PixelPoint {
    double x, y;
};

PixelPoint fisheyeOracle(const std::vector<double>& k, PixelPoint p) {
    const double r = std::hypot(p.x, p.y);
    if (r <= 1e-8) return p;
    const double theta = std::atan(r);
    double thetaD = theta;
    for (int i = 0; i < 4; ++i) thetaD += k[i] * std::pow(theta, 2 * i + 3);
    return {p.x * thetaD / r, p.y * thetaD / r};
}

PixelPoint polynomialOracle(double k1, double k2, double p1, double p2, PixelPoint p) {
    const double r2 = p.x * p.x + p.y * p.y;
    const double radial = 1 + k1 * r2 + k2 * r2 * r2;
    const double a1 = 2 * p.x * p.y;
    return {p.x * radial + p1 * a1 + p2 * (r2 + 2 * p.x * p.x),
            p.y * radial + p1 * (r2 + 2 * p.y * p.y) + p2 * a1};
}

PixelPoint fieldOfViewOracle(double omega, PixelPoint p) {
    const double r = std::hypot(p.x, p.y);
    if (r < 0.001 || omega == 0) return p;
    const double rd = std::atan(2 * r * std::tan(omega / 2)) / omega;
    return {p.x * rd / r, p.y * rd / r};
}

std::vector<float> params(std::vector<float> coefficients) {
    std::vector<float> list = {500, 480, 320, 240};
    list.insert(list.end(), coefficients.begin(), coefficients.end());
    return list;
}

// A grid over the normalised image of a wide camera, centre included.
std::vector<PixelPoint> grid() {
    std::vector<PixelPoint> points;
    for (int i = -6; i <= 6; ++i) {
        for (int j = -5; j <= 5; ++j) points.push_back({i * 0.12, j * 0.1});
    }
    return points;
}

// One lens model seen through the three operations the tests compare.
struct LensCase {
    std::string name;
    std::function<PixelPoint(PixelPoint)> oracle;
    std::function<void(float, float, float&, float&)> distort;
    std::function<TooN::Matrix<2, 2, double>(double, double)> jacobian;
    std::function<bool(float, float, float&, float&)> undistort;
};

template <typename Model>
LensCase lensCase(std::string name, const Model& model, std::function<PixelPoint(PixelPoint)> oracle) {
    return {std::move(name), std::move(oracle),
            [model](float x, float y, float& xd, float& yd) { model.distort(x, y, xd, yd); },
            [model](double x, double y) { return model.getCameraJacobians(x, y); },
            [model](float xd, float yd, float& x, float& y) {
                return model.undistort(xd, yd, x, y);
            }};
}

std::vector<LensCase> lensCases() {
    std::vector<LensCase> cases;
    const std::vector<std::vector<float>> fisheye = {
        {0, 0, 0, 0}, {0.1f, -0.05f, 0.01f, -0.002f}, {-0.2f, 0.1f, 0, 0}};
    for (const auto& k : fisheye) {
        DistortionModelEquidistant<float> model;
        model.setupCameraWithParams(params(k));
        const std::vector<double> kd(k.begin(), k.end());
        cases.push_back(lensCase("equidistant k1=" + std::to_string(k[0]), model,
                                 [kd](PixelPoint p) { return fisheyeOracle(kd, p); }));
    }
    const std::vector<std::vector<float>> polynomial = {
        {0.1f, 0, 0, 0}, {-0.28f, 0.07f, 0.001f, -0.0015f}, {0.05f, 0.01f, 0.01f, 0.02f}};
    for (const auto& k : polynomial) {
        DistortionModelRadialTangential<float> model;
        model.setupCameraWithParams(params(k));
        cases.push_back(lensCase("radial-tangential k1=" + std::to_string(k[0]), model,
                                 [k](PixelPoint p) { return polynomialOracle(k[0], k[1], k[2], k[3], p); }));
    }
    for (float omega : {0.0f, 0.5f, 0.93f}) {
        DistortionModelATAN<float> model;
        model.setupCameraWithParams(params({omega}));
        cases.push_back(lensCase("atan omega=" + std::to_string(omega), model,
                                 [omega](PixelPoint p) { return fieldOfViewOracle(omega, p); }));
    }
    return cases;
}

TEST(DistortionModelTest, ModelsAgreeWithIndependentFormulasOverAGrid) {
    for (const LensCase& lens : lensCases()) {
        for (PixelPoint p : grid()) {
            float xd, yd;
            lens.distort(float(p.x), float(p.y), xd, yd);
            const PixelPoint expected = lens.oracle(p);
            EXPECT_NEAR(xd, expected.x, 1e-5) << lens.name << " at " << p.x << ", " << p.y;
            EXPECT_NEAR(yd, expected.y, 1e-5) << lens.name << " at " << p.x << ", " << p.y;
        }
    }
}

TEST(DistortionModelTest, JacobiansAgreeWithFiniteDifferencesOfTheFormulas) {
    const double h = 1e-6;
    for (const LensCase& lens : lensCases()) {
        for (PixelPoint p : grid()) {
            const TooN::Matrix<2, 2, double> J = lens.jacobian(p.x, p.y);
            const PixelPoint dxPlus = lens.oracle({p.x + h, p.y}), dxMinus = lens.oracle({p.x - h, p.y});
            const PixelPoint dyPlus = lens.oracle({p.x, p.y + h}), dyMinus = lens.oracle({p.x, p.y - h});
            const double expected[2][2] = {
                {(dxPlus.x - dxMinus.x) / (2 * h), (dyPlus.x - dyMinus.x) / (2 * h)},
                {(dxPlus.y - dxMinus.y) / (2 * h), (dyPlus.y - dyMinus.y) / (2 * h)}};
            for (int r = 0; r < 2; ++r) {
                for (int c = 0; c < 2; ++c) {
                    EXPECT_NEAR(J[r][c], expected[r][c], 1e-6)
                        << lens.name << " J[" << r << "][" << c << "] at " << p.x << ", " << p.y;
                }
            }
        }
    }
}

TEST(DistortionModelTest, UndistortionInvertsTheModelOverTheGrid) {
    for (const LensCase& lens : lensCases()) {
        for (PixelPoint p : grid()) {
            float xd, yd, x, y;
            lens.distort(float(p.x), float(p.y), xd, yd);
            const bool ok = lens.undistort(xd, yd, x, y);
            EXPECT_TRUE(ok) << lens.name << " at " << p.x << ", " << p.y;
            EXPECT_NEAR(x, p.x, 1e-4) << lens.name << " at " << p.x << ", " << p.y;
            EXPECT_NEAR(y, p.y, 1e-4) << lens.name << " at " << p.x << ", " << p.y;
        }
    }
}

TEST(DistortionModelTest, NumericFixtures) {
    DistortionModelEquidistant<float> fisheye;
    fisheye.setupCameraWithParams({500, 500, 320, 240});
    EXPECT_EQ(fisheye.distortionCoeffs, std::vector<float>(4, 0.0f));
    float xd, yd, x, y;
    fisheye.distort(1.0f, 0.0f, xd, yd);
    EXPECT_FLOAT_EQ(xd, 0.7853982f);
    EXPECT_EQ(yd, 0.0f);
    EXPECT_TRUE(fisheye.undistort(0.7853982f, 0.0f, x, y));
    EXPECT_NEAR(x, 1.0f, 1e-4);
    EXPECT_NEAR(y, 0.0f, 1e-6);

    DistortionModelRadialTangential<float> radial;
    radial.setupCameraWithParams({500, 500, 320, 240, 0.1f, 0, 0, 0});
    radial.distort(0.5f, 0.5f, xd, yd);
    EXPECT_FLOAT_EQ(xd, 0.525f);
    EXPECT_FLOAT_EQ(yd, 0.525f);

    radial.setupCameraWithParams({500, 500, 320, 240, 0, 0, 0.01f, 0});
    radial.distort(0.2f, 0.1f, xd, yd);
    EXPECT_FLOAT_EQ(xd, 0.2004f);
    EXPECT_FLOAT_EQ(yd, 0.1007f);

    // Six values are not enough for the polynomial model: no distortion at all.
    radial.setupCameraWithParams({500, 500, 320, 240, 0.3f, 0.2f});
    radial.distort(0.4f, -0.3f, xd, yd);
    EXPECT_EQ(xd, 0.4f);
    EXPECT_EQ(yd, -0.3f);

    DistortionModelATAN<float> atan;
    atan.setupCameraWithParams({500, 500, 320, 240, 1.0f});
    atan.distort(0.0003f, 0.0004f, xd, yd);  // r = 0.0005, below the distortion threshold
    EXPECT_EQ(xd, 0.0003f);
    EXPECT_EQ(yd, 0.0004f);
    EXPECT_TRUE(atan.undistort(0.003f, 0.004f, x, y));  // r = 0.005, below the inverse's
    EXPECT_EQ(x, 0.003f);
    EXPECT_EQ(y, 0.004f);

    DistortionModel2D<float> plain;
    plain.setupCameraWithParams({500, 400, 300, 200});
    EXPECT_FLOAT_EQ(plain.radiusLimit, 1.5f * (0.36f + 0.25f));
    EXPECT_EQ(plain.getCameraDerivs(), (TooN::Matrix<2, 2, float>(TooN::Data(500, 0, 0, 400))));
}

TEST(DistortionModelTest, AtanWithZeroOmegaIsTheIdentity) {
    DistortionModelATAN<float> atan;
    atan.setupCameraWithParams({500, 500, 300, 400});
    EXPECT_EQ(atan.omega, 0.0f);
    EXPECT_FLOAT_EQ(atan.radiusLimit, std::sqrt(0.36f + 0.64f));
    for (PixelPoint p : grid()) {
        float xd, yd, x, y;
        atan.distort(float(p.x), float(p.y), xd, yd);
        EXPECT_EQ(xd, float(p.x));
        EXPECT_EQ(yd, float(p.y));
        EXPECT_TRUE(atan.undistort(float(p.x), float(p.y), x, y));
        EXPECT_EQ(x, float(p.x));
        EXPECT_EQ(y, float(p.y));
        const TooN::Matrix<2, 2, float> J = atan.getCameraJacobians(float(p.x), float(p.y));
        EXPECT_EQ(J, (TooN::Matrix<2, 2, float>(TooN::Identity)));
    }
}

TEST(DistortionModelTest, AtanRadiusLimitIsTheCornerThroughTheInverse) {
    DistortionModelATAN<float> atan;
    atan.setupCameraWithParams({500, 500, 300, 400, 0.9f});
    EXPECT_NEAR(atan.radiusLimit, std::tan(0.9) / (2 * std::tan(0.45)), 1e-6);
}

TEST(DistortionModelTest, MissingFisheyeCoefficientsCountAsZero) {
    DistortionModelEquidistant<float> full, partial;
    full.setupCameraWithParams(params({0.1f, 0.02f, 0, 0}));
    partial.setupCameraWithParams(params({0.1f, 0.02f}));
    EXPECT_EQ(partial.distortionCoeffs.size(), 2u);
    float ax, ay, bx, by;
    full.distort(0.7f, -0.4f, ax, ay);
    partial.distort(0.7f, -0.4f, bx, by);
    EXPECT_EQ(ax, bx);
    EXPECT_EQ(ay, by);
}

TEST(DistortionModelTest, UndistortionThatDoesNotConvergeSaysSo) {
    // Far outside any image the polynomial model folds over and the iteration runs away.
    DistortionModelRadialTangential<float> radial;
    radial.setupCameraWithParams(params({-0.5f, 0.1f, 0, 0}));
    float x, y;
    EXPECT_FALSE(radial.undistort(40.0f, 30.0f, x, y));

    // The fisheye bend here has a zero radial derivative exactly at the first estimate, whose
    // residual is already within the loose tolerance: the singular step throws the estimate
    // away. An answer taken from that first residual would call the result a success.
    const float theta = 0.2f;
    DistortionModelEquidistant<float> fisheye;
    fisheye.setupCameraWithParams(params({-1.0f / (3 * theta * theta), 0, 0, 0}));
    EXPECT_FALSE(fisheye.undistort(std::tan(theta), 0.0f, x, y));

    // (1, 0) is a fixed point of this polynomial lens and its derivative there is singular: the
    // residual is zero, yet the step through the singular inverse leaves no number behind.
    radial.setupCameraWithParams(params({-3.0f, 0, 0, 1.0f}));
    EXPECT_FALSE(radial.undistort(1.0f, 0.0f, x, y));
    EXPECT_FALSE(std::isfinite(x));

    // No ray reaches a field-of-view radius whose bent angle is a right angle or more.
    DistortionModelATAN<float> atan;
    atan.setupCameraWithParams(params({1.0f}));
    EXPECT_TRUE(atan.undistort(1.2f, 0.0f, x, y));
    EXPECT_FALSE(atan.undistort(1.3f, 0.9f, x, y));
    EXPECT_FALSE(atan.undistort(3.5f, 0.0f, x, y));
}

}  // namespace
}  // namespace ostrel
