#include "vision/slam/efficient_pnp.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel {

namespace {

using Matrix12 = Eigen::Matrix<double, 12, 12>;
using Vector12 = Eigen::Matrix<double, 12, 1>;
using NullSpace = Eigen::Matrix<double, 12, 4>;
using DistanceSystem = Eigen::Matrix<double, 6, 10>;
using Vector6 = Eigen::Matrix<double, 6, 1>;
using Betas = Eigen::Vector4d;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Pairs of control points whose distance the solution must keep.
constexpr int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
// A point set whose smallest spread is below this share of its largest is taken as planar.
constexpr double kFlatness = 1e-10;

// The ten products of the betas in the order of the distance system's columns:
// b11, b12, b22, b13, b23, b33, b14, b24, b34, b44.
Eigen::Matrix<double, 10, 1> products(const Betas& b) {
    Eigen::Matrix<double, 10, 1> p;
    p << b[0] * b[0], b[0] * b[1], b[1] * b[1], b[0] * b[2], b[1] * b[2], b[2] * b[2],
        b[0] * b[3], b[1] * b[3], b[2] * b[3], b[3] * b[3];
    return p;
}

struct Pose {
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Constant(kNaN);
    Eigen::Vector3d translation = Eigen::Vector3d::Constant(kNaN);
    double error = kNaN;
};

class Solve {
public:
    Solve(const std::vector<Eigen::Vector3d>& world, const std::vector<Eigen::Vector2d>& image,
          double fu, double fv, double uc, double vc)
        : world_(world), image_(image), fu_(fu), fv_(fv), uc_(uc), vc_(vc) {}

    Pose run() {
        if (world_.size() < 4 || !chooseControlPoints()) return {};
        barycentricWeights();
        nullSpace();
        distanceSystem();

        Pose best;
        for (Betas betas : {linearizedFour(), linearizedTwo(), linearizedThree()}) {
            refine(betas);
            const Pose candidate = poseFromBetas(betas);
            if (candidate.error < best.error || std::isnan(best.error)) best = candidate;
        }
        return best;
    }

private:
    // The centroid and the ends of the three principal axes (scaled by their spread).
    bool chooseControlPoints() {
        Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
        for (const auto& p : world_) centroid += p;
        centroid /= static_cast<double>(world_.size());
        Eigen::Matrix3d spread = Eigen::Matrix3d::Zero();
        for (const auto& p : world_) spread += (p - centroid) * (p - centroid).transpose();
        spread /= static_cast<double>(world_.size());
        const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> axes(spread);
        const Eigen::Vector3d& lengths = axes.eigenvalues();  // ascending
        if (!(lengths[2] > 0.0) || !(lengths[0] > kFlatness * lengths[2])) return false;
        control_[0] = centroid;
        for (int k = 1; k <= 3; ++k) {
            control_[k] = centroid + std::sqrt(lengths[3 - k]) * axes.eigenvectors().col(3 - k);
        }
        return true;
    }

    void barycentricWeights() {
        Eigen::Matrix3d frame;
        for (int k = 0; k < 3; ++k) frame.col(k) = control_[k + 1] - control_[0];
        const Eigen::Matrix3d inverse = frame.inverse();
        weights_.clear();
        for (const auto& p : world_) {
            const Eigen::Vector3d a = inverse * (p - control_[0]);
            weights_.push_back({1.0 - a.sum(), a[0], a[1], a[2]});
        }
    }

    // The four vectors of the smallest eigenvalues of M^T M, where each correspondence adds
    // the two rows that say its camera-frame point projects onto its observation.
    void nullSpace() {
        Matrix12 normal = Matrix12::Zero();
        for (std::size_t i = 0; i < world_.size(); ++i) {
            Vector12 rowU = Vector12::Zero(), rowV = Vector12::Zero();
            for (int j = 0; j < 4; ++j) {
                const double a = weights_[i][static_cast<std::size_t>(j)];
                rowU[3 * j] = a * fu_;
                rowU[3 * j + 2] = a * (uc_ - image_[i].x());
                rowV[3 * j + 1] = a * fv_;
                rowV[3 * j + 2] = a * (vc_ - image_[i].y());
            }
            normal.noalias() += rowU * rowU.transpose() + rowV * rowV.transpose();
        }
        const Eigen::SelfAdjointEigenSolver<Matrix12> eigen(normal);
        nullSpace_ = eigen.eigenvectors().leftCols<4>();
    }

    // Each pair's squared distance as a linear function of the beta products.
    void distanceSystem() {
        for (int p = 0; p < 6; ++p) {
            const int a = kPairs[p][0], b = kPairs[p][1];
            Eigen::Vector3d d[4];
            for (int k = 0; k < 4; ++k) {
                d[k] = nullSpace_.col(k).segment<3>(3 * a) - nullSpace_.col(k).segment<3>(3 * b);
            }
            distances_.row(p) << d[0].dot(d[0]), 2 * d[0].dot(d[1]), d[1].dot(d[1]),
                2 * d[0].dot(d[2]), 2 * d[1].dot(d[2]), d[2].dot(d[2]), 2 * d[0].dot(d[3]),
                2 * d[1].dot(d[3]), 2 * d[2].dot(d[3]), d[3].dot(d[3]);
            squaredDistances_[p] = (control_[a] - control_[b]).squaredNorm();
        }
    }

    template <int K>
    Eigen::Matrix<double, K, 1> solveColumns(const std::array<int, K>& columns) const {
        Eigen::Matrix<double, 6, K> reduced;
        for (int k = 0; k < K; ++k) reduced.col(k) = distances_.col(columns[static_cast<std::size_t>(k)]);
        return reduced.colPivHouseholderQr().solve(squaredDistances_);
    }

    // b11, b12, b13, b14 taken as independent unknowns.
    Betas linearizedFour() const {
        const Eigen::Vector4d b = solveColumns<4>({0, 1, 3, 6});
        const double first = std::sqrt(std::fabs(b[0]));
        const double sign = b[0] < 0 ? -1.0 : 1.0;
        return {first, sign * b[1] / first, sign * b[2] / first, sign * b[3] / first};
    }

    // b11, b12, b22: two null-space vectors.
    Betas linearizedTwo() const {
        const Eigen::Vector3d b = solveColumns<3>({0, 1, 2});
        double first = std::sqrt(std::fabs(b[0]));
        const double second = (b[0] < 0) == (b[2] < 0) ? std::sqrt(std::fabs(b[2])) : 0.0;
        if (b[1] < 0) first = -first;
        return {first, second, 0.0, 0.0};
    }

    // b11, b12, b22, b13, b23: three null-space vectors.
    Betas linearizedThree() const {
        const Eigen::Matrix<double, 5, 1> b = solveColumns<5>({0, 1, 2, 3, 4});
        double first = std::sqrt(std::fabs(b[0]));
        const double second = (b[0] < 0) == (b[2] < 0) ? std::sqrt(std::fabs(b[2])) : 0.0;
        if (b[1] < 0) first = -first;
        return {first, second, b[3] / first, 0.0};
    }

    // Gauss-Newton on the six distance equations in the four betas.
    void refine(Betas& betas) const {
        for (int iteration = 0; iteration < 10; ++iteration) {
            const Vector6 residual = squaredDistances_ - distances_ * products(betas);
            Eigen::Matrix<double, 10, 4> derivative = Eigen::Matrix<double, 10, 4>::Zero();
            const Betas& b = betas;
            derivative.col(0) << 2 * b[0], b[1], 0, b[2], 0, 0, b[3], 0, 0, 0;
            derivative.col(1) << 0, b[0], 2 * b[1], 0, b[2], 0, 0, b[3], 0, 0;
            derivative.col(2) << 0, 0, 0, b[0], b[1], 2 * b[2], 0, 0, b[3], 0;
            derivative.col(3) << 0, 0, 0, 0, 0, 0, b[0], b[1], b[2], 2 * b[3];
            const Eigen::Matrix<double, 6, 4> jacobian = distances_ * derivative;
            betas += jacobian.colPivHouseholderQr().solve(residual);
        }
    }

    Pose poseFromBetas(const Betas& betas) const {
        const Vector12 controls = nullSpace_ * betas;
        std::vector<Eigen::Vector3d> camera;
        camera.reserve(world_.size());
        int behind = 0;
        for (const auto& w : weights_) {
            Eigen::Vector3d p = Eigen::Vector3d::Zero();
            for (int j = 0; j < 4; ++j) p += w[static_cast<std::size_t>(j)] * controls.segment<3>(3 * j);
            behind += p.z() < 0;
            camera.push_back(p);
        }
        // The null space fixes the solution up to its sign: the points lie in front.
        if (2 * behind > static_cast<int>(camera.size())) {
            for (auto& p : camera) p = -p;
        }

        // Rigid alignment of the scene points onto their camera-frame positions.
        Eigen::Vector3d worldMean = Eigen::Vector3d::Zero(), cameraMean = Eigen::Vector3d::Zero();
        for (std::size_t i = 0; i < camera.size(); ++i) {
            worldMean += world_[i];
            cameraMean += camera[i];
        }
        worldMean /= static_cast<double>(camera.size());
        cameraMean /= static_cast<double>(camera.size());
        Eigen::Matrix3d correlation = Eigen::Matrix3d::Zero();
        for (std::size_t i = 0; i < camera.size(); ++i) {
            correlation += (camera[i] - cameraMean) * (world_[i] - worldMean).transpose();
        }
        const Eigen::JacobiSVD<Eigen::Matrix3d> svd(correlation, Eigen::ComputeFullU | Eigen::ComputeFullV);
        Eigen::Matrix3d reflection = Eigen::Matrix3d::Identity();
        if ((svd.matrixU() * svd.matrixV().transpose()).determinant() < 0) reflection(2, 2) = -1;

        Pose pose;
        pose.rotation = svd.matrixU() * reflection * svd.matrixV().transpose();
        pose.translation = cameraMean - pose.rotation * worldMean;
        double error = 0.0;
        for (std::size_t i = 0; i < world_.size(); ++i) {
            const Eigen::Vector3d p = pose.rotation * world_[i] + pose.translation;
            const Eigen::Vector2d projected(uc_ + fu_ * p.x() / p.z(), vc_ + fv_ * p.y() / p.z());
            error += (projected - image_[i]).norm();
        }
        pose.error = error / static_cast<double>(world_.size());
        return pose;
    }

    const std::vector<Eigen::Vector3d>& world_;
    const std::vector<Eigen::Vector2d>& image_;
    const double fu_, fv_, uc_, vc_;
    std::array<Eigen::Vector3d, 4> control_;
    std::vector<std::array<double, 4>> weights_;
    NullSpace nullSpace_;
    DistanceSystem distances_;
    Vector6 squaredDistances_;
};

}  // namespace

efficientPnP::efficientPnP(const Eigen::Matrix3f& K, const std::vector<Eigen::Vector3f>& points3D,
                           const std::vector<Eigen::Vector2f>& points2D,
                           const std::vector<float>& sigmas)
    : fu_(K(0, 0)), fv_(K(1, 1)), uc_(K(0, 2)), vc_(K(1, 2)) {
    const std::size_t n = std::min(points3D.size(), points2D.size());
    points3D_.reserve(n);
    points2D_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        points3D_.push_back(points3D[i].cast<double>());
        points2D_.push_back(points2D[i].cast<double>());
    }
    sigmas_.assign(sigmas.begin(), sigmas.begin() + static_cast<std::ptrdiff_t>(std::min(n, sigmas.size())));
}

efficientPnP::~efficientPnP() = default;

void efficientPnP::set_ransac_parameters(float confidence, std::int32_t minIterations,
                                         std::int32_t maxIterations, std::int32_t minInliers,
                                         float inlierRatio, float threshold, bool firstSwitch,
                                         bool secondSwitch) {
    ransac_ = {confidence, minIterations, maxIterations, minInliers, inlierRatio, threshold,
               {firstSwitch, secondSwitch}};
}

float efficientPnP::compute_pose(Eigen::Matrix4d& pose) {
    const Pose solved = Solve(points3D_, points2D_, fu_, fv_, uc_, vc_).run();
    pose.setIdentity();
    pose.topLeftCorner<3, 3>() = solved.rotation;
    pose.topRightCorner<3, 1>() = solved.translation;
    return static_cast<float>(solved.error);
}

}  // namespace ostrel
