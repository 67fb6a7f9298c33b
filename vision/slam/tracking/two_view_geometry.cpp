#include "vision/slam/tracking/two_view_geometry.h"

#include <Eigen/Geometry>
#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>
#include <Eigen/LU>
#include <Eigen/QR>
#include <Eigen/SVD>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace ostrel {

namespace {

Eigen::Vector3d homogeneous(const Eigen::Vector2d& p) { return {p.x(), p.y(), 1.0}; }

// Below this parallax (the cosine of about 0.36 degrees) a point's depth is meaningless: it is
// not triangulated, though its direction still pins the rotation.
constexpr double kParallaxCosine = 0.99998;

Eigen::Matrix3d skew(const Eigen::Vector3d& v) {
    Eigen::Matrix3d m;
    m << 0.0, -v.z(), v.y(), v.z(), 0.0, -v.x(), -v.y(), v.x(), 0.0;
    return m;
}

// Squared distance, in normalised units, of x2 from the line l (homogeneous, l = E x1).
double lineDistanceSquared(const Eigen::Vector3d& l, const Eigen::Vector3d& x) {
    const double n = l.x() * l.x() + l.y() * l.y();
    if (!(n > 0.0)) return std::numeric_limits<double>::infinity();
    const double d = l.dot(x);
    return d * d / n;
}

// Adds the score of one transfer error; false when it is beyond the bound.
bool addScore(double chi2, double bound, double scoreChi2, double& score) {
    if (!(chi2 <= bound)) return false;
    score += scoreChi2 - chi2;
    return true;
}

// A linear triangulation of normalised points under P1 = [I | 0] and P2 = [R | t]: the point X
// whose homogeneous (X, 1) best satisfies the four rows x P^3 - P^1, y P^3 - P^2 of both views
// (the inhomogeneous form of the direct linear transform, solved by its 3 x 3 normal equations:
// it runs for every correspondence under every candidate pose, and an eigen-decomposition of the
// 4 x 4 homogeneous system cost several times the rest of the attempt). A point without parallax
// has near-singular equations and comes out far away or not finite.
Eigen::Vector3d triangulateLinear(const Eigen::Vector2d& x1, const Eigen::Vector2d& x2, const Eigen::Matrix3d& R,
                                  const Eigen::Vector3d& t) {
    Eigen::Matrix<double, 4, 3> A;
    Eigen::Vector4d b;
    A.row(0) << -1.0, 0.0, x1.x();
    A.row(1) << 0.0, -1.0, x1.y();
    A.row(2) = x2.x() * R.row(2) - R.row(0);
    A.row(3) = x2.y() * R.row(2) - R.row(1);
    b << 0.0, 0.0, t.x() - x2.x() * t.z(), t.y() - x2.y() * t.z();
    const Eigen::Matrix3d normal = A.transpose() * A;
    return normal.inverse() * (A.transpose() * b);
}

// (1, 1, 0) singular values for the essential matrix with the entries `e` (row by row).
bool projectToEssential(const Eigen::Matrix<double, 9, 1>& e, Eigen::Matrix3d& E) {
    Eigen::Matrix3d raw;
    raw << e(0), e(1), e(2), e(3), e(4), e(5), e(6), e(7), e(8);
    const Eigen::JacobiSVD<Eigen::Matrix3d> projection(raw, Eigen::ComputeFullU | Eigen::ComputeFullV);
    E = projection.matrixU() * Eigen::Vector3d(1.0, 1.0, 0.0).asDiagonal() * projection.matrixV().transpose();
    return E.allFinite();
}

}  // namespace

TwoViewHypothesis scoreHomography(const Eigen::Matrix3d& H, const std::vector<TwoViewMatch>& matches,
                                  const TwoViewSettings& settings) {
    TwoViewHypothesis h;
    h.model = H;
    h.inliers.assign(matches.size(), 0);
    if (!H.allFinite() || std::abs(H.determinant()) < 1e-12) return h;
    const Eigen::Matrix3d inverse = H.inverse();
    const double f2 = settings.focal * settings.focal;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const TwoViewMatch& m = matches[i];
        const double invSigma2 = 1.0 / (m.sigma * m.sigma);
        const Eigen::Vector3d to2 = H * homogeneous(m.first);
        const Eigen::Vector3d to1 = inverse * homogeneous(m.current);
        const double e2 = (to2.hnormalized() - m.current).squaredNorm() * f2 * invSigma2;
        const double e1 = (to1.hnormalized() - m.first).squaredNorm() * f2 * invSigma2;
        bool in = addScore(e2, settings.homographyChi2, settings.scoreChi2, h.score);
        in = addScore(e1, settings.homographyChi2, settings.scoreChi2, h.score) && in;
        if (in && std::isfinite(e1) && std::isfinite(e2)) {
            h.inliers[i] = 1;
            ++h.inlierCount;
        }
    }
    h.valid = h.inlierCount > 0;
    return h;
}

TwoViewHypothesis scoreEssential(const Eigen::Matrix3d& E, const std::vector<TwoViewMatch>& matches,
                                 const TwoViewSettings& settings) {
    TwoViewHypothesis h;
    h.model = E;
    h.inliers.assign(matches.size(), 0);
    if (!E.allFinite()) return h;
    const double f2 = settings.focal * settings.focal;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const TwoViewMatch& m = matches[i];
        const double invSigma2 = 1.0 / (m.sigma * m.sigma);
        const Eigen::Vector3d x1 = homogeneous(m.first), x2 = homogeneous(m.current);
        const double e2 = lineDistanceSquared(E * x1, x2) * f2 * invSigma2;
        const double e1 = lineDistanceSquared(E.transpose() * x2, x1) * f2 * invSigma2;
        bool in = addScore(e2, settings.essentialChi2, settings.scoreChi2, h.score);
        in = addScore(e1, settings.essentialChi2, settings.scoreChi2, h.score) && in;
        if (in) {
            h.inliers[i] = 1;
            ++h.inlierCount;
        }
    }
    h.valid = h.inlierCount > 0;
    return h;
}

bool essentialFromPoints(const std::vector<TwoViewMatch>& matches, const std::vector<char>& use, Eigen::Matrix3d& E) {
    // The null vector of the rows a_i is the eigenvector of sum a_i a_i^T of the smallest
    // eigenvalue.
    Eigen::Matrix<double, 9, 9> AtA = Eigen::Matrix<double, 9, 9>::Zero();
    int rows = 0;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (!use.empty() && !use[i]) continue;
        const double x1 = matches[i].first.x(), y1 = matches[i].first.y();
        const double x2 = matches[i].current.x(), y2 = matches[i].current.y();
        Eigen::Matrix<double, 9, 1> a;
        a << x2 * x1, x2 * y1, x2, y2 * x1, y2 * y1, y2, x1, y1, 1.0;
        AtA.selfadjointView<Eigen::Lower>().rankUpdate(a);
        ++rows;
    }
    if (rows < 8) return false;
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 9, 9>> eigen(AtA);
    if (eigen.info() != Eigen::Success) return false;
    return projectToEssential(eigen.eigenvectors().col(0), E);
}

namespace {

// The essential matrix of eight correspondences: the null vector of their eight rows is the last
// column of the orthogonal factor of the rows' transpose (a 9 x 8 QR, several times cheaper than
// the eigen-decomposition of the 9 x 9 normal matrix, and better conditioned).
bool essentialFromEight(const std::vector<TwoViewMatch>& matches, const std::array<std::size_t, 8>& drawn,
                        Eigen::Matrix3d& E) {
    Eigen::Matrix<double, 9, 8> rows;
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        const TwoViewMatch& m = matches[drawn[k]];
        const double x1 = m.first.x(), y1 = m.first.y(), x2 = m.current.x(), y2 = m.current.y();
        rows.col(static_cast<Eigen::Index>(k)) << x2 * x1, x2 * y1, x2, y2 * x1, y2 * y1, y2, x1, y1, 1.0;
    }
    const Eigen::HouseholderQR<Eigen::Matrix<double, 9, 8>> qr(rows);
    const Eigen::Matrix<double, 9, 9> Q = qr.householderQ();
    return projectToEssential(Q.col(8), E);
}

// The score of `E` as scoreEssential computes it, without its inliers; stops, returning a value
// not above `floor`, once the correspondences left cannot lift it above `floor` (each adds at most
// twice settings.scoreChi2). `weights` holds focal^2 / sigma^2 per correspondence.
double essentialScoreAbove(const Eigen::Matrix3d& E, const std::vector<TwoViewMatch>& matches,
                           const std::vector<double>& weights, const TwoViewSettings& settings, double floor,
                           int& inliers) {
    inliers = 0;
    if (!E.allFinite()) return floor;
    double score = 0.0;
    const double most = 2.0 * settings.scoreChi2;
    const std::size_t n = matches.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (score + static_cast<double>(n - i) * most <= floor) return floor;
        const TwoViewMatch& m = matches[i];
        const Eigen::Vector3d x1 = homogeneous(m.first), x2 = homogeneous(m.current);
        const double e2 = lineDistanceSquared(E * x1, x2) * weights[i];
        const double e1 = lineDistanceSquared(E.transpose() * x2, x1) * weights[i];
        const bool in = addScore(e2, settings.essentialChi2, settings.scoreChi2, score);
        if (addScore(e1, settings.essentialChi2, settings.scoreChi2, score) && in) ++inliers;
    }
    return score;
}

// The RANSAC samples after which an all-inlier sample of eight has been drawn with probability
// kEssentialConfidence, for an inlier share `share`.
constexpr double kEssentialConfidence = 0.999;
int essentialSamplesNeeded(double share, int most) {
    const double clean = std::pow(std::clamp(share, 0.0, 1.0), 8.0);
    if (!(clean > 0.0)) return most;
    if (!(clean < 1.0)) return 1;
    // log1p: for a tiny clean share, log(1 - clean) rounds to 0 and the quotient to -inf.
    const double lost = std::log1p(-clean);
    if (!(lost < 0.0)) return most;
    const double needed = std::ceil(std::log(1.0 - kEssentialConfidence) / lost);
    return needed >= 1.0 && needed < static_cast<double>(most) ? static_cast<int>(needed) : most;
}

}  // namespace

TwoViewHypothesis findEssential(const std::vector<TwoViewMatch>& matches, const TwoViewSettings& settings) {
    TwoViewHypothesis best;
    best.inliers.assign(matches.size(), 0);
    if (matches.size() < 8) return best;
    std::vector<double> weights(matches.size());
    for (std::size_t i = 0; i < matches.size(); ++i)
        weights[i] = settings.focal * settings.focal / (matches[i].sigma * matches[i].sigma);
    std::mt19937 random(settings.seed);
    std::uniform_int_distribution<std::size_t> pick(0, matches.size() - 1);
    std::vector<char> sample(matches.size(), 0);
    std::array<std::size_t, 8> drawn{};
    // Only the best hypothesis is scored with its inliers; the others are dropped as soon as they
    // cannot beat it.
    double bestScore = 0.0;
    Eigen::Matrix3d bestE = Eigen::Matrix3d::Zero();
    bool found = false;
    int samples = settings.ransacIterations;
    for (int iteration = 0; iteration < samples; ++iteration) {
        for (std::size_t k = 0; k < drawn.size(); ++k) {
            std::size_t index = pick(random);
            while (sample[index]) index = pick(random);
            sample[index] = 1;
            drawn[k] = index;
        }
        for (const std::size_t index : drawn) sample[index] = 0;
        Eigen::Matrix3d E;
        if (!essentialFromEight(matches, drawn, E)) continue;
        int inliers = 0;
        const double score = essentialScoreAbove(E, matches, weights, settings, bestScore, inliers);
        if (score > bestScore) {
            bestScore = score;
            bestE = E;
            found = true;
            samples = essentialSamplesNeeded(static_cast<double>(inliers) / static_cast<double>(matches.size()),
                                             settings.ransacIterations);
        }
    }
    if (!found) return best;
    best = scoreEssential(bestE, matches, settings);
    if (!best.valid) return best;
    Eigen::Matrix3d refined;
    if (essentialFromPoints(matches, best.inliers, refined)) {
        TwoViewHypothesis h = scoreEssential(refined, matches, settings);
        if (h.valid && h.score > best.score) best = std::move(h);
    }
    return best;
}

std::vector<std::pair<Eigen::Matrix3d, Eigen::Vector3d>> homographyPoses(const Eigen::Matrix3d& H) {
    std::vector<std::pair<Eigen::Matrix3d, Eigen::Vector3d>> poses;
    if (!H.allFinite()) return poses;
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(H, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::Matrix3d U = svd.matrixU(), V = svd.matrixV();
    const double s = U.determinant() * V.determinant();
    const double d1 = svd.singularValues()(0), d2 = svd.singularValues()(1), d3 = svd.singularValues()(2);
    if (!(d3 > 0.0) || d1 / d2 < 1.00001 || d2 / d3 < 1.00001) return poses;
    const double a1 = std::sqrt((d1 * d1 - d2 * d2) / (d1 * d1 - d3 * d3));
    const double a3 = std::sqrt((d2 * d2 - d3 * d3) / (d1 * d1 - d3 * d3));
    const std::array<double, 4> x1 = {a1, a1, -a1, -a1};
    const std::array<double, 4> x3 = {a3, -a3, a3, -a3};

    // d' = d2
    const double sTheta = std::sqrt((d1 * d1 - d2 * d2) * (d2 * d2 - d3 * d3)) / ((d1 + d3) * d2);
    const double cTheta = (d2 * d2 + d1 * d3) / ((d1 + d3) * d2);
    const std::array<double, 4> sThetas = {sTheta, -sTheta, -sTheta, sTheta};
    for (int i = 0; i < 4; ++i) {
        Eigen::Matrix3d Rp;
        Rp << cTheta, 0.0, -sThetas[i], 0.0, 1.0, 0.0, sThetas[i], 0.0, cTheta;
        const Eigen::Vector3d tp = Eigen::Vector3d(x1[i], 0.0, -x3[i]) * (d1 - d3);
        poses.emplace_back(s * U * Rp * V.transpose(), (U * tp).normalized());
    }
    // d' = -d2
    const double sPhi = std::sqrt((d1 * d1 - d2 * d2) * (d2 * d2 - d3 * d3)) / ((d1 - d3) * d2);
    const double cPhi = (d1 * d3 - d2 * d2) / ((d1 - d3) * d2);
    const std::array<double, 4> sPhis = {sPhi, -sPhi, -sPhi, sPhi};
    for (int i = 0; i < 4; ++i) {
        Eigen::Matrix3d Rp;
        Rp << cPhi, 0.0, sPhis[i], 0.0, -1.0, 0.0, sPhis[i], 0.0, -cPhi;
        const Eigen::Vector3d tp = Eigen::Vector3d(x1[i], 0.0, x3[i]) * (d1 + d3);
        poses.emplace_back(s * U * Rp * V.transpose(), (U * tp).normalized());
    }
    return poses;
}

std::vector<std::pair<Eigen::Matrix3d, Eigen::Vector3d>> essentialPoses(const Eigen::Matrix3d& E) {
    std::vector<std::pair<Eigen::Matrix3d, Eigen::Vector3d>> poses;
    if (!E.allFinite()) return poses;
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(E, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::Matrix3d U = svd.matrixU(), V = svd.matrixV();
    Eigen::Matrix3d W;
    W << 0.0, -1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;
    Eigen::Matrix3d R1 = U * W * V.transpose(), R2 = U * W.transpose() * V.transpose();
    if (R1.determinant() < 0.0) R1 = -R1;
    if (R2.determinant() < 0.0) R2 = -R2;
    const Eigen::Vector3d t = U.col(2).normalized();
    poses.emplace_back(R1, t);
    poses.emplace_back(R1, -t);
    poses.emplace_back(R2, t);
    poses.emplace_back(R2, -t);
    return poses;
}

TwoViewReconstruction triangulateUnder(const Eigen::Matrix3d& R, const Eigen::Vector3d& t,
                                       const std::vector<TwoViewMatch>& matches, const std::vector<char>& inliers,
                                       const TwoViewSettings& settings) {
    TwoViewReconstruction out;
    out.R = R;
    out.t = t;
    out.triangulated.assign(matches.size(), 0);
    out.points.assign(matches.size(), Eigen::Vector3d::Zero());
    const Eigen::Vector3d centre2 = -R.transpose() * t;
    const double f2 = settings.focal * settings.focal;
    std::vector<double> parallaxes;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (!inliers[i]) continue;
        const TwoViewMatch& m = matches[i];
        const Eigen::Vector3d X = triangulateLinear(m.first, m.current, R, t);
        if (!X.allFinite()) continue;
        const Eigen::Vector3d ray1 = X, ray2 = X - centre2;
        const double cosine = ray1.dot(ray2) / (ray1.norm() * ray2.norm());
        const Eigen::Vector3d X2 = R * X + t;
        if (cosine < kParallaxCosine && (X.z() <= 0.0 || X2.z() <= 0.0)) continue;
        const double bound = settings.reprojectionChi2 * m.sigma * m.sigma;
        if ((X.hnormalized() - m.first).squaredNorm() * f2 > bound) continue;
        if ((X2.hnormalized() - m.current).squaredNorm() * f2 > bound) continue;
        if (!(cosine < kParallaxCosine)) continue;
        out.triangulated[i] = 1;
        out.points[i] = X;
        ++out.triangulatedCount;
        parallaxes.push_back(std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / M_PI);
    }
    if (!parallaxes.empty()) {
        auto middle = parallaxes.begin() + static_cast<std::ptrdiff_t>(parallaxes.size() / 2);
        std::nth_element(parallaxes.begin(), middle, parallaxes.end());
        out.medianParallaxDegrees = *middle;
    }
    return out;
}

bool reconstruct(const std::vector<std::pair<Eigen::Matrix3d, Eigen::Vector3d>>& candidates,
                 const std::vector<TwoViewMatch>& matches, const std::vector<char>& inliers,
                 const TwoViewSettings& settings, TwoViewReconstruction& out, double* bestParallaxDegrees) {
    int bestCount = -1, secondCount = -1, bestRival = -1;
    TwoViewReconstruction best;
    for (const auto& [R, t] : candidates) {
        TwoViewReconstruction r = triangulateUnder(R, t, matches, inliers, settings);
        // Only a candidate that could itself pass the parallax rule is an alternative.
        const int rival = r.medianParallaxDegrees >= settings.minParallaxDegrees ? r.triangulatedCount : -1;
        if (r.triangulatedCount > bestCount) {
            secondCount = std::max(secondCount, bestRival);
            bestCount = r.triangulatedCount;
            bestRival = rival;
            best = std::move(r);
        } else if (rival > secondCount) {
            secondCount = rival;
        }
    }
    if (bestParallaxDegrees != nullptr) *bestParallaxDegrees = best.medianParallaxDegrees;
    if (bestCount < settings.minTriangulated) return false;
    if (secondCount > settings.ambiguityRatio * bestCount) return false;
    if (best.medianParallaxDegrees < settings.minParallaxDegrees) return false;
    out = std::move(best);
    return true;
}

namespace {

// Huber's weight and cost of a residual of squared norm r2 (in sigmas), bound k.
double huberWeight(double r2, double k) { return r2 <= k * k ? 1.0 : k / std::sqrt(r2); }
double huberCost(double r2, double k) { return r2 <= k * k ? r2 : 2.0 * k * std::sqrt(r2) - k * k; }

double parallaxDegrees(const Eigen::Vector3d& X, const Eigen::Vector3d& centre2) {
    const Eigen::Vector3d a = X, b = X - centre2;
    return std::acos(std::clamp(a.dot(b) / (a.norm() * b.norm()), -1.0, 1.0)) * 180.0 / M_PI;
}

}  // namespace

double planeThickness(const TwoViewReconstruction& rec) {
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    int count = 0;
    for (std::size_t i = 0; i < rec.points.size(); ++i)
        if (rec.triangulated[i]) {
            mean += rec.points[i];
            ++count;
        }
    if (count < 3) return 0.0;
    mean /= count;
    Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();
    for (std::size_t i = 0; i < rec.points.size(); ++i)
        if (rec.triangulated[i]) covariance += (rec.points[i] - mean) * (rec.points[i] - mean).transpose();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(covariance);
    const Eigen::Vector3d values = solver.eigenvalues();  // ascending
    if (!(values(1) > 0.0)) return 0.0;
    return std::sqrt(std::max(values(0), 0.0) / values(1));
}

void adjustTwoView(TwoViewReconstruction& rec, const std::vector<TwoViewMatch>& matches,
                   const std::vector<char>& inliers, const TwoViewSettings& settings, int iterations) {
    std::vector<std::size_t> used;
    for (std::size_t i = 0; i < matches.size() && i < inliers.size(); ++i)
        if (inliers[i]) used.push_back(i);
    if (used.size() < 8) return;
    const double k = std::sqrt(settings.reprojectionChi2);

    // Each point as (alpha, beta, rho): the first view's normalised coordinates and the inverse
    // depth, X = (alpha, beta, 1) / rho. The first view's residual is then linear and the second
    // view's nearly so even for far points, whose depth in Euclidean coordinates is so nonlinear
    // that the steps crawl; and a point without parallax (rho near 0, either sign) stays in: it
    // pins the rotation, which a sideways motion otherwise trades against the translation's
    // direction (on the room's pan, 1 degree when the adjustment kept only triangulated points).
    const auto inSecond = [](const Eigen::Matrix3d& R, const Eigen::Vector3d& t, const Eigen::Vector3d& q) {
        return Eigen::Vector3d(R * Eigen::Vector3d(q.x(), q.y(), 1.0) + q.z() * t);
    };
    // Robust cost of a state.
    const auto cost = [&](const Eigen::Matrix3d& R, const Eigen::Vector3d& t, const std::vector<Eigen::Vector3d>& Q) {
        double sum = 0.0;
        for (std::size_t n = 0; n < used.size(); ++n) {
            const TwoViewMatch& m = matches[used[n]];
            const double s = settings.focal / m.sigma;
            const Eigen::Vector3d X2 = inSecond(R, t, Q[n]);
            if (!(X2.z() > 0.0)) return std::numeric_limits<double>::infinity();
            sum += huberCost(((Q[n].head<2>() - m.first) * s).squaredNorm(), k);
            sum += huberCost(((X2.hnormalized() - m.current) * s).squaredNorm(), k);
        }
        return sum;
    };

    Eigen::Matrix3d R = rec.R;
    Eigen::Vector3d t = rec.t.normalized();
    std::vector<Eigen::Vector3d> Q(used.size());
    for (std::size_t n = 0; n < used.size(); ++n) {
        const std::size_t i = used[n];
        const Eigen::Vector3d& X = rec.points[i];
        // An inlier without a triangulation starts at infinity along its first view's ray.
        Q[n] = rec.triangulated[i] && X.z() > 0.0 ? Eigen::Vector3d(X.x() / X.z(), X.y() / X.z(), 1.0 / X.z())
                                                 : Eigen::Vector3d(matches[i].first.x(), matches[i].first.y(), 0.0);
    }
    double current = cost(R, t, Q);
    if (!std::isfinite(current)) return;
    double lambda = 1e-3;

    std::vector<Eigen::Matrix3d> V(used.size());
    std::vector<Eigen::Matrix<double, 5, 3>> W(used.size());
    std::vector<Eigen::Vector3d> gx(used.size());
    Eigen::Matrix<double, 3, 2> B;
    Eigen::Matrix<double, 5, 5> U;
    Eigen::Matrix<double, 5, 1> gp;
    // The normal equations at the current state: the pose block U with its gradient gp, per point
    // its block V, its coupling W and its gradient gx; B spans the translation's tangent plane.
    const auto linearise = [&] {
        const Eigen::Vector3d b1 = t.unitOrthogonal(), b2 = t.cross(b1);
        B.col(0) = b1;
        B.col(1) = b2;
        U.setZero();
        gp.setZero();
        for (std::size_t n = 0; n < used.size(); ++n) {
            const TwoViewMatch& m = matches[used[n]];
            const double s = settings.focal / m.sigma;
            const Eigen::Vector3d Ra = R * Eigen::Vector3d(Q[n].x(), Q[n].y(), 1.0);
            const Eigen::Vector3d X2 = Ra + Q[n].z() * t;
            Eigen::Vector2d r1 = (Q[n].head<2>() - m.first) * s;
            Eigen::Vector2d r2 = (X2.hnormalized() - m.current) * s;
            const double w1 = std::sqrt(huberWeight(r1.squaredNorm(), k));
            const double w2 = std::sqrt(huberWeight(r2.squaredNorm(), k));
            // The first view's residual depends on the point's alpha and beta only, each with the
            // same derivative j: its blocks are diagonal and are added entry by entry.
            const double j1 = w1 * s;
            // The second view's projection derivative P2 = ws * d(x / z, y / z) / dX2 has two zero
            // entries; the blocks below are written out without the products by them (the same
            // sums, term for term, as the full products give).
            const double ws = w2 * s;
            const double iz = 1.0 / X2.z();
            const double p00 = ws * iz, p02 = ws * (-X2.x() * iz * iz);
            const double p11 = ws * iz, p12 = ws * (-X2.y() * iz * iz);
            // J2 = P2 [R.col(0) R.col(1) t]: the point's (alpha, beta, rho).
            const double d[3][3] = {{R(0, 0), R(0, 1), t.x()}, {R(1, 0), R(1, 1), t.y()}, {R(2, 0), R(2, 1), t.z()}};
            double J2[2][3];
            for (int c = 0; c < 3; ++c) {
                J2[0][c] = p00 * d[0][c] + p02 * d[2][c];
                J2[1][c] = p11 * d[1][c] + p12 * d[2][c];
            }
            // Jp = [-P2 skew(Ra), rho P2 B]: the rotation and the translation's tangent plane.
            const double rho = Q[n].z();
            double Jp[2][5];
            Jp[0][0] = p02 * Ra.y();
            Jp[0][1] = p00 * Ra.z() - p02 * Ra.x();
            Jp[0][2] = -(p00 * Ra.y());
            Jp[1][0] = p12 * Ra.y() - p11 * Ra.z();
            Jp[1][1] = -(p12 * Ra.x());
            Jp[1][2] = p11 * Ra.x();
            for (int c = 0; c < 2; ++c) {
                Jp[0][3 + c] = rho * (p00 * B(0, c) + p02 * B(2, c));
                Jp[1][3 + c] = rho * (p11 * B(1, c) + p12 * B(2, c));
            }
            r1 *= w1;
            r2 *= w2;
            // U: the lower triangle only, as S below.
            for (int c = 0; c < 5; ++c) {
                for (int r = c; r < 5; ++r) U(r, c) += Jp[0][r] * Jp[0][c] + Jp[1][r] * Jp[1][c];
                gp(c) += Jp[0][c] * r2.x() + Jp[1][c] * r2.y();
            }
            Eigen::Matrix3d& v = V[n];
            for (int c = 0; c < 3; ++c) {
                for (int r = c; r < 3; ++r) v(r, c) = v(c, r) = J2[0][r] * J2[0][c] + J2[1][r] * J2[1][c];
                for (int r = 0; r < 5; ++r) W[n](r, c) = Jp[0][r] * J2[0][c] + Jp[1][r] * J2[1][c];
                gx[n](c) = J2[0][c] * r2.x() + J2[1][c] * r2.y();
            }
            v(0, 0) += j1 * j1;
            v(1, 1) += j1 * j1;
            gx[n].x() += j1 * r1.x();
            gx[n].y() += j1 * r1.y();
        }
    };
    std::vector<Eigen::Matrix3d> Vinv(used.size());
    std::vector<Eigen::Vector3d> nextQ(used.size());
    for (int iteration = 0; iteration < iterations; ++iteration) {
        linearise();
        bool improved = false;
        while (!improved && lambda < 1e8) {
            // The damped system, points eliminated.
            Eigen::Matrix<double, 5, 5> S = U;
            S.diagonal() *= 1.0 + lambda;
            Eigen::Matrix<double, 5, 1> rhs = -gp;
            for (std::size_t n = 0; n < used.size(); ++n) {
                Eigen::Matrix3d Vd = V[n];
                Vd.diagonal() *= 1.0 + lambda;
                Vd.diagonal().array() += 1e-12;
                Vinv[n] = Vd.inverse();
                const Eigen::Matrix<double, 5, 3> WV = W[n] * Vinv[n];
                // Only the lower triangle: the factorisation below reads no other part of S.
                for (int c = 0; c < 5; ++c)
                    for (int r = c; r < 5; ++r)
                        S(r, c) -= WV(r, 0) * W[n](c, 0) + WV(r, 1) * W[n](c, 1) + WV(r, 2) * W[n](c, 2);
                rhs += WV * gx[n];
            }
            const Eigen::Matrix<double, 5, 1> dp = S.ldlt().solve(rhs);
            if (!dp.allFinite()) {
                lambda *= 10.0;
                continue;
            }
            const Eigen::Vector3d w = dp.head<3>();
            const double angle = w.norm();
            const Eigen::Matrix3d nextR =
                (angle > 0.0 ? Eigen::AngleAxisd(angle, w / angle).toRotationMatrix() : Eigen::Matrix3d::Identity()) * R;
            const Eigen::Vector3d nextT = (t + B * dp.tail<2>()).normalized();
            for (std::size_t n = 0; n < used.size(); ++n)
                nextQ[n] = Q[n] + Vinv[n] * (-gx[n] - W[n].transpose() * dp);
            const double next = cost(nextR, nextT, nextQ);
            if (next < current) {
                R = nextR;
                t = nextT;
                Q.swap(nextQ);
                const bool converged = current - next < 1e-9 * current;
                current = next;
                lambda = std::max(lambda / 10.0, 1e-9);
                improved = true;
                if (converged) iteration = iterations;
            } else {
                lambda *= 10.0;
            }
        }
        if (!improved) break;
    }

    // The adjusted state, with the points that pass the bounds in front of both cameras with
    // parallax.
    rec.R = R;
    rec.t = t;
    rec.triangulatedCount = 0;
    std::fill(rec.triangulated.begin(), rec.triangulated.end(), 0);
    std::vector<double> parallaxes;
    const Eigen::Vector3d centre2 = -R.transpose() * t;
    const double f2 = settings.focal * settings.focal;
    for (std::size_t n = 0; n < used.size(); ++n) {
        const std::size_t i = used[n];
        const TwoViewMatch& m = matches[i];
        if (!(Q[n].z() > 0.0)) continue;
        const Eigen::Vector3d X = Eigen::Vector3d(Q[n].x(), Q[n].y(), 1.0) / Q[n].z();
        const Eigen::Vector3d X2 = R * X + t;
        const double bound = settings.reprojectionChi2 * m.sigma * m.sigma;
        const Eigen::Vector3d ray2 = X - centre2;
        const double cosine = X.dot(ray2) / (X.norm() * ray2.norm());
        const bool keep = X.allFinite() && X2.z() > 0.0 && cosine < kParallaxCosine &&
                          (X.hnormalized() - m.first).squaredNorm() * f2 <= bound &&
                          (X2.hnormalized() - m.current).squaredNorm() * f2 <= bound;
        if (!keep) continue;
        rec.triangulated[i] = 1;
        rec.points[i] = X;
        ++rec.triangulatedCount;
        parallaxes.push_back(parallaxDegrees(X, centre2));
    }
    if (!parallaxes.empty()) {
        auto middle = parallaxes.begin() + static_cast<std::ptrdiff_t>(parallaxes.size() / 2);
        std::nth_element(parallaxes.begin(), middle, parallaxes.end());
        rec.medianParallaxDegrees = *middle;
    }
}

bool refineTwoView(TwoViewReconstruction& rec, const std::vector<TwoViewMatch>& matches, std::vector<char>& inliers,
                   const TwoViewSettings& settings, int iterations, int rounds) {
    adjustTwoView(rec, matches, inliers, settings, iterations);
    for (int round = 1; round < rounds; ++round) {
        const Eigen::Matrix3d E = skew(rec.t) * rec.R;
        TwoViewHypothesis again = scoreEssential(E, matches, settings);
        if (again.inliers == inliers) return true;
        if (again.inlierCount < settings.minTriangulated) return false;
        TwoViewReconstruction next = triangulateUnder(rec.R, rec.t, matches, again.inliers, settings);
        adjustTwoView(next, matches, again.inliers, settings, iterations);
        rec = std::move(next);
        inliers = std::move(again.inliers);
    }
    return false;
}

}  // namespace ostrel
