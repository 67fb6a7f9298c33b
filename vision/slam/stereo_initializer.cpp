#include "vision/slam/stereo_initializer.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "vision/slam/homography_search.h"

namespace ostrel {

namespace {

Eigen::Matrix3d targetNormalization(int width, int height) {
    const double m = std::max(width, height);
    Eigen::Matrix3d N;
    N << 1.0 / m, 0.0, -0.5 * width / m, 0.0, 1.0 / m, -0.5 * height / m, 0.0, 0.0, 1.0;
    return N;
}

Eigen::Matrix3d intrinsics(const CameraModel_<float>& camera) {
    Eigen::Matrix3d K;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) K(r, c) = camera.spaceConversionMatrix[r][c];
    }
    return K;
}

// The error factors and the PROSAC order of the weights (see the header).
void weighting(const std::vector<float>& weights, std::size_t n, std::vector<double>& factors, std::vector<int>& order) {
    factors.assign(n, 1.0);
    order.clear();
    if (weights.size() != n || n == 0) return;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += std::isfinite(weights[i]) ? std::max(weights[i], 0.0f) : 0.0f;
    const double mean = sum / static_cast<double>(n);
    order.resize(n);
    std::iota(order.begin(), order.end(), 0);
    auto cost = [&](int i) {
        const float w = weights[static_cast<std::size_t>(i)];
        return std::isfinite(w) ? std::max(w, 0.0f) : std::numeric_limits<float>::infinity();
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cost(a) < cost(b); });
    if (!(mean > 0.0) || !std::isfinite(mean)) return;
    for (std::size_t i = 0; i < n; ++i) {
        const double c = std::isfinite(weights[i]) ? std::max(weights[i], 0.0f) : mean;
        factors[i] = 0.5 * (1.0 + c / mean);
    }
}

// The rotation exp([w]x) (Rodrigues).
Eigen::Matrix3d rotationOf(const Eigen::Vector3d& w) {
    const double angle = w.norm();
    if (angle < 1e-12) return Eigen::Matrix3d::Identity();
    return Eigen::AngleAxisd(angle, w / angle).toRotationMatrix();
}

// Where the pose (R, t) puts the target pixel `p` in the frame: K (R X + t), X = N p on the plane
// z = 1 of the target; false behind the camera.
bool reproject(const Eigen::Matrix3d& K, const Eigen::Matrix3d& N, const Eigen::Matrix3d& R, const Eigen::Vector3d& t,
               const Eigen::Vector2d& p, Eigen::Vector2d& out) {
    const Eigen::Vector3d X = N * Eigen::Vector3d(p.x(), p.y(), 1.0);
    const Eigen::Vector3d c = K * (R * Eigen::Vector3d(X.x() / X.z(), X.y() / X.z(), 1.0) + t);
    if (!(c.z() > 1e-9)) return false;
    out = c.hnormalized();
    return true;
}

// Levenberg-Marquardt over the six pose parameters: the pose that puts the reference points of
// `pairs` nearest their frame points (weighted by `factors`, the search's error factors). The pose
// is changed only by steps that lower the error.
void fitPose(const Eigen::Matrix3d& K, const Eigen::Matrix3d& N, const std::vector<Eigen::Vector2d>& from,
             const std::vector<Eigen::Vector2d>& to, const std::vector<double>& factors, const std::vector<int>& pairs,
             Eigen::Matrix3d& R, Eigen::Vector3d& t) {
    if (pairs.size() < 4) return;
    const auto cost = [&](const Eigen::Matrix3d& r, const Eigen::Vector3d& tt, double& sum) {
        sum = 0.0;
        for (const int i : pairs) {
            Eigen::Vector2d q;
            if (!reproject(K, N, r, tt, from[static_cast<std::size_t>(i)], q)) return false;
            sum += factors[static_cast<std::size_t>(i)] * (q - to[static_cast<std::size_t>(i)]).squaredNorm();
        }
        return std::isfinite(sum);
    };
    double current;
    if (!cost(R, t, current)) return;
    double lambda = 1e-3;
    constexpr double kStep = 1e-6;
    for (int iteration = 0; iteration < 20; ++iteration) {
        Eigen::Matrix<double, 6, 6> A = Eigen::Matrix<double, 6, 6>::Zero();
        Eigen::Matrix<double, 6, 1> b = Eigen::Matrix<double, 6, 1>::Zero();
        for (const int i : pairs) {
            const std::size_t k = static_cast<std::size_t>(i);
            Eigen::Vector2d q;
            if (!reproject(K, N, R, t, from[k], q)) return;
            Eigen::Matrix<double, 2, 6> J;
            for (int d = 0; d < 6; ++d) {
                Eigen::Matrix<double, 6, 1> delta = Eigen::Matrix<double, 6, 1>::Zero();
                delta(d) = kStep;
                Eigen::Vector2d moved;
                if (!reproject(K, N, rotationOf(delta.head<3>()) * R, t + delta.tail<3>(), from[k], moved)) return;
                J.col(d) = (moved - q) / kStep;
            }
            const Eigen::Vector2d e = to[k] - q;
            A += factors[k] * J.transpose() * J;
            b += factors[k] * J.transpose() * e;
        }
        bool improved = false;
        while (lambda < 1e8) {
            Eigen::Matrix<double, 6, 6> damped = A;
            damped.diagonal() *= 1.0 + lambda;
            const Eigen::Matrix<double, 6, 1> step = damped.ldlt().solve(b);
            if (!step.allFinite()) break;
            const Eigen::Matrix3d r = rotationOf(step.head<3>()) * R;
            const Eigen::Vector3d tt = t + step.tail<3>();
            double next;
            if (cost(r, tt, next) && next < current) {
                improved = current - next > 1e-9 * current;
                R = r;
                t = tt;
                current = next;
                lambda = std::max(lambda * 0.1, 1e-9);
                break;
            }
            lambda *= 10.0;
        }
        if (!improved) return;
    }
}

// The reprojection of `p` under the pose and its derivative by the six pose parameters (a turn
// before R, then t), numerically; false behind the camera.
bool reprojectWithJacobian(const Eigen::Matrix3d& K, const Eigen::Matrix3d& N, const Eigen::Matrix3d& R,
                           const Eigen::Vector3d& t, const Eigen::Vector2d& p, Eigen::Vector2d& q,
                           Eigen::Matrix<double, 2, 6>& J) {
    constexpr double kStep = 1e-6;
    if (!reproject(K, N, R, t, p, q)) return false;
    for (int d = 0; d < 6; ++d) {
        Eigen::Matrix<double, 6, 1> delta = Eigen::Matrix<double, 6, 1>::Zero();
        delta(d) = kStep;
        Eigen::Vector2d moved;
        if (!reproject(K, N, rotationOf(delta.head<3>()) * R, t + delta.tail<3>(), p, moved)) return false;
        J.col(d) = (moved - q) / kStep;
    }
    return true;
}

// The standard deviation, in frame pixels along its worst direction, of the target corner that
// the fit of `pairs` pins down least: the pose's covariance (residual variance times the inverse
// of the normal matrix) carried to each corner. Infinite when the pairs cannot pin a pose down.
double spreadOfCorners(const Eigen::Matrix3d& K, const Eigen::Matrix3d& N, const std::vector<Eigen::Vector2d>& from,
                    const std::vector<Eigen::Vector2d>& to, const std::vector<double>& factors,
                    const std::vector<int>& pairs, const Eigen::Matrix3d& R, const Eigen::Vector3d& t, double width,
                    double height) {
    constexpr double kUnknown = std::numeric_limits<double>::infinity();
    if (pairs.size() < 4) return kUnknown;
    Eigen::Matrix<double, 6, 6> A = Eigen::Matrix<double, 6, 6>::Zero();
    double sum = 0.0;
    for (const int i : pairs) {
        const std::size_t k = static_cast<std::size_t>(i);
        Eigen::Vector2d q;
        Eigen::Matrix<double, 2, 6> J;
        if (!reprojectWithJacobian(K, N, R, t, from[k], q, J)) return kUnknown;
        A += factors[k] * J.transpose() * J;
        sum += factors[k] * (q - to[k]).squaredNorm();
    }
    const double variance = sum / static_cast<double>(2 * pairs.size() - 6 > 0 ? 2 * pairs.size() - 6 : 1);
    const Eigen::FullPivLU<Eigen::Matrix<double, 6, 6>> lu(A);
    if (!lu.isInvertible()) return kUnknown;
    const Eigen::Matrix<double, 6, 6> covariance = variance * lu.inverse();
    double worst = 0.0;
    for (const Eigen::Vector2d& corner : {Eigen::Vector2d(0.0, 0.0), Eigen::Vector2d(width, 0.0),
                                         Eigen::Vector2d(width, height), Eigen::Vector2d(0.0, height)}) {
        Eigen::Vector2d q;
        Eigen::Matrix<double, 2, 6> J;
        if (!reprojectWithJacobian(K, N, R, t, corner, q, J)) return kUnknown;
        const Eigen::Matrix2d spread = J * covariance * J.transpose();
        const double largest = Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d>(spread).eigenvalues().maxCoeff();
        if (!std::isfinite(largest)) return kUnknown;
        worst = std::max(worst, std::sqrt(std::max(largest, 0.0)));
    }
    return worst;
}

// Rotation and translation of the plane homography H ~ [r1 | r2 | r3 + t]; the target's centre
// (0, 0, 1) must lie in front of the camera.
bool decompose(const Eigen::Matrix3d& H, Eigen::Matrix3d& R, Eigen::Vector3d& t) {
    double scale = 0.5 * (H.col(0).norm() + H.col(1).norm());
    if (!(scale > 0.0) || !std::isfinite(scale)) return false;
    if (H(2, 2) < 0.0) scale = -scale;
    Eigen::Matrix3d basis;
    basis.col(0) = H.col(0) / scale;
    basis.col(1) = H.col(1) / scale;
    basis.col(2) = basis.col(0).cross(basis.col(1));
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(basis, Eigen::ComputeFullU | Eigen::ComputeFullV);
    R = svd.matrixU() * svd.matrixV().transpose();
    if (R.determinant() < 0.0) return false;
    t = H.col(2) / scale - R.col(2);
    return R.allFinite() && t.allFinite();
}

}  // namespace

bool StereoInitializer::calculatePose(const std::vector<TooN::Vector<2, float>>& reference,
                                      const std::vector<TooN::Vector<2, float>>& frame,
                                      const std::vector<float>& weights, std::vector<int>& inlierFlags,
                                      TooN::SE3<float>& pose, bool pointsNormalised, PoseConfig& config) {
    config_ = config;
    cornerSpread_ = std::numeric_limits<double>::infinity();
    camera_.setupCameraWithMetadata(config.cameraWidth, config.cameraHeight, config.metadata);
    const std::size_t n = std::min(reference.size(), frame.size());
    inlierFlags.assign(n, 0);
    if (n < 4 || config.referenceWidth <= 0 || config.referenceHeight <= 0) return false;

    // A correspondence that is not a number is an outlier: the search sees only the others.
    std::vector<std::size_t> usable;
    usable.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isfinite(reference[i][0]) && std::isfinite(reference[i][1]) && std::isfinite(frame[i][0]) &&
            std::isfinite(frame[i][1])) {
            usable.push_back(i);
        }
    }
    const std::size_t m = usable.size();
    if (m < 4) return false;
    std::vector<Eigen::Vector2d> from(m), to(m);
    std::vector<float> usableWeights;
    if (weights.size() == n) usableWeights.reserve(m);
    for (std::size_t j = 0; j < m; ++j) {
        const std::size_t i = usable[j];
        from[j] = Eigen::Vector2d(reference[i][0], reference[i][1]);
        to[j] = Eigen::Vector2d(frame[i][0], frame[i][1]);
        if (weights.size() == n) usableWeights.push_back(weights[i]);
    }
    std::vector<double> factors;
    std::vector<int> order;
    weighting(usableWeights, m, factors, order);
    if (!config.prosac) order.clear();

    HomographySearch search;
    search.maxIterations = config.maxIterations;
    search.accuracy = config.accuracy;
    search.outlierWindow = config.outlierWindow;
    Eigen::Matrix3d estimated;
    std::vector<int> flags;
    if (!search.estimate(from, to, factors, order, estimated, flags)) return false;

    const Eigen::Matrix3d N = targetNormalization(config.referenceWidth, config.referenceHeight);
    Eigen::Matrix3d pixels = pointsNormalised ? Eigen::Matrix3d(estimated * N) : estimated;
    const Eigen::Matrix3d normalised = intrinsics(camera_).inverse() * pixels * N.inverse();
    Eigen::Matrix3d R;
    Eigen::Vector3d t;
    if (!normalised.allFinite() || !decompose(normalised, R, t)) return false;
    if (config.fitPoseToInliers && !pointsNormalised) {
        // Two rounds: fit to the search's inliers, take the inliers of the fitted pose, fit again.
        const Eigen::Matrix3d K = intrinsics(camera_);
        const double bound = config.accuracy * config.accuracy;
        for (int round = 0; round < 2; ++round) {
            std::vector<int> pairs;
            for (std::size_t j = 0; j < m && j < flags.size(); ++j) {
                if (flags[j] == 1) pairs.push_back(static_cast<int>(j));
            }
            fitPose(K, N, from, to, factors, pairs, R, t);
            for (std::size_t j = 0; j < m && j < flags.size(); ++j) {
                Eigen::Vector2d q;
                flags[j] = reproject(K, N, R, t, from[j], q) && factors[j] * (q - to[j]).squaredNorm() < bound ? 1 : 0;
            }
        }
        if (std::count(flags.begin(), flags.end(), 1) == 0) return false;
        std::vector<int> pairs;
        for (std::size_t j = 0; j < m && j < flags.size(); ++j) {
            if (flags[j] == 1) pairs.push_back(static_cast<int>(j));
        }
        cornerSpread_ = spreadOfCorners(K, N, from, to, factors, pairs, R, t, config.referenceWidth, config.referenceHeight);
        Eigen::Matrix3d physical;
        physical.col(0) = R.col(0);
        physical.col(1) = R.col(1);
        physical.col(2) = R.col(2) + t;
        pixels = K * physical * N;
        if (!pixels.allFinite()) return false;
    }
    if (config.frontFacingOnly && R.col(2).dot(t + R.col(2)) < 0.0) return false;

    for (std::size_t j = 0; j < m && j < flags.size(); ++j) inlierFlags[usable[j]] = flags[j];
    TooN::Matrix<3, 3, float> rotation;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            rotation[r][c] = static_cast<float>(R(r, c));
            homography_[r][c] = static_cast<float>(pixels(r, c));
        }
    }
    pose = TooN::SE3<float>(TooN::SO3<float>(rotation),
                            TooN::makeVector(static_cast<float>(t.x()), static_cast<float>(t.y()),
                                             static_cast<float>(t.z())));
    return true;
}

void StereoInitializer::calculateHomographyFromSE3(const TooN::SE3<float>& pose, TooN::Matrix<3, 3, float>& H) {
    const TooN::Matrix<3, 3, float>& R = pose.get_rotation().get_matrix();
    const TooN::Vector<3, float>& t = pose.get_translation();
    for (int r = 0; r < 3; ++r) {
        H[r][0] = R[r][0];
        H[r][1] = R[r][1];
        H[r][2] = R[r][2] + t[r];
    }
}

void StereoInitializer::deNormalizeHomography(const CameraModel_<float>& camera, int width, int height,
                                              const TooN::Matrix<3, 3, float>& normalised,
                                              TooN::Matrix<3, 3, float>& out) {
    const float m = static_cast<float>(std::max(width, height));
    TooN::Matrix<3, 3, float> N = TooN::Data(1.0f / m, 0.0f, -0.5f * static_cast<float>(width) / m, 0.0f, 1.0f / m,
                                             -0.5f * static_cast<float>(height) / m, 0.0f, 0.0f, 1.0f);
    out = camera.spaceConversionMatrix * normalised * N;
}

}  // namespace ostrel
