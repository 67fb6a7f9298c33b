#pragma once

// A-contrario scoring of a model fitted to a random sample: the number of false alarms (NFA) of
// the k data with the smallest residuals is
//
//   NFA(k) = (n - s) * C(n, k) * C(k, s) * alpha(r_k)^(k - s)
//
// with n data, samples of s, r_k the k-th smallest residual and alpha(r) the chance that a datum
// unrelated to the model falls within residual r of it. A model is meaningful when its NFA is
// below 1; of several, the lower NFA is the better one, and its k gives both the inliers and the
// threshold without any guess of the noise. Residuals here are squared errors in units of a
// nominal threshold T (a residual of 1 is an error of exactly T), with alpha(r) = alphaAtOne * r:
// for image points, alphaAtOne is pi * T / (image area).

#include <cstddef>
#include <vector>

namespace ostrel {

class AContrarioScore {
public:
    struct Best {
        double logNfa;          // log10 of the NFA; +infinity when no k qualifies
        std::size_t count = 0;  // k
        float residual = 0.0f;  // r_k
    };

    AContrarioScore(std::size_t data, std::size_t sampleSize, double alphaAtOne);

    // The k in [minCount, residuals.size()] of least NFA over residuals sorted ascending. A k that
    // does not exceed the sample size carries no evidence: it qualifies with the largest finite
    // NFA, so any larger k with a finite NFA beats it.
    Best best(const std::vector<float>& sortedResiduals, std::size_t minCount) const;

private:
    std::size_t n_, s_;
    double logAlphaAtOne_;
    double logOutside_;                // log10(n - s)
    std::vector<double> logChooseN_;   // log10 C(n, k)
    std::vector<double> logChooseS_;   // log10 C(k, s)
};

}  // namespace ostrel
