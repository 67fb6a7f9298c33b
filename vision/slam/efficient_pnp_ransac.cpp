// The a-contrario random-sample search of efficientPnP (the contract is in efficient_pnp.h).
#include <algorithm>
#include <Eigen/Geometry>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "vision/slam/a_contrario_score.h"
#include "vision/slam/efficient_pnp.h"

namespace ostrel {

namespace {

constexpr std::size_t kSample = EpnpSolver::kMinimumPoints;
constexpr int kRefinements = 4;
constexpr std::uint32_t kRansacSeed = 0x45504e50u;
// A pose whose inliers are fewer than this is checked for being pinned down by them; refitting
// without one must not turn it by kMaxLeaveOneOutTurn (10 degrees) or more. Over 80 scenes of
// 70 % outliers (24 poses found), true poses turned by at most 6.5 degrees, the one chance
// alignment (9 inliers, 12 degrees off) by 21.6.
constexpr std::size_t kPinnedInliers = 3 * EpnpSolver::kMinimumPoints;
constexpr double kMaxLeaveOneOutTurn = 10.0 * std::numbers::pi / 180.0;

struct Hypothesis {
    PnpPose pose;
    AContrarioScore::Best score{std::numeric_limits<double>::infinity()};
    std::size_t withinThreshold = 0;  // points within their own threshold
};

class Search {
public:
    Search(EpnpSolver& solver, const std::vector<Eigen::Vector3d>& world, const std::vector<Eigen::Vector2d>& image,
           const std::vector<float>& weights, const PnpRansacSettings& settings)
        : solver_(solver), world_(world), image_(image), settings_(settings), n_(world.size()),
          scale_(n_), score_(n_, kSample, alphaAtOne(image, settings.threshold)) {
        // Each point's squared error is divided by its threshold; a point without a usable
        // threshold can never be an inlier.
        for (std::size_t i = 0; i < n_; ++i) {
            const float t = settings.pointThreshold(i < weights.size() ? weights[i] : 1.0f);
            scale_[i] = t > 0.0f && std::isfinite(t) ? 1.0 / static_cast<double>(t) : 0.0;
        }
    }

    Hypothesis run() {
        const std::size_t minimum = static_cast<std::size_t>(settings_.minInliers);
        Hypothesis best;
        if (minimum >= n_) {
            consider(solver_.solve(world_, image_, nullptr, true), best);
        } else {
            sample_.resize(kSample);
            std::int64_t limit = std::max(settings_.iterations, 1);
            for (std::int64_t iteration = 0; iteration < limit; ++iteration) {
                draw();
                if (!consider(solver_.solve(world_, image_, &sample_, false), best)) continue;
                if (!settings_.fixedIterations) limit = std::min(limit, iteration + 1 + drawsStillNeeded(best));
            }
        }
        if (best.score.count < minimum) return best;

        // The winner's inliers are solved again, polished, and scored afresh, until they settle:
        // the least-squares pose of the inliers beats the sample's pose even where the sample's
        // happens to have a lower NFA.
        for (int round = 0; round < kRefinements; ++round) {
            inliers_.clear();
            for (std::size_t i = 0; i < n_; ++i) {
                if (residual(best.pose, i) <= best.score.residual) inliers_.push_back(static_cast<int>(i));
            }
            if (inliers_ == previous_) break;
            previous_ = inliers_;
            Hypothesis refined;
            const PnpPose pose = round == 0 ? solver_.solve(world_, image_, &inliers_, true)
                                            : solver_.polish(best.pose, world_, image_, &inliers_);
            if (!consider(pose, refined)) break;
            best = refined;
        }
        return best;
    }

    float residual(const PnpPose& pose, std::size_t i) const {
        const double r = solver_.squaredError(pose, world_[i], image_[i]) * scale_[i];
        return scale_[i] > 0.0 && r <= 1.0 ? static_cast<float>(r) : std::numeric_limits<float>::infinity();
    }

private:
    static double alphaAtOne(const std::vector<Eigen::Vector2d>& image, float threshold) {
        Eigen::Vector2d low = Eigen::Vector2d::Constant(std::numeric_limits<double>::infinity());
        Eigen::Vector2d high = -low;
        for (const auto& p : image) {
            low = low.cwiseMin(p);
            high = high.cwiseMax(p);
        }
        const Eigen::Vector2d size = (high - low).cwiseMax(1.0);
        const double area = size.allFinite() ? size.x() * size.y() : 1.0;
        return std::min(std::numbers::pi * std::max(static_cast<double>(threshold), 1e-12) / area, 1.0);
    }

    void draw() {
        std::uniform_int_distribution<int> pick(0, static_cast<int>(n_) - 1);
        for (std::size_t k = 0; k < kSample; ++k) {
            int index;
            do {
                index = pick(random_);
            } while (std::find(sample_.begin(), sample_.begin() + static_cast<std::ptrdiff_t>(k), index) !=
                     sample_.begin() + static_cast<std::ptrdiff_t>(k));
            sample_[k] = index;
        }
    }

    // Scores a pose; it replaces `best` when it reaches the minimum inlier count with an NFA no
    // larger (more inliers break ties). Returns whether it did.
    bool consider(const PnpPose& pose, Hypothesis& best) {
        if (!pose.valid()) return false;
        const std::size_t minimum = static_cast<std::size_t>(settings_.minInliers);
        residuals_.clear();
        for (std::size_t i = 0; i < n_; ++i) {
            const float r = residual(pose, i);
            if (r <= 1.0f) residuals_.push_back(r);
        }
        if (residuals_.size() < minimum || residuals_.empty()) return false;
        std::sort(residuals_.begin(), residuals_.end());
        const AContrarioScore::Best score = score_.best(residuals_, minimum);
        if (score.count < minimum || score.count == 0) return false;
        if (score.logNfa > best.score.logNfa ||
            (score.logNfa == best.score.logNfa && score.count <= best.score.count)) {
            return false;
        }
        best = {pose, score, residuals_.size()};
        return true;
    }

    std::int64_t drawsStillNeeded(const Hypothesis& best) const {
        const double w = static_cast<double>(best.withinThreshold) / static_cast<double>(n_);
        const double miss = 1.0 - std::pow(w, static_cast<double>(kSample));
        const double confidence = settings_.confidence;
        if (!(confidence < 1.0)) return std::numeric_limits<std::int64_t>::max() / 2;
        if (!(miss > 0.0) || !(confidence > 0.0)) return 0;
        const double draws = std::ceil(std::log(1.0 - confidence) / std::log(miss));
        return draws < 1e12 ? static_cast<std::int64_t>(std::max(draws, 0.0)) : std::numeric_limits<std::int64_t>::max() / 2;
    }

    EpnpSolver& solver_;
    const std::vector<Eigen::Vector3d>& world_;
    const std::vector<Eigen::Vector2d>& image_;
    const PnpRansacSettings& settings_;
    const std::size_t n_;
    std::vector<double> scale_;
    AContrarioScore score_;
    std::mt19937 random_{kRansacSeed};
    std::vector<int> sample_, inliers_, previous_;
    std::vector<float> residuals_;
};

// Whether the inliers pin the pose down: solved again without any one of them, it turns by less
// than kMaxLeaveOneOutTurn. Sets of kPinnedInliers or more are not swayed by one member.
bool pinnedDown(EpnpSolver& solver, const std::vector<Eigen::Vector3d>& world, const std::vector<Eigen::Vector2d>& image,
                const std::vector<int>& inliers, const PnpPose& pose) {
    if (inliers.size() >= kPinnedInliers) return true;
    std::vector<int> without;
    for (std::size_t left = 0; left < inliers.size(); ++left) {
        without.clear();
        for (std::size_t k = 0; k < inliers.size(); ++k) {
            if (k != left) without.push_back(inliers[k]);
        }
        const PnpPose refit = solver.solve(world, image, &without, true);
        if (!refit.valid()) return false;
        if (Eigen::AngleAxisd(refit.rotation.transpose() * pose.rotation).angle() >= kMaxLeaveOneOutTurn) return false;
    }
    return true;
}

}  // namespace

Eigen::Matrix4d efficientPnP::iterateWithACRansac(std::vector<bool>& inliers, int& inlierCount, float& error) {
    const std::size_t n = points3D_.size();
    inliers.assign(n, false);
    inlierCount = 0;
    error = -1.0f;
    if (ransac_.minInliers < 0 || n < static_cast<std::size_t>(ransac_.minInliers) || n < kSample) {
        return Eigen::Matrix4d::Identity();
    }

    Search search(solver_, points3D_, points2D_, weights_, ransac_);
    const Hypothesis best = search.run();
    if (best.score.count < static_cast<std::size_t>(ransac_.minInliers) || best.score.count == 0) {
        return Eigen::Matrix4d::Identity();
    }

    std::vector<int> chosen;
    for (std::size_t i = 0; i < n; ++i) {
        if (search.residual(best.pose, i) <= best.score.residual) chosen.push_back(static_cast<int>(i));
    }
    // A pose that a handful of inliers among many outliers agree on can be a chance alignment; it
    // is handed on only when they pin it down.
    const bool sampled = static_cast<std::size_t>(ransac_.minInliers) < n;
    if (sampled && !pinnedDown(solver_, points3D_, points2D_, chosen, best.pose)) return Eigen::Matrix4d::Identity();

    double largest = 0.0;
    for (const int i : chosen) {
        inliers[static_cast<std::size_t>(i)] = true;
        ++inlierCount;
        largest = std::max(largest, solver_.squaredError(best.pose, points3D_[static_cast<std::size_t>(i)],
                                                         points2D_[static_cast<std::size_t>(i)]));
    }
    error = static_cast<float>(std::sqrt(largest));

    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose.topLeftCorner<3, 3>() = best.pose.rotation.transpose();
    pose.topRightCorner<3, 1>() = best.pose.translation;
    return pose;
}

}  // namespace ostrel
