#pragma once

// Trust-region settings and bookkeeping shared by the Levenberg-Marquardt style optimisers:
// the framework's minimisers copy their options' step-control fields here at the start of a
// run; the image and object trackers' own pose optimisers keep the defaults.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace ostrel {

template <typename T>
class LMFunctions {
public:
    virtual ~LMFunctions() = default;

    // Puts the bookkeeping back to the start of a run; the settings stay.
    void resetState() {
        currentCost = referenceCost = minimumCost = candidateCost = std::numeric_limits<T>::max();
        accumulatedReferenceChange = accumulatedCandidateChange = T(0);
        decreaseFactor = T(2);
        nonmonotonicSteps = 0;
        invalidSteps = 0;
    }

    // One trust-region decision on a step that reaches `newCost` where the model predicted the
    // decrease `predicted`: accepted when its gain ratio (against the current cost, or the
    // reference cost when that gives more) exceeds minRelativeDecrease (a NaN ratio rejects).
    // Accepted: the current cost moves, the radius grows by 1 / max(1 - (2q - 1)^3, 1/3) up to
    // maxRadius and the bookkeeping follows; rejected: the radius shrinks by decreaseFactor,
    // which doubles. Returns whether the step was accepted.
    bool decideStep(T newCost, T predicted, T& radius) {
        const T quality = gainRatio(newCost, predicted);
        if (!(quality > minRelativeDecrease)) {
            radius /= decreaseFactor;
            decreaseFactor *= T(2);
            return false;
        }
        currentCost = newCost;
        const T q = T(2) * quality - T(1);
        const T shrink = T(1) - q * q * q;
        radius = std::min(radius / (shrink > T(1) / T(3) ? shrink : T(1) / T(3)), maxRadius);
        decreaseFactor = T(2);
        trackAcceptedStep(newCost, predicted);
        return true;
    }

    // The quality of a step that reaches `newCost` where the model predicted the decrease
    // `predicted`: actual over predicted decrease, against the current cost or, when that gives
    // more, against the reference cost with the decreases predicted since it.
    T gainRatio(T newCost, T predicted) const {
        const T plain = (currentCost - newCost) / predicted;
        const T historical = (referenceCost - newCost) / (accumulatedReferenceChange + predicted);
        return plain < historical ? historical : plain;
    }

    // After an accepted step that reached `candidateCost` with the predicted decrease
    // `modelChange`: the non-monotonic bookkeeping. A new minimum restarts the candidate; after
    // maxConsecutiveNonmonotonicSteps steps above it the reference moves to the candidate, so
    // that a step's quality may be measured against the reference cost.
    void trackAcceptedStep(T candidateCost, T modelChange) {
        accumulatedCandidateChange += modelChange;
        accumulatedReferenceChange += modelChange;
        if (candidateCost < minimumCost) {
            minimumCost = candidateCost;
            nonmonotonicSteps = 0;
            this->candidateCost = candidateCost;
            accumulatedCandidateChange = T(0);
        } else {
            ++nonmonotonicSteps;
            if (candidateCost > this->candidateCost) {
                this->candidateCost = candidateCost;
                accumulatedCandidateChange = T(0);
            }
        }
        if (nonmonotonicSteps == maxConsecutiveNonmonotonicSteps) {
            referenceCost = this->candidateCost;
            accumulatedReferenceChange = accumulatedCandidateChange;
        }
    }

    // Settings.
    T parameterTolerance = T(1e-8);          // step small against the parameters
    T relativeCostTolerance = T(1e-6);       // cost change small against the cost
    T maxRadius = T(1e15);                   // the options' maxTrustRegionRadius
    T minRadius = T(1e-15);                  // radius that ends a run
    T minRelativeDecrease = T(1e-3);         // step quality needed for acceptance
    T absoluteCostTolerance = T(1e-6);       // cost change that ends a run
    T stepNormTolerance = T(1e-6);           // step norm that ends a run
    bool adaptiveRadiusUpdate = true;        // grow by quality, else halve on acceptance
    bool acceptByStepQuality = true;         // else accept any decrease
    bool useNonmonotonicSteps = true;        // quality may come from the reference cost
    std::int32_t maxConsecutiveNonmonotonicSteps = 0;
    std::int32_t maxConsecutiveInvalidSteps = 5;

    // Bookkeeping of one run.
    T currentCost = std::numeric_limits<T>::max();
    T referenceCost = std::numeric_limits<T>::max();
    T minimumCost = std::numeric_limits<T>::max();
    T candidateCost = std::numeric_limits<T>::max();
    T accumulatedReferenceChange = T(0);  // predicted decreases since the reference cost
    T accumulatedCandidateChange = T(0);  // predicted decreases since the candidate cost
    T decreaseFactor = T(2);              // divides the radius after a failed step
    std::int32_t nonmonotonicSteps = 0;   // consecutive accepted steps above the minimum
    std::int32_t invalidSteps = 0;        // consecutive steps without predicted decrease
};

}  // namespace ostrel
