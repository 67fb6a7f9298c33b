#pragma once

// Lays out the Jacobian of a problem and wires each residual block's row pointers into it,
// so that cost functions write their derivatives straight into place.

#include <vector>

#include "vision/optimization/eigen_types.h"
#include "vision/optimization/optimization_problem.h"

namespace ostrel {

using JacobianRowPointers = std::vector<std::vector<float*>>;

class JacobianInitializer {
public:
    // numResiduals x numParameters, zeroed; every block at its parameter offset.
    static void initializeDenseJacobian(RowMatrixXf& jacobian, JacobianRowPointers& rowPointers,
                                        const OptimizationProblem& problem);
    // The slot-packed layout of the Schur-complement solvers for a reordered problem:
    // the eliminated block in the first maxEBlockSize columns, then one slot of
    // maxFBlockSize columns per kept block in ascending parameter offset.
    static void initializeSchurSolverJacobian(RowMatrixXf& jacobian,
                                              JacobianRowPointers& rowPointers,
                                              const OptimizationProblem& problem);
};

}  // namespace ostrel
