#include "vision/slam/homography_search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "vision/slam/homography_fit.h"

namespace ostrel {

namespace {

constexpr std::size_t kSampleSize = 4;
constexpr std::size_t kRobustFrom = 10;
constexpr double kChiSquare95 = 5.991;  // two degrees of freedom
constexpr double kConfidence = 0.99;
constexpr int kMixingSteps = 3;
constexpr std::uint32_t kHomographySeed = 0x484f4d4fu;

// Growing sets of the best-ranked correspondences, one more each time the schedule says the
// current set has had its share of samples (PROSAC).
class ProgressiveSampler {
public:
    ProgressiveSampler(std::size_t n, std::int64_t budget) : n_(n) {
        tn_ = static_cast<double>(std::max<std::int64_t>(budget, 1));
        for (std::size_t i = 0; i < kSampleSize; ++i) {
            tn_ *= static_cast<double>(kSampleSize - i) / static_cast<double>(n_ - i);
        }
    }

    // Fills sample with ranks (positions in the order) for draw number t (from 1).
    template <typename Random>
    void draw(std::int64_t t, Random& random, std::array<std::size_t, kSampleSize>& sample) {
        if (static_cast<double>(t) > tnPrime_ && size_ < n_) {
            const double next = tn_ * static_cast<double>(size_ + 1) / static_cast<double>(size_ + 1 - kSampleSize);
            tnPrime_ += std::ceil(next - tn_);
            tn_ = next;
            ++size_;
        }
        // Past the schedule every sample comes from the whole current set; otherwise it holds the
        // newest member and three of the set before it.
        const bool whole = tnPrime_ < static_cast<double>(t);
        const std::size_t from = whole ? size_ : size_ - 1;
        std::uniform_int_distribution<std::size_t> pick(0, from - 1);
        const std::size_t fixed = whole ? 0 : 1;
        if (!whole) sample[0] = size_ - 1;
        for (std::size_t k = fixed; k < kSampleSize; ++k) {
            std::size_t index;
            do {
                index = pick(random);
            } while (std::find(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(k), index) !=
                     sample.begin() + static_cast<std::ptrdiff_t>(k));
            sample[k] = index;
        }
    }

private:
    std::size_t n_;
    std::size_t size_ = kSampleSize;
    double tn_;
    double tnPrime_ = 1.0;
};

struct Scoring {
    double sigma2, logInlierScale, outlierDensity, threshold2;

    // Negative log-likelihood of a hypothesis under the Gaussian-uniform mixture, and its inliers.
    // Points beyond the reach of the inlier density (60 sigma^2 of squared error) are outliers for
    // certain; they add the same term each, so only the others are visited one by one.
    double cost(const std::vector<double>& errors, std::vector<double>& inlierDensity, std::size_t& inliers) const {
        inliers = 0;
        inlierDensity.clear();
        for (const double e : errors) {
            inliers += e < threshold2;
            const double exponent = e / (2.0 * sigma2);
            if (exponent < 60.0) inlierDensity.push_back(std::exp(logInlierScale - exponent));
        }
        const double n = static_cast<double>(errors.size());
        const double far = n - static_cast<double>(inlierDensity.size());
        double share = 0.5;
        for (int step = 0; step < kMixingSteps; ++step) {
            double sum = 0.0;
            for (const double p : inlierDensity) {
                const double in = share * p;
                sum += in / (in + (1.0 - share) * outlierDensity);
            }
            share = sum / n;
        }
        double negLog = far > 0.0 ? -far * std::log((1.0 - share) * outlierDensity) : 0.0;
        for (const double p : inlierDensity) negLog -= std::log(share * p + (1.0 - share) * outlierDensity);
        return negLog;
    }
};

}  // namespace

bool HomographySearch::estimate(const std::vector<Eigen::Vector2d>& reference, const std::vector<Eigen::Vector2d>& frame,
                                const std::vector<double>& factors, const std::vector<int>& order, Eigen::Matrix3d& H,
                                std::vector<int>& flags) const {
    const std::size_t n = std::min({reference.size(), frame.size(), factors.size()});
    flags.assign(n, 0);
    if (n < kSampleSize) return false;

    // Everything runs on normalised points; errors there are frame pixels times the frame's scale.
    std::vector<Eigen::Vector2d> r(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<Eigen::Vector2d> f(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n));
    const PointNormalization nr = PointNormalization::of(r), nf = PointNormalization::of(f);
    for (auto& p : r) p = nr.apply(p);
    for (auto& p : f) p = nf.apply(p);
    const double window = outlierWindow > 0.0 && std::isfinite(outlierWindow) ? outlierWindow : 50.0;
    Scoring scoring;
    scoring.threshold2 = accuracy * accuracy * nf.scale * nf.scale;
    scoring.sigma2 = std::max(scoring.threshold2 / kChiSquare95, 1e-300);
    scoring.logInlierScale = -std::log(2.0 * std::numbers::pi * scoring.sigma2);
    scoring.outlierDensity = 1.0 / (std::numbers::pi * window * window * nf.scale * nf.scale);

    std::vector<double> errors(n), density(n);
    auto measure = [&](const Eigen::Matrix3d& h) {
        for (std::size_t i = 0; i < n; ++i) {
            const double e = factors[i] * (transfer(h, r[i]) - f[i]).squaredNorm();
            errors[i] = std::isnan(e) ? std::numeric_limits<double>::infinity() : e;
        }
    };
    std::vector<int> inliers;
    auto takeInliers = [&](const Eigen::Matrix3d& h) {
        measure(h);
        inliers.clear();
        for (std::size_t i = 0; i < n; ++i) {
            if (errors[i] < scoring.threshold2) inliers.push_back(static_cast<int>(i));
        }
    };

    Eigen::Matrix3d best;
    bool found = false;
    if (n < kRobustFrom) {
        inliers.resize(n);
        for (std::size_t i = 0; i < n; ++i) inliers[i] = static_cast<int>(i);
        found = fitHomography(r, f, inliers, best);
    } else {
        const bool progressive = order.size() == n;
        std::mt19937 random(kHomographySeed);
        std::uniform_int_distribution<std::size_t> pick(0, n - 1);
        ProgressiveSampler prosac(n, maxIterations);
        std::array<std::size_t, kSampleSize> sample{};
        std::array<Eigen::Vector2d, kSampleSize> sr, sf;
        double bestCost = std::numeric_limits<double>::infinity();
        std::int64_t limit = std::max<std::int64_t>(maxIterations, 1);
        for (std::int64_t t = 1; t <= limit; ++t) {
            if (progressive) {
                prosac.draw(t, random, sample);
                for (auto& s : sample) s = static_cast<std::size_t>(order[s]);
            } else {
                for (std::size_t k = 0; k < kSampleSize; ++k) {
                    do {
                        sample[k] = pick(random);
                    } while (std::find(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(k), sample[k]) !=
                             sample.begin() + static_cast<std::ptrdiff_t>(k));
                }
            }
            for (std::size_t k = 0; k < kSampleSize; ++k) {
                sr[k] = r[sample[k]];
                sf[k] = f[sample[k]];
            }
            Eigen::Matrix3d hypothesis;
            if (!homographyFromFour(sr.data(), sf.data(), hypothesis)) continue;
            measure(hypothesis);
            std::size_t count = 0;
            const double cost = scoring.cost(errors, density, count);
            if (!(cost < bestCost)) continue;
            bestCost = cost;
            best = hypothesis;
            found = true;
            const double share = static_cast<double>(count) / static_cast<double>(n);
            const double miss = 1.0 - std::pow(share, static_cast<double>(kSampleSize));
            if (miss <= 0.0) {
                limit = t;
            } else if (miss < 1.0) {
                const double needed = std::ceil(std::log(1.0 - kConfidence) / std::log(miss));
                if (needed < static_cast<double>(limit - t)) limit = t + static_cast<std::int64_t>(needed);
            }
        }
        if (found) {
            takeInliers(best);
            Eigen::Matrix3d fitted;
            if (inliers.size() >= kSampleSize && fitHomography(r, f, inliers, fitted)) {
                best = fitted;
            }
        }
    }
    if (!found) return false;

    takeInliers(best);
    for (int round = 0; round < kRefinements && inliers.size() >= kSampleSize; ++round) {
        refineHomography(r, f, factors, inliers, best);
        takeInliers(best);
    }
    if (inliers.empty()) return false;

    const Eigen::Matrix3d pixels = nf.matrix().inverse() * best * nr.matrix();
    if (!pixels.allFinite()) return false;
    H = pixels;
    for (const int i : inliers) flags[static_cast<std::size_t>(i)] = 1;
    return true;
}

}  // namespace ostrel
