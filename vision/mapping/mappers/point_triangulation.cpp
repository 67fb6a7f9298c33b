#include "vision/mapping/mappers/point_triangulation.h"

#include <Eigen/Dense>

#include <cmath>
#include <limits>

#include "vision/mapping/mappers/bundle_reprojection_cost.h"

namespace ostrel {

namespace {

TooN::Vector<3, double> toDouble(const TooN::Vector<3, float>& v) { return TooN::makeVector(double{v[0]}, double{v[1]}, double{v[2]}); }
TooN::Vector<3, float> toFloat(const TooN::Vector<3, double>& v) {
    return TooN::makeVector(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

// The viewing ray of `pixel` in world coordinates (not normalised); false when the pixel cannot
// be undistorted.
bool viewingRay(const CameraModel_<float>& camera, const TooN::SE3<float>& pose, const TooN::Vector<2, float>& pixel,
                TooN::Vector<3, double>& direction) {
    float x = 0.0f, y = 0.0f;
    if (!camera.unproject(pixel[0], pixel[1], x, y)) return false;
    const TooN::Vector<3, float> cameraRay = TooN::makeVector(x, y, 1.0f);
    direction = toDouble(pose.get_rotation().inverse() * cameraRay);
    return std::isfinite(direction[0]) && std::isfinite(direction[1]) && std::isfinite(direction[2]);
}

Eigen::Matrix<double, 2, 3> toEigen(const TooN::Matrix<2, 3, float>& m) {
    Eigen::Matrix<double, 2, 3> out;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) out(r, c) = m(r, c);
    return out;
}

Eigen::Matrix<double, 2, 6> toEigen(const TooN::Matrix<2, 6, float>& m) {
    Eigen::Matrix<double, 2, 6> out;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 6; ++c) out(r, c) = m(r, c);
    return out;
}

}  // namespace

TooN::Vector<3, float> cameraCentre(const TooN::SE3<float>& camFromWorld) {
    return -(camFromWorld.get_rotation().inverse() * camFromWorld.get_translation());
}

TooN::Vector<3, float> opticalAxis(const TooN::SE3<float>& camFromWorld) {
    return camFromWorld.get_rotation().get_matrix()[2];
}

double baselineRatio(const TooN::SE3<float>& a, const TooN::SE3<float>& b, double sceneDepth) {
    if (!(sceneDepth > 0.0)) return std::numeric_limits<double>::infinity();
    const TooN::Vector<3, double> d = toDouble(cameraCentre(a)) - toDouble(cameraCentre(b));
    return std::sqrt(d * d) / sceneDepth;
}

std::optional<TooN::Vector<3, double>> triangulateMidpoint(const CameraModel_<float>& cameraA,
                                                           const TooN::SE3<float>& a,
                                                           const TooN::Vector<2, float>& pa,
                                                           const CameraModel_<float>& cameraB,
                                                           const TooN::SE3<float>& b,
                                                           const TooN::Vector<2, float>& pb) {
    TooN::Vector<3, double> da, db;
    if (!viewingRay(cameraA, a, pa, da) || !viewingRay(cameraB, b, pb, db)) return std::nullopt;
    const TooN::Vector<3, double> ca = toDouble(cameraCentre(a)), cb = toDouble(cameraCentre(b));
    const TooN::Vector<3, double> w = ca - cb;
    const double A = da * da, B = da * db, C = db * db, D = da * w, E = db * w;
    const double denominator = A * C - B * B;
    // Rays within about 0.06 degrees of each other fix no point.
    if (!(denominator > 1e-12 * A * C)) return std::nullopt;
    const double s = (B * E - C * D) / denominator, u = (A * E - B * D) / denominator;
    if (!(s > 0.0) || !(u > 0.0)) return std::nullopt;
    return 0.5 * ((ca + s * da) + (cb + u * db));
}

double parallaxDegrees(const TooN::SE3<float>& a, const TooN::SE3<float>& b, const TooN::Vector<3, double>& point) {
    const TooN::Vector<3, double> ra = point - toDouble(cameraCentre(a));
    const TooN::Vector<3, double> rb = point - toDouble(cameraCentre(b));
    const double norms = std::sqrt((ra * ra) * (rb * rb));
    if (!(norms > 0.0)) return 0.0;
    const double cosine = std::max(-1.0, std::min(1.0, (ra * rb) / norms));
    return std::acos(cosine) * 180.0 / M_PI;
}

double squaredReprojectionError(const CameraModel_<float>& camera, const TooN::SE3<float>& pose,
                                const TooN::Vector<3, double>& point, const TooN::Vector<2, float>& pixel) {
    TooN::Vector<2, float> projected;
    if (!projectWithPointJacobian(camera, pose, toFloat(point), projected, nullptr, nullptr)) {
        return std::numeric_limits<double>::infinity();
    }
    const double dx = double{projected[0]} - pixel[0], dy = double{projected[1]} - pixel[1];
    return dx * dx + dy * dy;
}

bool passesJacobianCriterion(const CameraModel_<float>& cameraA, const TooN::SE3<float>& a,
                             const TooN::Vector<2, float>& pa, const CameraModel_<float>& cameraB,
                             const TooN::SE3<float>& b, const TooN::Vector<2, float>& pb,
                             const TooN::Vector<3, double>& point, const JacobianCriterion& criterion) {
    Eigen::Matrix3d information = criterion.pointInformation * Eigen::Matrix3d::Identity();
    const auto addView = [&](const CameraModel_<float>& camera, const TooN::SE3<float>& pose) {
        TooN::Vector<2, float> pixel;
        TooN::Matrix<2, 3, float> jPoint;
        TooN::Matrix<2, 6, float> jPose;
        if (!projectWithPointJacobian(camera, pose, toFloat(point), pixel, &jPoint, &jPose)) return false;
        const Eigen::Matrix<double, 2, 3> J = toEigen(jPoint);
        const Eigen::Matrix<double, 2, 6> G = toEigen(jPose);
        const Eigen::Matrix2d S = Eigen::Matrix2d::Identity() + criterion.poseInformation * G * G.transpose();
        information += J.transpose() * S.inverse() * J;
        return true;
    };
    if (!addView(cameraA, a) || !addView(cameraB, b)) return false;
    if (!information.allFinite()) return false;

    // Largest variance = smallest information eigenvalue.
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(information);
    if (eigen.info() != Eigen::Success || !(eigen.eigenvalues()[0] > 0.0)) return false;
    const double deviation = 1.0 / std::sqrt(eigen.eigenvalues()[0]);
    const Eigen::Vector3d axis = eigen.eigenvectors().col(0);
    for (const double sign : {1.0, -1.0}) {
        const double step = sign * criterion.robustnessFactor * deviation;
        const TooN::Vector<3, double> moved =
            point + TooN::makeVector(axis[0] * step, axis[1] * step, axis[2] * step);
        if (!(squaredReprojectionError(cameraA, a, moved, pa) <= criterion.threshold)) return false;
        if (!(squaredReprojectionError(cameraB, b, moved, pb) <= criterion.threshold)) return false;
    }
    return true;
}

}  // namespace ostrel
