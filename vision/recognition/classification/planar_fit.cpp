#include "vision/recognition/classification/planar_fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>

#include "vision/slam/homography_fit.h"

namespace ostrel {
namespace {

constexpr double kUnknown = std::numeric_limits<double>::infinity();
// The largest corner distance of the least squares pose from which the corners are weighted by
// how far they lie, in frame pixels.
constexpr double kCornerReweightingFrom = 4.0;

Eigen::Matrix3d targetNormalization(double width, double height) {
    const double m = std::max(width, height);
    Eigen::Matrix3d N;
    N << 1.0 / m, 0.0, -0.5 * width / m, 0.0, 1.0 / m, -0.5 * height / m, 0.0, 0.0, 1.0;
    return N;
}

// The frame point of p under the normalised homography h (row-major, 9 values) and its
// derivative by h.
bool mapWithJacobian(const Eigen::Matrix<double, 9, 1>& h, const Eigen::Vector2d& p, Eigen::Vector2d& q,
                     Eigen::Matrix<double, 2, 9>& J) {
    const Eigen::Vector3d x(p.x(), p.y(), 1.0);
    const double a = h(0) * x(0) + h(1) * x(1) + h(2);
    const double b = h(3) * x(0) + h(4) * x(1) + h(5);
    const double c = h(6) * x(0) + h(7) * x(1) + h(8);
    if (!(std::abs(c) > 1e-12)) return false;
    q = Eigen::Vector2d(a / c, b / c);
    J.setZero();
    for (int j = 0; j < 3; ++j) {
        J(0, j) = x(j) / c;
        J(1, 3 + j) = x(j) / c;
        J(0, 6 + j) = -q.x() * x(j) / c;
        J(1, 6 + j) = -q.y() * x(j) / c;
    }
    return q.allFinite();
}

// The rotation exp([w]x).
Eigen::Matrix3d rotationOf(const Eigen::Vector3d& w) {
    const double angle = w.norm();
    if (angle < 1e-12) return Eigen::Matrix3d::Identity();
    return Eigen::AngleAxisd(angle, w / angle).toRotationMatrix();
}

bool reproject(const Eigen::Matrix3d& K, const Eigen::Matrix3d& N, const Eigen::Matrix3d& R, const Eigen::Vector3d& t,
               const Eigen::Vector2d& p, Eigen::Vector2d& out) {
    const Eigen::Vector3d X = N * Eigen::Vector3d(p.x(), p.y(), 1.0);
    const Eigen::Vector3d c = K * (R * Eigen::Vector3d(X.x() / X.z(), X.y() / X.z(), 1.0) + t);
    if (!(c.z() > 1e-9)) return false;
    out = c.hnormalized();
    return out.allFinite();
}

}  // namespace

double homographyCornerSpread(const std::vector<Eigen::Vector2d>& reference, const std::vector<Eigen::Vector2d>& frame,
                              const Eigen::Matrix3d& H, double width, double height) {
    const std::size_t n = std::min(reference.size(), frame.size());
    if (n < 5 || !H.allFinite()) return kUnknown;
    // In well-scaled coordinates on both sides; the frame's scale turns pixels into its units.
    const PointNormalization from = PointNormalization::of(reference), to = PointNormalization::of(frame);
    Eigen::Matrix3d Hn = to.matrix() * H * from.matrix().inverse();
    const double norm = Hn.norm();
    if (!(norm > 0.0) || !std::isfinite(norm)) return kUnknown;
    Hn /= norm;
    Eigen::Matrix<double, 9, 1> h;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) h(3 * r + c) = Hn(r, c);
    }
    Eigen::Matrix<double, 9, 9> A = Eigen::Matrix<double, 9, 9>::Zero();
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        Eigen::Vector2d q;
        Eigen::Matrix<double, 2, 9> J;
        if (!mapWithJacobian(h, from.apply(reference[i]), q, J)) return kUnknown;
        A += J.transpose() * J;
        sum += (to.apply(frame[i]) - q).squaredNorm();
    }
    const double floor = kFeatureNoiseFloor * to.scale;
    const double variance = std::max(sum / static_cast<double>(2 * n - 8), floor * floor);
    // The homography's scale is free: the normal matrix is singular along h. The inverse on the
    // other eight directions is the covariance of the eight that matter.
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 9, 9>> eigen(A);
    const Eigen::Matrix<double, 9, 1> values = eigen.eigenvalues();
    if (!(values(1) > 1e-12 * values(8))) return kUnknown;
    Eigen::Matrix<double, 9, 9> inverse = Eigen::Matrix<double, 9, 9>::Zero();
    for (int k = 1; k < 9; ++k) inverse += eigen.eigenvectors().col(k) * eigen.eigenvectors().col(k).transpose() / values(k);
    double worst = 0.0;
    for (const Eigen::Vector2d& corner : {Eigen::Vector2d(0.0, 0.0), Eigen::Vector2d(width, 0.0),
                                         Eigen::Vector2d(width, height), Eigen::Vector2d(0.0, height)}) {
        Eigen::Vector2d q;
        Eigen::Matrix<double, 2, 9> J;
        if (!mapWithJacobian(h, from.apply(corner), q, J)) return kUnknown;
        const Eigen::Matrix2d spread = variance * J * inverse * J.transpose();
        const double largest = Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d>(spread).eigenvalues().maxCoeff();
        if (!std::isfinite(largest)) return kUnknown;
        worst = std::max(worst, std::sqrt(std::max(largest, 0.0)) / to.scale);
    }
    return worst;
}

bool poseNearestHomography(const Eigen::Matrix3d& H, const Eigen::Matrix3d& K, double width, double height,
                           Eigen::Matrix3d& R, Eigen::Vector3d& t, double& poseOffHomography) {
    poseOffHomography = kUnknown;
    const Eigen::Matrix3d N = targetNormalization(width, height);
    // A 5 x 5 grid over the target, its corners first, and where the homography puts it.
    constexpr int kSteps = 5;
    std::vector<Eigen::Vector2d> grid = {Eigen::Vector2d(0.0, 0.0), Eigen::Vector2d(width, 0.0),
                                         Eigen::Vector2d(width, height), Eigen::Vector2d(0.0, height)};
    for (int j = 0; j < kSteps; ++j) {
        for (int i = 0; i < kSteps; ++i) {
            if ((i == 0 || i == kSteps - 1) && (j == 0 || j == kSteps - 1)) continue;
            grid.emplace_back(width * i / (kSteps - 1), height * j / (kSteps - 1));
        }
    }
    std::vector<Eigen::Vector2d> seen;
    for (const Eigen::Vector2d& p : grid) {
        const Eigen::Vector2d q = transfer(H, p);
        if (!q.allFinite()) return false;
        seen.push_back(q);
    }
    std::vector<double> weights(grid.size(), 1.0);
    const auto cost = [&](const Eigen::Matrix3d& r, const Eigen::Vector3d& tt, double& sum) {
        sum = 0.0;
        for (std::size_t k = 0; k < grid.size(); ++k) {
            Eigen::Vector2d q;
            if (!reproject(K, N, r, tt, grid[k], q)) return false;
            sum += weights[k] * (q - seen[k]).squaredNorm();
        }
        return std::isfinite(sum);
    };
    const auto cornerDistances = [&](std::array<double, 4>& distances) {
        for (std::size_t k = 0; k < 4; ++k) {
            Eigen::Vector2d q;
            if (!reproject(K, N, R, t, grid[k], q)) return false;
            distances[k] = (q - seen[k]).norm();
        }
        return true;
    };
    constexpr double kStep = 1e-6;
    // Least squares over the grid, then (when a corner lies more than kCornerReweightingFrom off)
    // rounds in which each corner's weight grows with its distance (by the square of its share of the largest): the largest corner distance, which
    // is what a result is judged by and where a camera whose field of view is off makes the pose
    // stray most, comes down. The pose of the least largest corner distance is kept.
    Eigen::Matrix3d bestR = R;
    Eigen::Vector3d bestT = t;
    double bestLargest = kUnknown;
    for (int round = 0; round < 5; ++round) {
        double current;
        if (!cost(R, t, current)) break;
        double lambda = 1e-3;
        for (int iteration = 0; iteration < 30; ++iteration) {
            Eigen::Matrix<double, 6, 6> A = Eigen::Matrix<double, 6, 6>::Zero();
            Eigen::Matrix<double, 6, 1> b = Eigen::Matrix<double, 6, 1>::Zero();
            bool projected = true;
            for (std::size_t k = 0; k < grid.size() && projected; ++k) {
                Eigen::Vector2d q;
                if (!reproject(K, N, R, t, grid[k], q)) {
                    projected = false;
                    break;
                }
                Eigen::Matrix<double, 2, 6> J;
                for (int d = 0; d < 6; ++d) {
                    Eigen::Matrix<double, 6, 1> delta = Eigen::Matrix<double, 6, 1>::Zero();
                    delta(d) = kStep;
                    Eigen::Vector2d moved;
                    if (!reproject(K, N, rotationOf(delta.head<3>()) * R, t + delta.tail<3>(), grid[k], moved)) {
                        projected = false;
                        break;
                    }
                    J.col(d) = (moved - q) / kStep;
                }
                A += weights[k] * J.transpose() * J;
                b += weights[k] * J.transpose() * (seen[k] - q);
            }
            if (!projected) break;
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
            if (!improved) break;
        }
        std::array<double, 4> distances{};
        if (!cornerDistances(distances)) break;
        const double largest = *std::max_element(distances.begin(), distances.end());
        if (!std::isfinite(largest)) break;
        if (largest < bestLargest) {
            bestLargest = largest;
            bestR = R;
            bestT = t;
        }
        // A pose that follows the homography to within a few pixels everywhere is kept as the
        // least squares fit made it: the camera explains the homography, and leaning towards the
        // corners would only move the target's centre away from its inliers' evidence.
        if (!(largest > kCornerReweightingFrom)) break;
        for (std::size_t k = 0; k < 4; ++k) {
            const double share = distances[k] / largest;
            weights[k] *= 1.0 + 4.0 * share * share;
        }
    }
    if (!std::isfinite(bestLargest)) return false;
    R = bestR;
    t = bestT;
    poseOffHomography = bestLargest;
    return true;
}

}  // namespace ostrel

namespace ostrel {

std::vector<PlanarFitRecord>*& planarFitRecorder() {
    thread_local std::vector<PlanarFitRecord>* recorder = nullptr;
    return recorder;
}

}  // namespace ostrel

#include "vision/base/configuration_store.h"
#include "vision/base/geometry.h"
#include "vision/config/image_recognition_configuration.h"
#include "vision/recognition/classification/target_outline.h"
#include "vision/slam/stereo_initializer.h"

namespace ostrel {

bool measurePlanarFit(const std::vector<TooN::Vector<2, float>>& reference,
                      const std::vector<TooN::Vector<2, float>>& frame, const std::vector<float>& weights,
                      PoseConfig config, const void* target, int path, std::uint32_t matches,
                      TooN::SE3<float>& pose, std::uint32_t& inliers, std::vector<int>& inlierFlags,
                      TooN::Matrix<3, 3, float>& homography) {
    using Config = ConfigurationStore::Defaults<ImageRecognitionConfiguration>;
    const float needed =
        Config::INLIER_FACTOR.effectiveValue() * static_cast<float>(Config::NUM_INLIERS.effectiveValue());
    PlanarFitRecord record;
    record.target = target;
    record.path = path;
    record.matches = matches;
    const int w = config.referenceWidth, h = config.referenceHeight;

    // The fitted pose and its checks.
    {
        PoseConfig fitted = config;
        fitted.fitPoseToInliers = true;
        StereoInitializer initializer;
        std::vector<int> flags;
        TooN::SE3<float> p;
        if (initializer.calculatePose(reference, frame, weights, flags, p, false, fitted)) {
            const auto count = static_cast<std::uint32_t>(std::count(flags.begin(), flags.end(), 1));
            std::vector<TooN::Vector<2, float>> outline = {
                TooN::makeVector(0.0f, 0.0f), TooN::makeVector(0.0f, h - 1.0f), TooN::makeVector(w - 1.0f, h - 1.0f),
                TooN::makeVector(w - 1.0f, 0.0f), TooN::makeVector(w * 0.5f, h * 0.5f)};
            std::vector<TooN::Vector<2, float>> projected;
            TooN::Matrix<3, 3, float> H = initializer.homography();
            transformPerspective(outline, projected, H);
            std::vector<TooN::Vector<2, float>> in, seen;
            for (std::size_t i = 0; i < flags.size() && i < reference.size(); ++i) {
                if (flags[i] != 1) continue;
                in.push_back(reference[i]);
                seen.push_back(frame[i]);
            }
            record.fittedSpread = initializer.cornerSpread();
            record.fittedAccepted = needed <= static_cast<float>(count) && isPlausibleTargetOutline(projected) &&
                                    isWellSupportedFit(in, seen, initializer.cornerSpread(), w, h);
            record.fittedPose = p;
        }
    }

    // The decomposition, as before, and the evidence of its homography.
    config.fitPoseToInliers = false;
    StereoInitializer initializer;
    if (!initializer.calculatePose(reference, frame, weights, inlierFlags, pose, false, config)) return false;
    inliers = static_cast<std::uint32_t>(std::count(inlierFlags.begin(), inlierFlags.end(), 1));
    homography = initializer.homography();
    record.decomposedPose = pose;
    std::vector<TooN::Vector<2, float>> outline = {TooN::makeVector(0.0f, 0.0f), TooN::makeVector(0.0f, h - 1.0f),
                                                   TooN::makeVector(w - 1.0f, h - 1.0f),
                                                   TooN::makeVector(w - 1.0f, 0.0f),
                                                   TooN::makeVector(w * 0.5f, h * 0.5f)};
    std::vector<TooN::Vector<2, float>> projected;
    TooN::Matrix<3, 3, float> H = homography;
    transformPerspective(outline, projected, H);
    record.plausibleOutline = isPlausibleTargetOutline(projected);
    std::vector<TooN::Vector<2, float>> quad = {outline[0], outline[1], outline[2], outline[3], outline[4]};
    record.simpleOutline = transformAndCalcBoundingBox(quad, H);

    Eigen::Matrix3d Hd, K;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            Hd(r, c) = homography[r][c];
            K(r, c) = initializer.camera().spaceConversionMatrix[r][c];
        }
    }
    std::vector<Eigen::Vector2d> in, seen;
    std::vector<TooN::Vector<2, float>> inF, seenF;
    float left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    for (std::size_t i = 0; i < inlierFlags.size() && i < reference.size(); ++i) {
        if (inlierFlags[i] != 1) continue;
        in.emplace_back(reference[i][0], reference[i][1]);
        seen.emplace_back(frame[i][0], frame[i][1]);
        inF.push_back(reference[i]);
        seenF.push_back(frame[i]);
        left = std::min(left, reference[i][0]);
        right = std::max(right, reference[i][0]);
        top = std::min(top, reference[i][1]);
        bottom = std::max(bottom, reference[i][1]);
    }
    record.evidence.inliers = inliers;
    record.evidence.spanX = (right - left) / static_cast<float>(w);
    record.evidence.spanY = (bottom - top) / static_cast<float>(h);
    record.evidence.cornerSpread = homographyCornerSpread(in, seen, Hd, w, h);
    record.instability = cornerInstability(inF, seenF, w, h);
    Eigen::Matrix3d R;
    const TooN::Matrix<3, 3, float>& rotation = pose.get_rotation().get_matrix();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) R(r, c) = rotation[r][c];
    }
    Eigen::Vector3d t(pose.get_translation()[0], pose.get_translation()[1], pose.get_translation()[2]);
    if (poseNearestHomography(Hd, K, w, h, R, t, record.evidence.poseOffHomography)) {
        TooN::Matrix<3, 3, float> r3;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) r3[r][c] = static_cast<float>(R(r, c));
        }
        record.nearestPose = TooN::SE3<float>(TooN::SO3<float>(r3), TooN::makeVector(float(t.x()), float(t.y()), float(t.z())));
    }
    const double cx[4] = {0.0, double(w), double(w), 0.0}, cy[4] = {0.0, 0.0, double(h), double(h)};
    for (int k = 0; k < 4; ++k) {
        const Eigen::Vector2d q = transfer(Hd, Eigen::Vector2d(cx[k], cy[k]));
        record.homographyCorners[k][0] = static_cast<float>(q.x());
        record.homographyCorners[k][1] = static_cast<float>(q.y());
    }
    if (auto* recorder = planarFitRecorder()) recorder->push_back(record);
    return needed <= static_cast<float>(inliers) && (path == 0 ? record.simpleOutline : record.plausibleOutline);
}

}  // namespace ostrel

#include "vision/compute/hamming/hamming_distance.h"

namespace ostrel {
namespace {

std::vector<TooN::Vector<2, float>> outlineOf(int w, int h) {
    return {TooN::makeVector(0.0f, 0.0f), TooN::makeVector(0.0f, h - 1.0f), TooN::makeVector(w - 1.0f, h - 1.0f),
            TooN::makeVector(w - 1.0f, 0.0f), TooN::makeVector(w * 0.5f, h * 0.5f)};
}

// Frame keypoints by cells of kCell pixels, for the search near predicted positions.
class FrameGrid {
public:
    static constexpr float kCell = 16.0f;
    FrameGrid(const std::vector<TooN::Vector<2, float>>& positions) : positions_(positions) {
        float right = 0.0f, bottom = 0.0f;
        for (const auto& p : positions) {
            if (!(p[0] >= 0.0f && p[1] >= 0.0f && p[0] < 1e5f && p[1] < 1e5f)) continue;
            right = std::max(right, p[0]);
            bottom = std::max(bottom, p[1]);
        }
        columns_ = static_cast<int>(right / kCell) + 1;
        rows_ = static_cast<int>(bottom / kCell) + 1;
        cells_.assign(static_cast<std::size_t>(columns_) * rows_, {});
        for (std::size_t i = 0; i < positions.size(); ++i) {
            const auto& p = positions[i];
            if (!(p[0] >= 0.0f && p[1] >= 0.0f && p[0] < 1e5f && p[1] < 1e5f)) continue;
            cells_[cell(static_cast<int>(p[0] / kCell), static_cast<int>(p[1] / kCell))].push_back(static_cast<int>(i));
        }
    }
    template <typename Visit>
    void near(const Eigen::Vector2d& q, double radius, Visit visit) const {
        if (!q.allFinite()) return;
        const int x0 = std::max(0, static_cast<int>(std::floor((q.x() - radius) / kCell)));
        const int x1 = std::min(columns_ - 1, static_cast<int>(std::floor((q.x() + radius) / kCell)));
        const int y0 = std::max(0, static_cast<int>(std::floor((q.y() - radius) / kCell)));
        const int y1 = std::min(rows_ - 1, static_cast<int>(std::floor((q.y() + radius) / kCell)));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                for (const int i : cells_[cell(x, y)]) {
                    const auto& p = positions_[static_cast<std::size_t>(i)];
                    const double dx = p[0] - q.x(), dy = p[1] - q.y();
                    if (dx * dx + dy * dy <= radius * radius) visit(i);
                }
            }
        }
    }

private:
    std::size_t cell(int x, int y) const { return static_cast<std::size_t>(y) * columns_ + x; }
    const std::vector<TooN::Vector<2, float>>& positions_;
    int columns_ = 0, rows_ = 0;
    std::vector<std::vector<int>> cells_;
};

Eigen::Matrix3d toEigen(const TooN::Matrix<3, 3, float>& m) {
    Eigen::Matrix3d out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out(r, c) = m[r][c];
    }
    return out;
}

struct Estimate {
    TooN::SE3<float> pose;
    TooN::Matrix<3, 3, float> homography;
    std::vector<int> flags;
    std::uint32_t inliers = 0;
};

bool estimate(const std::vector<TooN::Vector<2, float>>& reference, const std::vector<TooN::Vector<2, float>>& frame,
              const std::vector<float>& weights, PoseConfig& config, Estimate& out, Eigen::Matrix3d& K) {
    config.fitPoseToInliers = false;
    StereoInitializer initializer;
    if (!initializer.calculatePose(reference, frame, weights, out.flags, out.pose, false, config)) return false;
    out.inliers = static_cast<std::uint32_t>(std::count(out.flags.begin(), out.flags.end(), 1));
    out.homography = initializer.homography();
    K = toEigen(initializer.camera().spaceConversionMatrix);
    return true;
}

}  // namespace

std::vector<PlanarVerdictRecord>*& planarVerdictRecorder() {
    thread_local std::vector<PlanarVerdictRecord>* recorder = nullptr;
    return recorder;
}

double cornerBound(const PlanarFitEvidence& evidence) {
    if (evidence.inliers == 0) return kUnknown;
    return evidence.poseOffHomography + (2.5 + 40.0 / evidence.inliers) * evidence.cornerSpread;
}

PlanarVerdict verifyPlanarCandidate(const std::vector<TooN::Vector<2, float>>& reference,
                                    const std::vector<TooN::Vector<2, float>>& frame, const std::vector<float>& weights,
                                    const std::vector<InterestPoint>& targetPoints,
                                    const Layer<unsigned char>& targetDescriptors,
                                    const std::vector<InterestPoint>& framePoints,
                                    const Layer<unsigned char>& frameDescriptors, float offsetX, float offsetY,
                                    float hammingBelow, float neededInliers, bool cameraOutline, PoseConfig config) {
    PlanarVerdict verdict;
    Estimate best;
    Eigen::Matrix3d K;
    if (!estimate(reference, frame, weights, config, best, K)) return verdict;
    std::vector<TooN::Vector<2, float>> bestReference = reference, bestFrame = frame;
    const int w = config.referenceWidth, h = config.referenceHeight;
    const auto foldsTheOutline = [&](const TooN::Matrix<3, 3, float>& homography) {
        std::vector<TooN::Vector<2, float>> quad = outlineOf(w, h);
        TooN::Matrix<3, 3, float> H = homography;
        return !transformAndCalcBoundingBox(quad, H);
    };
    verdict.inliers = best.inliers;
    verdict.homography = best.homography;
    verdict.pose = best.pose;
    // Too few inliers, or a bow-tie: no target here to look closer at.
    if (neededInliers > static_cast<float>(best.inliers) || foldsTheOutline(best.homography)) return verdict;

    // The target's keypoints matched again near where the homography puts them: the matches of
    // the whole frame leave most of a target's keypoints to a better-looking match elsewhere (on
    // a repeating pattern, in clutter), and inliers on part of the target leave its far corners
    // to an extrapolation.
    const int width = frameDescriptors.width;
    const bool guided = (width == 32 || width == 64) && targetDescriptors.width == width &&
                        static_cast<std::size_t>(targetDescriptors.height) == targetPoints.size() &&
                        static_cast<std::size_t>(frameDescriptors.height) == framePoints.size();
    if (guided) {
        std::vector<TooN::Vector<2, float>> positions(framePoints.size());
        for (std::size_t i = 0; i < framePoints.size(); ++i) {
            positions[i] = framePoints[i].coordsPixel + TooN::makeVector(offsetX, offsetY);
        }
        const FrameGrid grid(positions);
        PoseConfig again = config;
        again.maxIterations = std::min(config.maxIterations, 100);
        for (const double radius : {16.0, 8.0}) {
            const Eigen::Matrix3d H = toEigen(best.homography);
            // Each frame keypoint goes to the target keypoint nearest it in descriptor.
            std::vector<std::pair<std::uint32_t, int>> owner(framePoints.size(), {UINT32_MAX, -1});
            for (std::size_t t = 0; t < targetPoints.size(); ++t) {
                const Eigen::Vector2d q =
                    transfer(H, Eigen::Vector2d(targetPoints[t].coordsPixel[0], targetPoints[t].coordsPixel[1]));
                const unsigned char* a = targetDescriptors.ptr(0, static_cast<int>(t));
                std::uint32_t nearest = UINT32_MAX;
                int at = -1;
                grid.near(q, radius, [&](int f) {
                    const unsigned char* b = frameDescriptors.ptr(0, f);
                    const std::uint32_t d = width == 32 ? cmp::hamming_distance_256(a, b) : cmp::hamming_distance_512(a, b);
                    if (d < nearest) {
                        nearest = d;
                        at = f;
                    }
                });
                if (at < 0 || !(static_cast<float>(nearest) < hammingBelow)) continue;
                if (nearest < owner[static_cast<std::size_t>(at)].first) owner[static_cast<std::size_t>(at)] = {nearest, static_cast<int>(t)};
            }
            std::vector<TooN::Vector<2, float>> r, f;
            std::vector<float> w;
            for (std::size_t i = 0; i < owner.size(); ++i) {
                if (owner[i].second < 0) continue;
                r.push_back(targetPoints[static_cast<std::size_t>(owner[i].second)].coordsPixel);
                f.push_back(positions[i]);
                w.push_back(static_cast<float>(owner[i].first));
            }
            Estimate found;
            Eigen::Matrix3d K2;
            if (static_cast<std::uint32_t>(r.size()) <= best.inliers || !estimate(r, f, w, again, found, K2) ||
                found.inliers < best.inliers) {
                continue;
            }
            best = std::move(found);
            bestReference = std::move(r);
            bestFrame = std::move(f);
        }
    }

    verdict.inliers = best.inliers;
    verdict.homography = best.homography;
    verdict.pose = best.pose;
    if (neededInliers > static_cast<float>(best.inliers)) return verdict;
    std::vector<TooN::Vector<2, float>> outline = outlineOf(w, h);
    TooN::Matrix<3, 3, float> H = best.homography;
    transformPerspective(outline, verdict.projectedOutline, H);
    if (foldsTheOutline(best.homography)) return verdict;
    if (cameraOutline && !isPlausibleTargetOutline(verdict.projectedOutline)) return verdict;

    const Eigen::Matrix3d Hd = toEigen(best.homography);
    std::vector<Eigen::Vector2d> in, seen;
    float left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    for (std::size_t i = 0; i < best.flags.size() && i < bestReference.size(); ++i) {
        if (best.flags[i] != 1) continue;
        in.emplace_back(bestReference[i][0], bestReference[i][1]);
        seen.emplace_back(bestFrame[i][0], bestFrame[i][1]);
        left = std::min(left, bestReference[i][0]);
        right = std::max(right, bestReference[i][0]);
        top = std::min(top, bestReference[i][1]);
        bottom = std::max(bottom, bestReference[i][1]);
    }
    verdict.evidence.inliers = best.inliers;
    verdict.evidence.spanX = (right - left) / static_cast<float>(w);
    verdict.evidence.spanY = (bottom - top) / static_cast<float>(h);
    verdict.evidence.cornerSpread = homographyCornerSpread(in, seen, Hd, w, h);
    Eigen::Matrix3d R;
    const TooN::Matrix<3, 3, float>& rotation = best.pose.get_rotation().get_matrix();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) R(r, c) = rotation[r][c];
    }
    Eigen::Vector3d t(best.pose.get_translation()[0], best.pose.get_translation()[1], best.pose.get_translation()[2]);
    if (!poseNearestHomography(Hd, K, w, h, R, t, verdict.evidence.poseOffHomography)) return verdict;
    TooN::Matrix<3, 3, float> r3;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) r3[r][c] = static_cast<float>(R(r, c));
    }
    verdict.pose = TooN::SE3<float>(TooN::SO3<float>(r3), TooN::makeVector(static_cast<float>(t.x()),
                                                                          static_cast<float>(t.y()),
                                                                          static_cast<float>(t.z())));
    verdict.accepted = cornerBound(verdict.evidence) < kMaxCornerBound;
    if (auto* recorder = planarVerdictRecorder()) recorder->push_back({targetDescriptors.data, w, h, verdict});
    return verdict;
}

}  // namespace ostrel
