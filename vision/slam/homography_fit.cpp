#include "vision/slam/homography_fit.h"

#include <Eigen/Dense>
#include <cmath>
#include <limits>

namespace ostrel {

namespace {

// Twice the area of a triangle, against the square of its longest side: below this the three
// points count as collinear.
constexpr double kCollinear = 1e-6;

bool collinear(const Eigen::Vector2d& a, const Eigen::Vector2d& b, const Eigen::Vector2d& c) {
    const Eigen::Vector2d u = b - a, v = c - a;
    const double area = std::fabs(u.x() * v.y() - u.y() * v.x());
    const double side = std::max({u.squaredNorm(), v.squaredNorm(), (c - b).squaredNorm()});
    return !(area > kCollinear * side);
}

bool anyThreeCollinear(const Eigen::Vector2d* p) {
    return collinear(p[0], p[1], p[2]) || collinear(p[0], p[1], p[3]) || collinear(p[0], p[2], p[3]) ||
           collinear(p[1], p[2], p[3]);
}

double weightedSum(const std::vector<Eigen::Vector2d>& reference, const std::vector<Eigen::Vector2d>& frame,
                   const std::vector<double>& factors, const std::vector<int>& pairs, const Eigen::Matrix3d& H) {
    double sum = 0.0;
    for (const int i : pairs) {
        const auto k = static_cast<std::size_t>(i);
        sum += factors[k] * (transfer(H, reference[k]) - frame[k]).squaredNorm();
    }
    return std::isnan(sum) ? std::numeric_limits<double>::infinity() : sum;
}

}  // namespace

PointNormalization PointNormalization::of(const std::vector<Eigen::Vector2d>& points) {
    PointNormalization n;
    if (points.empty()) return n;
    for (const auto& p : points) n.centre += p;
    n.centre /= static_cast<double>(points.size());
    double mean = 0.0;
    for (const auto& p : points) mean += (p - n.centre).norm();
    mean /= static_cast<double>(points.size());
    n.scale = mean > 0.0 && std::isfinite(mean) ? std::sqrt(2.0) / mean : 1.0;
    return n;
}

Eigen::Matrix3d PointNormalization::matrix() const {
    Eigen::Matrix3d m;
    m << scale, 0.0, -scale * centre.x(), 0.0, scale, -scale * centre.y(), 0.0, 0.0, 1.0;
    return m;
}

bool homographyFromFour(const Eigen::Vector2d* r, const Eigen::Vector2d* f, Eigen::Matrix3d& H) {
    if (anyThreeCollinear(r) || anyThreeCollinear(f)) return false;
    Eigen::Matrix<double, 8, 8> A;
    Eigen::Matrix<double, 8, 1> b;
    for (int i = 0; i < 4; ++i) {
        const double x = r[i].x(), y = r[i].y(), u = f[i].x(), v = f[i].y();
        A.row(2 * i) << x, y, 1, 0, 0, 0, -u * x, -u * y;
        A.row(2 * i + 1) << 0, 0, 0, x, y, 1, -v * x, -v * y;
        b[2 * i] = u;
        b[2 * i + 1] = v;
    }
    const Eigen::Matrix<double, 8, 1> h = A.partialPivLu().solve(b);
    if (!h.allFinite()) return false;
    H << h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], 1.0;
    return true;
}

bool fitHomography(const std::vector<Eigen::Vector2d>& reference, const std::vector<Eigen::Vector2d>& frame,
                   const std::vector<int>& pairs, Eigen::Matrix3d& H) {
    if (pairs.size() < 4) return false;
    Eigen::Matrix<double, 9, 9> normal = Eigen::Matrix<double, 9, 9>::Zero();
    for (const int i : pairs) {
        const auto k = static_cast<std::size_t>(i);
        const double x = reference[k].x(), y = reference[k].y(), u = frame[k].x(), v = frame[k].y();
        Eigen::Matrix<double, 9, 1> a, c;
        a << x, y, 1, 0, 0, 0, -u * x, -u * y, -u;
        c << 0, 0, 0, x, y, 1, -v * x, -v * y, -v;
        normal.noalias() += a * a.transpose() + c * c.transpose();
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 9, 9>> eigen(normal);
    const Eigen::Matrix<double, 9, 1> h = eigen.eigenvectors().col(0);
    H << h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8];
    return H.allFinite();
}

double refineHomography(const std::vector<Eigen::Vector2d>& reference, const std::vector<Eigen::Vector2d>& frame,
                        const std::vector<double>& factors, const std::vector<int>& pairs, Eigen::Matrix3d& H) {
    const double before = weightedSum(reference, frame, factors, pairs, H);
    // Parameters: the first eight entries of H with H(2, 2) held at 1.
    if (!(std::fabs(H(2, 2)) > 0.0) || pairs.size() < 4) return before;
    const Eigen::Matrix3d start = H / H(2, 2);
    Eigen::Matrix<double, 8, 8> normal = Eigen::Matrix<double, 8, 8>::Zero();
    Eigen::Matrix<double, 8, 1> gradient = Eigen::Matrix<double, 8, 1>::Zero();
    for (const int i : pairs) {
        const auto k = static_cast<std::size_t>(i);
        const Eigen::Vector3d q = start * reference[k].homogeneous();
        const double w = q.z();
        if (!(std::fabs(w) > 0.0)) continue;
        const double x = reference[k].x(), y = reference[k].y(), u = q.x() / w, v = q.y() / w;
        Eigen::Matrix<double, 2, 8> J;
        J << x / w, y / w, 1 / w, 0, 0, 0, -u * x / w, -u * y / w, 0, 0, 0, x / w, y / w, 1 / w, -v * x / w,
            -v * y / w;
        const Eigen::Vector2d e(u - frame[k].x(), v - frame[k].y());
        normal.noalias() += factors[k] * J.transpose() * J;
        gradient.noalias() += factors[k] * J.transpose() * e;
    }
    Eigen::Matrix<double, 8, 1> step = normal.ldlt().solve(-gradient);
    if (!step.allFinite()) return before;
    for (int halving = 0; halving < 5; ++halving, step *= 0.5) {
        Eigen::Matrix3d next = start;
        for (int j = 0; j < 8; ++j) next(j / 3, j % 3) += step[j];
        const double after = weightedSum(reference, frame, factors, pairs, next);
        if (after < before) {
            H = next;
            return after;
        }
    }
    return before;
}

}  // namespace ostrel
