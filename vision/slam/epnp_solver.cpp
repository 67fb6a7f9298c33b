#include "vision/slam/epnp_solver.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Shares of the largest spread of the point set below which its smallest spread counts as flat
// (three control points only) or as thin (both forms are tried); a middle spread below the first
// share makes the set collinear.
constexpr double kFlat = 1e-10;
constexpr double kThin = 0.1;
constexpr int kPolishSteps = 10;

// Products of the betas in the order of the distance system's columns:
// b11, b12, b22, b13, b23, b33, b14, b24, b34, b44.
using Products = Eigen::Matrix<double, 10, 1>;
using Betas = Eigen::Vector4d;

Products products(const Betas& b) {
    Products p;
    p << b[0] * b[0], b[0] * b[1], b[1] * b[1], b[0] * b[2], b[1] * b[2], b[2] * b[2], b[0] * b[3],
        b[1] * b[3], b[2] * b[3], b[3] * b[3];
    return p;
}

// Derivatives of the products by each beta.
Eigen::Matrix<double, 10, 4> productDerivatives(const Betas& b) {
    Eigen::Matrix<double, 10, 4> d = Eigen::Matrix<double, 10, 4>::Zero();
    d.col(0) << 2 * b[0], b[1], 0, b[2], 0, 0, b[3], 0, 0, 0;
    d.col(1) << 0, b[0], 2 * b[1], 0, b[2], 0, 0, b[3], 0, 0;
    d.col(2) << 0, 0, 0, b[0], b[1], 2 * b[2], 0, 0, b[3], 0;
    d.col(3) << 0, 0, 0, 0, 0, 0, b[0], b[1], b[2], 2 * b[3];
    return d;
}

// The small systems of both control-point counts go through one decomposition type each, sized
// at run time but stored inline (no allocation in the RANSAC loop): fixed-size instantiations for
// every shape made this file take minutes to compile.
using SmallMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, 6, 6>;
using SmallVector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, 6, 1>;
using NormalMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, 12, 12>;

SmallVector solveLeastSquares(const SmallMatrix& a, const SmallVector& b) {
    return a.colPivHouseholderQr().solve(b);
}

PnpPose refused() {
    return {Eigen::Matrix3d::Constant(kNaN), Eigen::Vector3d::Constant(kNaN), kNaN};
}

// Everything of one solve that depends on the number of control points.
template <int Controls>
struct ControlSystem {
    static constexpr int kUnknowns = 3 * Controls;
    static constexpr int kPairs = Controls * (Controls - 1) / 2;
    // Null-space vectors a solution may combine: all four with four control points; with three,
    // a fourth would leave more unknown products than the three distances can fix.
    static constexpr int kVectors = Controls == 4 ? 4 : 3;

    using Normal = Eigen::Matrix<double, kUnknowns, kUnknowns>;
    using Vector = Eigen::Matrix<double, kUnknowns, 1>;
    using Distances = Eigen::Matrix<double, kPairs, 10>;
    using Squared = Eigen::Matrix<double, kPairs, 1>;

    std::array<Eigen::Vector3d, Controls> control;
    Eigen::Matrix<double, kUnknowns, kVectors> nullSpace;
    Distances distances;
    Squared squared;

    static constexpr std::array<std::array<int, 2>, 6> pairs() {
        return {{{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}}};
    }

    void buildDistanceSystem() {
        for (int p = 0; p < kPairs; ++p) {
            const int a = pairs()[p][0], b = pairs()[p][1];
            Eigen::Vector3d d[4];
            for (int k = 0; k < 4; ++k) {
                d[k] = k < kVectors ? Eigen::Vector3d(nullSpace.col(k).template segment<3>(3 * a) -
                                                      nullSpace.col(k).template segment<3>(3 * b))
                                    : Eigen::Vector3d::Zero();
            }
            distances.row(p) << d[0].dot(d[0]), 2 * d[0].dot(d[1]), d[1].dot(d[1]), 2 * d[0].dot(d[2]),
                2 * d[1].dot(d[2]), d[2].dot(d[2]), 2 * d[0].dot(d[3]), 2 * d[1].dot(d[3]),
                2 * d[2].dot(d[3]), d[3].dot(d[3]);
            squared[p] = (control[a] - control[b]).squaredNorm();
        }
    }

    // Least-squares values of the products in `columns`, the others taken as zero.
    template <int K>
    Eigen::Matrix<double, K, 1> solveColumns(const std::array<int, K>& columns) const {
        SmallMatrix reduced(kPairs, K);
        for (int k = 0; k < K; ++k) reduced.col(k) = distances.col(columns[k]);
        return solveLeastSquares(reduced, squared);
    }

    // First guesses of the betas, one per number of null-space vectors used.
    std::array<Betas, kVectors> initialBetas() const {
        std::array<Betas, kVectors> guesses;
        // One vector: b11.
        const double ratio = distances.col(0).dot(squared) / distances.col(0).squaredNorm();
        guesses[0] = Betas(std::sqrt(std::max(ratio, 0.0)), 0, 0, 0);
        // Two vectors: b11, b12, b22.
        {
            const Eigen::Vector3d b = solveColumns<3>({0, 1, 2});
            double first = std::sqrt(std::fabs(b[0]));
            const double second = (b[0] < 0) == (b[2] < 0) ? std::sqrt(std::fabs(b[2])) : 0.0;
            if (b[1] < 0) first = -first;
            guesses[1] = Betas(first, second, 0, 0);
        }
        if constexpr (Controls == 4) {
            // Three vectors: all six products, as many as there are distances.
            const Eigen::Matrix<double, 6, 1> b = solveColumns<6>({0, 1, 2, 3, 4, 5});
            const double first = std::sqrt(std::fabs(b[0]));
            const double sign = b[0] < 0 ? -1.0 : 1.0;
            guesses[2] = first > 0 ? Betas(first, sign * b[1] / first, sign * b[3] / first, 0) : Betas::Zero();
            // Four vectors: b11, b12, b13, b14 as independent unknowns.
            const Eigen::Vector4d c = solveColumns<4>({0, 1, 3, 6});
            const double head = std::sqrt(std::fabs(c[0]));
            const double s = c[0] < 0 ? -1.0 : 1.0;
            guesses[3] = head > 0 ? Betas(head, s * c[1] / head, s * c[2] / head, s * c[3] / head) : Betas::Zero();
        } else {
            // Three vectors with three distances: b11, b12, b13 as independent unknowns.
            const Eigen::Vector3d b = solveColumns<3>({0, 1, 3});
            const double first = std::sqrt(std::fabs(b[0]));
            const double sign = b[0] < 0 ? -1.0 : 1.0;
            guesses[2] = first > 0 ? Betas(first, sign * b[1] / first, sign * b[2] / first, 0) : Betas::Zero();
        }
        return guesses;
    }

    // Gauss-Newton on the distance equations in the first `used` betas.
    void refine(Betas& betas, int used) const {
        for (int iteration = 0; iteration < 5; ++iteration) {
            const Squared residual = squared - distances * products(betas);
            const Eigen::Matrix<double, kPairs, 4> jacobian = distances * productDerivatives(betas);
            const SmallVector step = solveLeastSquares(jacobian.leftCols(used), residual);
            if (!step.allFinite()) return;
            betas.head(used) += step;
        }
    }
};

}  // namespace

void EpnpSolver::gather(const std::vector<Eigen::Vector3d>& world, const std::vector<Eigen::Vector2d>& image,
                        const std::vector<int>* subset) {
    world_.clear();
    image_.clear();
    if (subset != nullptr) {
        for (const int i : *subset) {
            world_.push_back(world[static_cast<std::size_t>(i)]);
            image_.push_back(image[static_cast<std::size_t>(i)]);
        }
    } else {
        const std::size_t n = std::min(world.size(), image.size());
        world_.assign(world.begin(), world.begin() + static_cast<std::ptrdiff_t>(n));
        image_.assign(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
    }
}

PnpPose EpnpSolver::polish(const PnpPose& start, const std::vector<Eigen::Vector3d>& world,
                           const std::vector<Eigen::Vector2d>& image, const std::vector<int>* subset) {
    gather(world, image, subset);
    if (!start.valid() || world_.size() < 3) return start;
    PnpPose pose = start;
    polishPose(pose);
    return pose;
}

PnpPose EpnpSolver::solve(const std::vector<Eigen::Vector3d>& world, const std::vector<Eigen::Vector2d>& image,
                          const std::vector<int>* subset, bool polish) {
    gather(world, image, subset);
    if (world_.size() < kMinimumPoints) return refused();
    for (std::size_t i = 0; i < world_.size(); ++i) {
        if (!world_[i].allFinite() || !image_[i].allFinite()) return refused();
    }

    const double count = static_cast<double>(world_.size());
    centroid_.setZero();
    for (const auto& p : world_) centroid_ += p;
    centroid_ /= count;
    Eigen::Matrix3d spread = Eigen::Matrix3d::Zero();
    for (const auto& p : world_) spread.noalias() += (p - centroid_) * (p - centroid_).transpose();
    spread /= count;
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> principal;
    principal.computeDirect(spread);
    const Eigen::Vector3d spreads = principal.eigenvalues().cwiseMax(0.0);  // ascending
    if (!(spreads[2] > 0.0) || !(spreads[1] > kFlat * spreads[2])) return refused();

    const bool flat = spreads[0] <= kFlat * spreads[2];
    const bool thin = spreads[0] < kThin * spreads[2];
    PnpPose best = flat ? solveWithControls<3>(principal.eigenvectors(), spreads)
                        : solveWithControls<4>(principal.eigenvectors(), spreads);
    if (!flat && thin) {
        const PnpPose planar = solveWithControls<3>(principal.eigenvectors(), spreads);
        if (planar.error < best.error || !best.valid()) best = planar;
    }
    if (!best.valid() || !best.rotation.allFinite() || !best.translation.allFinite()) return refused();
    if (polish) polishPose(best);
    return best;
}

template <int Controls>
PnpPose EpnpSolver::solveWithControls(const Eigen::Matrix3d& axes, const Eigen::Vector3d& spreads) {
    using System = ControlSystem<Controls>;
    System system;

    // Control points: the centroid and the ends of the principal axes, longest first, each as far
    // out as the points spread along it, so that the weights stay of order one.
    Eigen::Matrix<double, 3, Controls - 1> directions;
    Eigen::Matrix<double, Controls - 1, 1> lengths;
    system.control[0] = centroid_;
    for (int k = 1; k < Controls; ++k) {
        lengths[k - 1] = std::sqrt(spreads[3 - k]);
        directions.col(k - 1) = axes.col(3 - k);
        system.control[static_cast<std::size_t>(k)] = centroid_ + lengths[k - 1] * axes.col(3 - k);
    }

    // Each point's weights over the control points; with three controls its offset from the
    // plane of the points is dropped.
    alphas_.resize(world_.size());
    typename System::Normal normal = System::Normal::Zero();
    for (std::size_t i = 0; i < world_.size(); ++i) {
        const Eigen::Matrix<double, Controls - 1, 1> a =
            (directions.transpose() * (world_[i] - centroid_)).cwiseQuotient(lengths);
        std::array<double, 4>& alpha = alphas_[i];
        alpha = {1.0 - a.sum(), 0.0, 0.0, 0.0};
        for (int k = 1; k < Controls; ++k) alpha[static_cast<std::size_t>(k)] = a[k - 1];

        // The two rows that say the camera-frame point projects onto its observation.
        typename System::Vector rowU = System::Vector::Zero(), rowV = System::Vector::Zero();
        for (int j = 0; j < Controls; ++j) {
            const double w = alpha[static_cast<std::size_t>(j)];
            rowU[3 * j] = w * k_.fu;
            rowU[3 * j + 2] = w * (k_.uc - image_[i].x());
            rowV[3 * j + 1] = w * k_.fv;
            rowV[3 * j + 2] = w * (k_.vc - image_[i].y());
        }
        normal.noalias() += rowU * rowU.transpose() + rowV * rowV.transpose();
    }
    const Eigen::SelfAdjointEigenSolver<NormalMatrix> eigen(normal);
    system.nullSpace = eigen.eigenvectors().leftCols(System::kVectors);
    system.buildDistanceSystem();

    PnpPose best = refused();
    const auto guesses = system.initialBetas();
    for (int used = 1; used <= System::kVectors; ++used) {
        Betas betas = guesses[static_cast<std::size_t>(used - 1)];
        if (!betas.allFinite()) continue;
        system.refine(betas, used);

        // Camera-frame points from the control points the betas give.
        const typename System::Vector controls = system.nullSpace * betas.head<System::kVectors>();
        camera_.resize(world_.size());
        int behind = 0;
        for (std::size_t i = 0; i < world_.size(); ++i) {
            Eigen::Vector3d p = Eigen::Vector3d::Zero();
            for (int j = 0; j < Controls; ++j) {
                p += alphas_[i][static_cast<std::size_t>(j)] * controls.template segment<3>(3 * j);
            }
            behind += p.z() < 0;
            camera_[i] = p;
        }
        // The null space fixes the solution up to its sign: the points lie in front.
        if (2 * behind > static_cast<int>(camera_.size())) {
            for (auto& p : camera_) p = -p;
        }

        // Rigid alignment of the scene points onto their camera-frame positions.
        Eigen::Vector3d cameraMean = Eigen::Vector3d::Zero();
        for (const auto& p : camera_) cameraMean += p;
        cameraMean /= static_cast<double>(camera_.size());
        Eigen::Matrix3d correlation = Eigen::Matrix3d::Zero();
        for (std::size_t i = 0; i < camera_.size(); ++i) {
            correlation.noalias() += (camera_[i] - cameraMean) * (world_[i] - centroid_).transpose();
        }
        const Eigen::JacobiSVD<Eigen::Matrix3d> svd(correlation, Eigen::ComputeFullU | Eigen::ComputeFullV);
        Eigen::Matrix3d reflection = Eigen::Matrix3d::Identity();
        if ((svd.matrixU() * svd.matrixV().transpose()).determinant() < 0) reflection(2, 2) = -1;

        PnpPose candidate;
        candidate.rotation = svd.matrixU() * reflection * svd.matrixV().transpose();
        candidate.translation = cameraMean - candidate.rotation * centroid_;
        candidate.error = meanError(candidate);
        if (candidate.error < best.error || !best.valid()) best = candidate;
    }
    return best;
}

double EpnpSolver::squaredError(const PnpPose& pose, const Eigen::Vector3d& world,
                                const Eigen::Vector2d& image) const {
    const Eigen::Vector3d p = pose.rotation * world + pose.translation;
    if (!(p.z() > 0.0)) return kInfinity;
    const double du = k_.uc + k_.fu * p.x() / p.z() - image.x();
    const double dv = k_.vc + k_.fv * p.y() / p.z() - image.y();
    return du * du + dv * dv;
}

double EpnpSolver::meanError(const PnpPose& pose) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < world_.size(); ++i) sum += std::sqrt(squaredError(pose, world_[i], image_[i]));
    const double mean = sum / static_cast<double>(world_.size());
    return std::isnan(mean) ? kInfinity : mean;
}

// Gauss-Newton on the squared reprojection errors in the six pose parameters (a rotation
// increment on the left and a translation increment); a step that does not lower the sum ends it.
void EpnpSolver::polishPose(PnpPose& pose) const {
    auto sumOfSquares = [this](const PnpPose& p) {
        double sum = 0.0;
        for (std::size_t i = 0; i < world_.size(); ++i) sum += squaredError(p, world_[i], image_[i]);
        return sum;
    };
    double current = sumOfSquares(pose);
    for (int step = 0; step < kPolishSteps && current > 0.0 && std::isfinite(current); ++step) {
        Eigen::Matrix<double, 6, 6> normal = Eigen::Matrix<double, 6, 6>::Zero();
        Eigen::Matrix<double, 6, 1> gradient = Eigen::Matrix<double, 6, 1>::Zero();
        for (std::size_t i = 0; i < world_.size(); ++i) {
            const Eigen::Vector3d rotated = pose.rotation * world_[i];
            const Eigen::Vector3d p = rotated + pose.translation;
            const double iz = 1.0 / p.z();
            const Eigen::Vector2d residual(k_.uc + k_.fu * p.x() * iz - image_[i].x(),
                                           k_.vc + k_.fv * p.y() * iz - image_[i].y());
            Eigen::Matrix<double, 2, 3> byPoint;
            byPoint << k_.fu * iz, 0.0, -k_.fu * p.x() * iz * iz, 0.0, k_.fv * iz, -k_.fv * p.y() * iz * iz;
            Eigen::Matrix3d byRotation;  // d(rotated) / d(increment) = -[rotated]x
            byRotation << 0.0, rotated.z(), -rotated.y(), -rotated.z(), 0.0, rotated.x(), rotated.y(),
                -rotated.x(), 0.0;
            Eigen::Matrix<double, 2, 6> jacobian;
            jacobian << byPoint * byRotation, byPoint;
            normal.noalias() += jacobian.transpose() * jacobian;
            gradient.noalias() += jacobian.transpose() * residual;
        }
        const Eigen::Matrix<double, 6, 1> delta = normal.ldlt().solve(-gradient);
        if (!delta.allFinite()) return;
        PnpPose next = pose;
        const double angle = delta.head<3>().norm();
        if (angle > 0.0) {
            next.rotation = Eigen::AngleAxisd(angle, delta.head<3>() / angle).toRotationMatrix() * pose.rotation;
        }
        next.translation += delta.tail<3>();
        const double sum = sumOfSquares(next);
        if (!(sum < current)) break;
        const bool settled = current - sum <= 1e-10 * current;
        pose = next;
        current = sum;
        if (settled) break;
    }
    pose.error = meanError(pose);
}

}  // namespace ostrel
