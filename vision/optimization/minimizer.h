#pragma once

// The minimiser interface of the least-squares framework: the options a caller fills, the
// summary a run reports, and the factory of the two minimisers (Levenberg-Marquardt and the
// iteratively reweighted one).

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <memory>

#include "vision/optimization/optimization_problem.h"

namespace ostrel {

enum TerminationType : std::int32_t {
    GradientTolerance = 0,
    ParameterTolerance = 1,
    StepTolerance = 2,
    CostThreshold = 3,
    FunctionTolerance = 4,
    NoConvergence = 5,
};

struct Options {
    // Step control (copied into the minimiser's LMFunctions at the start of a run).
    float maxTrustRegionRadius = 1e15f;
    float minRelativeDecrease = 1e-3f;
    bool adaptiveRadiusUpdate = true;
    bool acceptByStepQuality = true;
    bool useNonmonotonicSteps = true;
    std::int32_t maxConsecutiveNonmonotonicSteps = 0;
    std::int32_t maxConsecutiveInvalidSteps = 5;

    std::int32_t linearSolverType = 0;  // 0 dense Cholesky, 1 Schur complement
    float gradientTolerance = 1e-10f;
    float parameterTolerance = 1e-8f;
    float minStepNorm = 1e-12f;
    float costThreshold = FLT_EPSILON;
    float functionTolerance = 1e-6f;
    float initialTrustRegionRadius = 1e4f;
    std::int32_t maxIterations = 50;
    std::int32_t minimizerType = 0;  // 0 Levenberg-Marquardt, 1 iteratively reweighted
    // Reweighting minimiser only: where its Levenberg-Marquardt stage starts counting, and
    // the fixed radius of its reweighting steps.
    std::int32_t irlsIterations = 0;
    float irlsTrustRegionRadius = 10.0f;
    bool verbose = false;  // progress lines on standard output
};

struct Summary {
    float initialCost = -1.0f;
    float finalCost = -1.0f;
    float gradientNorm = -1.0f;
    std::int32_t iterations = -1;
    std::int32_t terminationType = NoConvergence;
};

class Minimizer {
public:
    virtual ~Minimizer() = default;

    // minimizerType 1 gives the reweighting minimiser, anything else Levenberg-Marquardt;
    // a count of exactly 6 parameters gets the fixed-size instance.
    static std::unique_ptr<Minimizer> create(const Options& options, std::int32_t parameterCount);

    // Minimises the problem and writes the result into its parameter blocks. Always true:
    // the summary tells how the run ended. A run starts by setting the summary's iteration
    // count to 0 and its termination type to NoConvergence, so a stop that sets no type
    // (iteration limit, invalid steps, abort) never reports an earlier run's success.
    virtual bool minimize(OptimizationProblem& problem, const Options& options,
                          Summary& summary) = 0;

    // Set from another thread to stop a running minimisation after its current step. The
    // start of every run clears it, so a request made before a run is lost.
    std::atomic<bool> abortRequested{false};
};

}  // namespace ostrel
