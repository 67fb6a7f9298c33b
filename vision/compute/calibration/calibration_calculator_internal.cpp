#include "vision/compute/calibration/calibration_calculator_internal.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "vision/compute/calibration/calibration_residuals.h"
#include "vision/optimization/autodiff_cost_function.h"
#include "vision/optimization/minimizer.h"
#include "vision/slam/efficient_pnp.h"

namespace ostrel {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::int32_t kDefaultTargetSize = 189;

// The calibration target: a rectangle 1.0 wide and 0.75 high centred on its origin, its
// corners from the top left clockwise, then the centre.
const Eigen::Vector4d kTargetPoints[5] = {
    {-0.5, -0.375, 0.0, 1.0}, {0.5, -0.375, 0.0, 1.0}, {0.5, 0.375, 0.0, 1.0},
    {-0.5, 0.375, 0.0, 1.0},  {0.0, 0.0, 0.0, 1.0},
};

// The sample's target matrix, one unit along the target's own z axis.
Eigen::Matrix4d targetFrame(const CalibrationData& sample) {
    Eigen::Matrix4d tracked;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) tracked(r, c) = sample.targetMatrix[4 * r + c];
    }
    Eigen::Matrix4d forward = Eigen::Matrix4d::Identity();
    forward(2, 3) = 1.0;
    return tracked * forward;
}

void writeColumnMajor(const Eigen::Matrix4d& m, float* out) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) out[4 * c + r] = static_cast<float>(m(r, c));
    }
}

bool allFinite(const float* values) {
    return std::all_of(values, values + 16, [](float v) { return std::isfinite(v); });
}

// A display the nominal intrinsics can describe: a size and a field of view strictly between
// nothing and a half turn (tan of half of it is then finite and positive).
bool usableDisplay(float fov, std::int32_t width, std::int32_t height) {
    return std::isfinite(fov) && fov > 0.0f && fov < 180.0f && width > 0 && height > 0;
}

// The tracked target lies in front of the device camera at both alignments; a target behind it
// cannot have been seen, and its points fit a mirrored eye as well as the real one.
bool inFront(const std::vector<Eigen::Vector3f>& points3D) {
    return std::all_of(points3D.begin(), points3D.end(), [](const Eigen::Vector3f& p) { return p.z() > 0.0f; });
}

// A calibration whose outputs draw every target point of both alignments in front of the eye
// and on its rectangle point, as a renderer maps them (clip = projection * pose * p), within a
// tenth of the smaller rectangle's height. A solver that converged on a mirrored or otherwise
// wrong pose fails here whatever its cost says.
bool reprojects(const float* eyePose, const float* eyeProjection, const std::vector<Eigen::Vector3f>& points3D,
                const std::vector<Eigen::Vector2f>& points2D, double width, double height, double tolerance) {
    Eigen::Matrix4d pose, projection;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            pose(r, c) = eyePose[4 * c + r];
            projection(r, c) = eyeProjection[4 * c + r];
        }
    }
    const Eigen::Matrix4d toClip = projection * pose;
    for (std::size_t i = 0; i < points3D.size(); ++i) {
        const Eigen::Vector4d clip = toClip * Eigen::Vector4d(points3D[i].x(), points3D[i].y(), points3D[i].z(), 1.0);
        if (!(clip.w() > 0.0)) return false;
        // The projection looks along +z with image y down: normalised y grows upwards.
        const Eigen::Vector2d drawn((clip.x() / clip.w() + 1.0) * 0.5 * width,
                                    (1.0 - clip.y() / clip.w()) * 0.5 * height);
        if (!((drawn - points2D[i].cast<double>()).norm() <= tolerance)) return false;
    }
    return true;
}

Options refinementOptions() {
    Options options;
    options.maxIterations = 100;
    return options;
}

// Minimises when the problem has residual blocks; true when it did.
bool minimise(OptimizationProblem& problem) {
    if (problem.costFunctions.empty()) return false;
    const Options options = refinementOptions();
    Summary summary;
    Minimizer::create(options, problem.numParameters)->minimize(problem, options, summary);
    return true;
}

}  // namespace

CalibrationCalculcatorInternal::CalibrationCalculcatorInternal(float fov, std::int32_t width,
                                                               std::int32_t height,
                                                               std::int32_t targetSize)
    : deviceFov(fov), deviceWidth(width), deviceHeight(height), calibrationTargetSize(targetSize) {}

CalibrationCalculcatorInternal::~CalibrationCalculcatorInternal() = default;

Eigen::Matrix3d CalibrationCalculcatorInternal::initialIntrinsics() const {
    const double w = deviceWidth, h = deviceHeight;
    const double f = std::sqrt(w * w + h * h) * 0.5 /
                     std::tan(static_cast<double>(deviceFov) * 0.5 * kPi / 180.0);
    Eigen::Matrix3d K;
    K << f, 0.0, 0.5 * w, 0.0, f, 0.5 * h, 0.0, 0.0, 1.0;
    return K;
}

bool CalibrationCalculcatorInternal::correspondences(const CalibrationData& sampleA,
                                                     const CalibrationData& sampleB,
                                                     std::vector<Eigen::Vector3f>& points3D,
                                                     std::vector<Eigen::Vector2f>& points2D) const {
    const double w = deviceWidth, h = deviceHeight;
    bool usable = true;
    points3D.clear();
    points2D.clear();
    for (const CalibrationData* sample : {&sampleA, &sampleB}) {
        const Eigen::Matrix4d frame = targetFrame(*sample);
        usable = usable && frame.allFinite() && sample->rectangleHeight > 0;
        for (const Eigen::Vector4d& x : kTargetPoints) {
            const Eigen::Vector4d p = frame * x;
            points3D.push_back((p.head<3>() / p.w()).cast<float>());
        }
        // The rectangle shown for this sample, centred on the display; display y grows
        // downwards, so the target's top-left corner pairs with the rectangle's.
        const double s = sample->rectangleHeight;
        const double width = s / 0.75;
        const double x0 = (w - width) * 0.5, y0 = (h - s) * 0.5;
        points2D.emplace_back(static_cast<float>(x0), static_cast<float>(y0));
        points2D.emplace_back(static_cast<float>(x0 + width), static_cast<float>(y0));
        points2D.emplace_back(static_cast<float>(x0 + width), static_cast<float>(y0 + s));
        points2D.emplace_back(static_cast<float>(x0), static_cast<float>(y0 + s));
        points2D.emplace_back(static_cast<float>(0.5 * w), static_cast<float>(0.5 * h));
    }
    return usable;
}

void CalibrationCalculcatorInternal::solveEPnP(const Eigen::Matrix3d& K,
                                               const std::vector<Eigen::Vector3f>& points3D,
                                               const std::vector<Eigen::Vector2f>& points2D,
                                               Eigen::Matrix4d& pose) const {
    const auto n = static_cast<std::int32_t>(points3D.size());
    const std::vector<float> sigmas(points3D.size(), 0.1f);
    efficientPnP solver(K.cast<float>(), points3D, points2D, sigmas);
    solver.set_ransac_parameters(1.0f, n, 3000, n, 0.4f, 5.991f, false, false);
    solver.compute_pose(pose);
}

void CalibrationCalculcatorInternal::calculateProjection(double width, double height, double cx,
                                                         double cy, double f,
                                                         Eigen::Matrix4d& projection) const {
    const double inverse = 1.0 / f;
    const double xs[2] = {(0.0 - cx) * inverse, (width - cx) * inverse};
    const double ys[2] = {(0.0 - cy) * inverse, (height - cy) * inverse};
    const double l = 0.05 * std::min(xs[0], xs[1]), r = 0.05 * std::max(xs[0], xs[1]);
    const double b = 0.05 * std::min(ys[0], ys[1]), t = 0.05 * std::max(ys[0], ys[1]);
    projection.setZero();
    projection(0, 0) = 0.1 / (r - l);
    projection(0, 2) = (l + r) / (r - l);
    projection(1, 1) = 0.1 / (b - t);
    projection(1, 2) = (b + t) / (b - t);
    projection(2, 2) = 1.0000200002000021;
    projection(2, 3) = -0.1000010000100001;
    projection(3, 2) = 1.0;
}

void CalibrationCalculcatorInternal::calculateInverseTransformationMatrix(
    const Eigen::Matrix4d& m, Eigen::Matrix4d& inverse) const {
    const Eigen::Matrix3d rotationT = m.topLeftCorner<3, 3>().transpose();
    inverse.setIdentity();
    inverse.topLeftCorner<3, 3>() = rotationT;
    inverse.topRightCorner<3, 1>() = -rotationT * m.topRightCorner<3, 1>();
}

bool CalibrationCalculcatorInternal::calculateEye(const std::unique_ptr<CalibrationData>& sampleA,
                                                  const std::unique_ptr<CalibrationData>& sampleB,
                                                  float* eyePose, float* eyeProjection) {
    if (!sampleA || !sampleB || eyePose == nullptr || eyeProjection == nullptr) return false;
    if (calibrationTargetSize <= 0) calibrationTargetSize = kDefaultTargetSize;
    if (!usableDisplay(deviceFov, deviceWidth, deviceHeight)) return false;

    const Eigen::Matrix3d K0 = initialIntrinsics();
    const float nominal[3] = {static_cast<float>(K0(0, 0)), static_cast<float>(K0(0, 2)),
                              static_cast<float>(K0(1, 2))};
    std::vector<Eigen::Vector3f> points3D;
    std::vector<Eigen::Vector2f> points2D;
    const bool usable = correspondences(*sampleA, *sampleB, points3D, points2D) && inFront(points3D);

    Eigen::Matrix4d P = Eigen::Matrix4d::Identity();
    solveEPnP(K0, points3D, points2D, P);

    // The target points in the frame of the eye found so far.
    std::vector<Eigen::Vector4d> eyePoints;
    for (const CalibrationData* sample : {sampleA.get(), sampleB.get()}) {
        const Eigen::Matrix4d toEye = P * targetFrame(*sample);
        for (const Eigen::Vector4d& x : kTargetPoints) eyePoints.push_back(toEye * x);
    }
    auto asFloats = [](const Eigen::Vector4d& q, float* out) {
        for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(q[i]);
    };

    // The pose that best lines the points up with the rectangles under the nominal intrinsics.
    float translation[3] = {0.0f, 0.0f, 0.0f};
    float rotation[3] = {0.0f, 0.0f, 0.0f};
    bool minimised;
    {
        OptimizationProblem problem;
        for (std::size_t i = 0; i < eyePoints.size(); ++i) {
            auto* residual = new ReprojectionErrorPoseTinyBaal{nominal, {points2D[i].x(), points2D[i].y()}, {}};
            asFloats(eyePoints[i], residual->point);
            problem.addCostFunction(
                new CostFunctionWithAutoDiff<ReprojectionErrorPoseTinyBaal, 2, 3, 3>(residual),
                {translation, rotation}, {3, 3});
        }
        minimised = minimise(problem);
    }
    float r[9];
    AngleAxisToRotationMatrix(rotation, MatrixAdapter<float, 1, 3>{r});
    Eigen::Matrix4d C = Eigen::Matrix4d::Identity();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) C(row, column) = r[row + 3 * column];
        C(row, 3) = translation[row];
    }
    const Eigen::Matrix4d refinedPose = C * P;
    for (Eigen::Vector4d& q : eyePoints) q = C * q;

    // Intrinsics that fit better, their change turned into a shift of the eye.
    float f = nominal[0], cx = nominal[1], cy = nominal[2], s = 1.0f;
    {
        OptimizationProblem problem;
        for (std::size_t i = 0; i < eyePoints.size(); ++i) {
            auto* residual =
                new ReprojectionErrorIntrinsicsTinyBaal{nominal, {points2D[i].x(), points2D[i].y()}, {}};
            asFloats(eyePoints[i], residual->point);
            problem.addCostFunction(
                new CostFunctionWithAutoDiff<ReprojectionErrorIntrinsicsTinyBaal, 2, 1, 1, 1, 1>(residual),
                {&f, &cx, &cy, &s}, {1, 1, 1, 1});
        }
        minimised = minimise(problem) && minimised;
    }
    Eigen::Matrix4d shift = Eigen::Matrix4d::Identity();
    shift(0, 3) = (static_cast<double>(nominal[1]) - cx) / s;
    shift(1, 3) = (static_cast<double>(nominal[2]) - cy) / s;
    shift(2, 3) = (static_cast<double>(f) - nominal[0]) / s;

    Eigen::Matrix4d projection;
    calculateProjection(deviceWidth, deviceHeight, cx, cy, f, projection);
    writeColumnMajor(shift * refinedPose, eyePose);
    writeColumnMajor(projection, eyeProjection);
    if (!usable || !minimised || !allFinite(eyePose) || !allFinite(eyeProjection)) return false;
    const double tolerance = 0.1 * std::min(sampleA->rectangleHeight, sampleB->rectangleHeight);
    return reprojects(eyePose, eyeProjection, points3D, points2D, deviceWidth, deviceHeight, tolerance);
}

void OpenGlPerspective(float fovy, float aspect, float near, float far, float* out) {
    const float g = std::tan(fovy * 0.5f * static_cast<float>(kPi) / 180.0f);
    std::fill(out, out + 16, 0.0f);
    out[0] = 1.0f / (aspect * g);
    out[5] = 1.0f / g;
    out[10] = -(near + far) / (far - near);
    out[11] = -1.0f;
    out[14] = -2.0f * far * near / (far - near);
}

}  // namespace ostrel
