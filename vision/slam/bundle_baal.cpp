#include "vision/slam/bundle_baal.h"

#include <cmath>
#include <memory>

#include "vision/mapping/pseudo_se3_parameterization.h"
#include "vision/optimization/minimizer.h"
#include "vision/slam/pose_reprojection_cost.h"

namespace ostrel {

namespace {
// Points at this weight count half in the cost.
constexpr float kLossScaleWeight = 0.5f;
}  // namespace

bool BundleBaal::estimatePose(const CameraModel_<float>& camera, std::vector<EstimatorPoint*>& points,
                              TooN::SE3<float>& pose, PoseResult& result) {
    if (points.empty()) return false;
    const float sigma = effectiveSigma();
    const float threshold = lossThreshold();

    float x[6];
    PseudoSE3Parameterization::fromPose(pose, x);
    OptimizationProblem problem;
    problem.reserveOptimizationData(static_cast<std::int32_t>(points.size()));
    std::int32_t blocks = 0;
    for (const EstimatorPoint* point : points) {
        if (point == nullptr || !point->found) continue;
        auto cost = std::make_unique<PoseReprojectionCost>(camera, *point, useScaleFactors());
        cost->weight = point->lossScale ? kLossScaleWeight : 1.0f;
        cost->estimatorType = lossType();
        cost->lossSigma = sigma;
        cost->lossThreshold = threshold * threshold;
        cost->lossIndex = 0;
        problem.addCostFunction(cost.get(), {x}, {6});
        cost.release();  // the problem owns it now
        ++blocks;
    }

    result.finalCost = 0.0f;
    if (blocks > 0) {
        problem.setParameterUpdate(new PseudoSE3Parameterization, x);
        problem.LossFunctionForSigma(lossType(), sigma, threshold);
        problem.lossBlockCounts.push_back(blocks);
        Options options;
        options.maxIterations = iterations();
        if (useAdaptiveSigma()) {
            options.minimizerType = 1;
            options.irlsIterations = iterations() / 2;
        }
        Summary summary;
        Minimizer::create(options, problem.numParameters)->minimize(problem, options, summary);
        bool finite = true;
        for (float value : x) finite = finite && std::isfinite(value);
        if (finite) pose = PseudoSE3Parameterization::toPose(x);
        result.finalCost = summary.finalCost;
    }
    result.lossScale = threshold;
    evaluateResult(camera, points, pose, result);
    return true;
}

}  // namespace ostrel
