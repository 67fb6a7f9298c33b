#pragma once

// Iteratively reweighted least squares followed by Levenberg-Marquardt. One minimisation runs
// two stages on the same problem:
//  1. the reweighting stage re-estimates, at every evaluation, the robust scale of each of the
//     problem's loss records from the current residuals (a median-based sigma), reweights the
//     residual blocks with it and always takes the damped Gauss-Newton step of a fixed radius;
//  2. the Levenberg-Marquardt stage then continues with the thresholds stored in the loss
//     records.
// At the end the problem's outlierFlags say, per residual block, whether its last weighting
// rejected it (a residual scale of exactly 0: Tukey beyond its threshold, or weight 0).

#include <vector>

#include "vision/optimization/trust_region_minimizer.h"

namespace ostrel {

template <int N>
class Irls final : public TrustRegionMinimizer<N> {
public:
    Irls() = default;

    bool minimize(OptimizationProblem& problem, const Options& options,
                  Summary& summary) override;

    // The workspace of a run. Throws std::invalid_argument, before changing anything, when
    // the loss records disagree with the residual blocks: lists of different lengths, a
    // lossIndex out of range, or a record used by another number of blocks than its
    // lossBlockCounts entry.
    void Initialize(OptimizationProblem& problem, const Options& options);
    void irls(OptimizationProblem& problem, const Options& options, Summary& summary);
    void levMar(OptimizationProblem& problem, const Options& options, Summary& summary);
    bool UpdateResidualsAndJacobians(OptimizationProblem& problem, const Options& options,
                                     Summary& summary, bool lmStage);
    // Outside the LM stage the scales are re-estimated first (the residuals go to
    // `residuals`, which must be given) and the outlier flags updated; in the LM stage the
    // flags are updated when the Jacobian is asked for without residual output.
    bool evaluateAllCostFunctions(const OptimizationProblem& problem, const float* x, float& cost,
                                  float* residuals, bool withJacobian, bool lmStage);

    // Per loss record, the squared residual norms of its blocks at the last re-estimation.
    std::vector<std::vector<float>> lossSquaredNorms;
    // Per residual block, whether its residual scale was 0 at the last update.
    std::vector<bool> outlierFlags;

private:
    static void checkLossRecords(const OptimizationProblem& problem);

    std::vector<float> thresholds_;       // working copy of the squared thresholds
    std::vector<std::size_t> filled_;     // entries of each lossSquaredNorms list so far
};

extern template class Irls<6>;
extern template class Irls<-1>;

}  // namespace ostrel
