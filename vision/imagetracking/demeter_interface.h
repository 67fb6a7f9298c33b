#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <vector>

#include "vision/optimization/robust_loss.h"

namespace ostrel {

// One term of a joint pose optimisation: it contributes residuals with 6-DoF Jacobian rows
// (derivatives of the prediction, so that the optimiser solves J·delta = r for the camera-side
// update exp(delta)·pose), robust costs and weights, and follows the pose being optimised.
class DemeterInterface {
public:
    // What a term takes with a new pose besides the pose. Each term derives its own record (and
    // names it StateOptions too); a term handed a record of another kind keeps its settings.
    struct StateOptions {
        virtual ~StateOptions() = default;
    };

    virtual ~DemeterInterface() = default;

    // Writes the term's residuals, Jacobian rows and squared errors into the caller's lists, which
    // already hold enough elements; false when the term has nothing to contribute.
    virtual bool evaluateResidualsAndJacobians(std::vector<float>& residuals,
                                               std::vector<TooN::Vector<6, float>>& jacobians,
                                               std::vector<float>& squaredErrors) const = 0;
    // The robust scale of the residuals for the given estimator type.
    virtual float calculateSigma(EstimatorType type, float factor, const std::vector<float>& residuals) const = 0;
    // Fills weights and returns the term's cost.
    virtual float calculateCostAndWeight(EstimatorType type, const std::vector<float>& residuals, float scale,
                                         std::vector<float>& weights) const = 0;
    // The new pose estimate and the term's record (null or another term's: settings unchanged).
    virtual void updateState(const TooN::SE3<float>& pose, const StateOptions* options) = 0;
};

}  // namespace ostrel
