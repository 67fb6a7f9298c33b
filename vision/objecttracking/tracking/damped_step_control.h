#pragma once

#include <algorithm>
#include <cstdint>

#include "vision/optimization/lm_functions.h"

namespace ostrel {

// Step acceptance and damping of the template pose optimisers, on the costs they compare (the
// roots of their robust costs). A step is acceptable by its gain ratio (g > 0.001 with a positive
// predicted decrease L) or, in cost mode, when it lowers the current cost; the gain ratio and the
// non-monotonic reference (moved after exactly five accepted steps without a new minimum) are
// the bookkeeping of LMFunctions. The damping lambda multiplies the clamped diagonal of the
// normal equations: an accepted step multiplies it by its factor (max(1 - (2g - 1)^3, 1/3), or
// 0.5), a rejected one by a growth that starts at 2 and doubles with each further rejection;
// kept within [1e-10, 1e5] except where an optimiser grows it without a clamp.
class DampedStepControl {
public:
    static constexpr float kStartDamping = 0.001f;
    static constexpr float kMinDamping = 1e-10f;
    static constexpr float kMaxDamping = 1e5f;
    static constexpr float kMinGainRatio = 0.001f;
    static constexpr std::int32_t kNonmonotonicSteps = 5;

    DampedStepControl() { bookkeeping.maxConsecutiveNonmonotonicSteps = kNonmonotonicSteps; }

    // A run that starts at `cost`: every reference at it, lambda 0.001, growth 2.
    void start(float cost) {
        bookkeeping.resetState();
        bookkeeping.currentCost = bookkeeping.referenceCost = bookkeeping.minimumCost = bookkeeping.candidateCost = cost;
        damping = kStartDamping;
    }
    float gainRatio(float newCost, float predicted) const { return bookkeeping.gainRatio(newCost, predicted); }
    bool acceptable(float newCost, float predicted, float gain, bool byGainRatio) const {
        return byGainRatio ? gain > kMinGainRatio && predicted > 0.0f : newCost < bookkeeping.currentCost;
    }
    static float dampingFactor(float gain, bool adaptive) {
        if (!adaptive) return 0.5f;
        const float q = 2.0f * gain - 1.0f;
        return std::max(1.0f - q * q * q, 1.0f / 3.0f);
    }
    // The step to `newCost` is taken: the current cost moves and the references follow.
    void recordAccepted(float newCost, float predicted) {
        bookkeeping.currentCost = newCost;
        bookkeeping.trackAcceptedStep(newCost, predicted);
    }
    // After an accepted step; the growth starts again at 2.
    void shrinkDamping(float factor) {
        damping = std::clamp(damping * factor, kMinDamping, kMaxDamping);
        bookkeeping.decreaseFactor = 2.0f;
    }
    // After a rejected step.
    void growDamping(bool clamped) {
        damping *= bookkeeping.decreaseFactor;
        if (clamped) damping = std::clamp(damping, kMinDamping, kMaxDamping);
        bookkeeping.decreaseFactor *= 2.0f;
    }

    float currentCost() const { return bookkeeping.currentCost; }

    float damping = kStartDamping;
    // currentCost: the cost of the last accepted step; referenceCost: Q; minimumCost: the best;
    // candidateCost: e; decreaseFactor: the growth of the next rejection.
    LMFunctions<float> bookkeeping;
};

}  // namespace ostrel
