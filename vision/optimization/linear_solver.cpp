#include "vision/optimization/linear_solver.h"

#include "vision/optimization/dense_cholesky_solver.h"
#include "vision/optimization/schur_complement_solver.h"

namespace ostrel {

void LinearSolver::jacobianScalingRowWise(RowMatrixXf&, VectorXf&, bool) const {}

void LinearSolver::jacobianScalingColWise(RowMatrixXf&, const VectorXf&) const {}

std::unique_ptr<LinearSolver> LinearSolver::create(LinearSolverOptions options) {
    if (options.solverType == 1) {
        const int row = options.rowBlockSizeSelector;
        const int e = options.eBlockSizeSelector;
        const int f = options.fBlockSizeSelector;
        if (row == 2 && e == 3 && f == 3) return std::make_unique<SchurComplementSolver<2, 3, 3>>(options);
        if (row == 2 && e == 3 && f == 6) return std::make_unique<SchurComplementSolver<2, 3, 6>>(options);
        if (row == 2 && e == 3 && f == -1) return std::make_unique<SchurComplementSolver<2, 3, -1>>(options);
        if (row == -1 && e == 6 && f == 3) return std::make_unique<SchurComplementSolver<-1, 6, 3>>(options);
        if (row == -1 && e == 3 && f == 6) return std::make_unique<SchurComplementSolver<-1, 3, 6>>(options);
        return std::make_unique<SchurComplementSolver<-1, -1, -1>>(options);
    }
    if (options.solverType == 0) {
        if (options.parameterCount == 7) return std::make_unique<DenseCholeskySolver<7>>(options);
        if (options.parameterCount == 6) return std::make_unique<DenseCholeskySolver<6>>(options);
    }
    return std::make_unique<DenseCholeskySolver<-1>>(options);
}

}  // namespace ostrel
