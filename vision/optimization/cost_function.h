#pragma once

// The residual block interface of the least-squares framework, and local update rules
// of parameter blocks.

#include <cstdint>
#include <vector>

#include "vision/optimization/robust_loss.h"

namespace ostrel {

class CostFunction {
public:
    explicit CostFunction(std::int32_t residualCount = 0) : numResiduals(residualCount) {}
    virtual ~CostFunction() = default;

    // parameters: one pointer per slot to the block's current values.
    // residuals: numResiduals floats, or null.
    // jacobians: null, or numParameterBlocks * numResiduals row pointers in block-major
    // order; entry b * numResiduals + r receives d residual r / d block b. A block whose
    // first row pointer is null is skipped (constant blocks get null rows).
    // False when the residual block could not be evaluated at these parameters, so that the
    // outputs are not to be used (an implementation that always succeeds returns true). The
    // minimisers do not look at it: an evaluation must still write finite outputs or leave
    // the cost to reject the step.
    virtual bool EvaluateCostFunction(float const* const* parameters, float* residuals,
                                      float** jacobians) const = 0;

    std::int32_t numResiduals = 0;
    std::int32_t numParameterBlocks = 0;           // written by addCostFunction
    std::vector<std::int32_t> parameterBlockSizes;  // written by addCostFunction
    float weight = 1.0f;
    EstimatorType estimatorType = EstimatorNone;
    float lossSigma = 0.0f;
    float lossThreshold = 0.0f;  // loss constant c, sigma squared when a loss is used
    std::int32_t lossIndex = 0;  // loss record used by the reweighting minimiser
};

// Replaces plain addition for blocks that live on a manifold (poses, planes).
class ParameterUpdateFunction {
public:
    virtual ~ParameterUpdateFunction() = default;
    // result = x boxplus delta; all three arrays have the block's size.
    virtual void parameterUpdate(const float* x, const float* delta, float* result) const = 0;
};

}  // namespace ostrel
