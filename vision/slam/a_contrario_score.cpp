#include "vision/slam/a_contrario_score.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel {

namespace {

double log10Choose(std::size_t n, std::size_t k) {
    if (k > n) return -std::numeric_limits<double>::infinity();
    const double ln = std::lgamma(static_cast<double>(n) + 1.0) - std::lgamma(static_cast<double>(k) + 1.0) -
                      std::lgamma(static_cast<double>(n - k) + 1.0);
    return ln / std::log(10.0);
}

// Residuals of exact fits would make the NFA minus infinity for every k; below this they all count
// as equally good, so that the largest such k still wins.
constexpr float kSmallestResidual = 1e-20f;

}  // namespace

AContrarioScore::AContrarioScore(std::size_t data, std::size_t sampleSize, double alphaAtOne)
    : n_(data), s_(sampleSize), logAlphaAtOne_(std::log10(alphaAtOne)) {
    logOutside_ = n_ > s_ ? std::log10(static_cast<double>(n_ - s_)) : 0.0;
    logChooseN_.resize(n_ + 1);
    logChooseS_.resize(n_ + 1);
    for (std::size_t k = 0; k <= n_; ++k) {
        logChooseN_[k] = log10Choose(n_, k);
        logChooseS_[k] = log10Choose(k, s_);
    }
}

AContrarioScore::Best AContrarioScore::best(const std::vector<float>& sorted, std::size_t minCount) const {
    Best best{std::numeric_limits<double>::infinity()};
    const std::size_t last = std::min(sorted.size(), n_);
    for (std::size_t k = std::max<std::size_t>(minCount, 1); k <= last; ++k) {
        const float r = std::max(sorted[k - 1], kSmallestResidual);
        double logNfa = std::numeric_limits<double>::max();
        if (k > s_) {
            logNfa = logOutside_ + logChooseN_[k] + logChooseS_[k] +
                     static_cast<double>(k - s_) * (logAlphaAtOne_ + std::log10(static_cast<double>(r)));
        }
        if (logNfa <= best.logNfa) best = {logNfa, k, r};
    }
    return best;
}

}  // namespace ostrel
