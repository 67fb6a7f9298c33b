#include "vision/optimization/jacobian_initializer.h"

#include <algorithm>
#include <stdexcept>

namespace ostrel {

void JacobianInitializer::initializeDenseJacobian(RowMatrixXf& jacobian,
                                                  JacobianRowPointers& rowPointers,
                                                  const OptimizationProblem& problem) {
    jacobian.setZero(problem.numResiduals, problem.numParameters);
    std::int32_t rowStart = 0;
    for (std::size_t r = 0; r < problem.costFunctions.size(); ++r) {
        const CostFunction& cost = *problem.costFunctions[r];
        const std::int32_t rows = cost.numResiduals;
        std::vector<float*> pointers;
        pointers.reserve(static_cast<std::size_t>(cost.numParameterBlocks) * rows);
        for (std::int32_t slot = 0; slot < cost.numParameterBlocks; ++slot) {
            const ParameterStructure* block =
                problem.parameterBlocks[problem.residualBlockIndices[r][slot]];
            const std::int32_t offset = problem.residualBlockOffsets[r][slot];
            for (std::int32_t row = 0; row < rows; ++row) {
                pointers.push_back(block->isConstant || block->size == 0
                                       ? nullptr
                                       : &jacobian(rowStart + row, offset));
            }
        }
        rowPointers.push_back(std::move(pointers));
        rowStart += rows;
    }
}

void JacobianInitializer::initializeSchurSolverJacobian(RowMatrixXf& jacobian,
                                                        JacobianRowPointers& rowPointers,
                                                        const OptimizationProblem& problem) {
    if (!problem.isReordered()) {
        throw std::logic_error("initializeSchurSolverJacobian: the problem is not reordered");
    }
    const std::int32_t eWidth = problem.maxEBlockSize;
    const std::int32_t fWidth = problem.maxFBlockSize;
    const std::int32_t slots = std::max(problem.maxFBlocksPerResidual, 0);
    // Zeroed although the solvers read only the stored slots: a freshly laid-out Jacobian
    // then holds no stale values from an earlier run.
    jacobian.setZero(problem.numResiduals, eWidth + fWidth * slots);
    std::int32_t rowStart = 0;
    for (std::size_t r = 0; r < problem.costFunctions.size(); ++r) {
        const CostFunction& cost = *problem.costFunctions[r];
        const std::int32_t rows = cost.numResiduals;
        const auto& offsets = problem.residualBlockOffsets[r];
        auto isKept = [&](std::int32_t slot) {
            const ParameterStructure* block =
                problem.parameterBlocks[problem.residualBlockIndices[r][slot]];
            return !block->isConstant && !block->isEliminated;
        };
        std::vector<float*> pointers;
        pointers.reserve(static_cast<std::size_t>(cost.numParameterBlocks) * rows);
        for (std::int32_t slot = 0; slot < cost.numParameterBlocks; ++slot) {
            const ParameterStructure* block =
                problem.parameterBlocks[problem.residualBlockIndices[r][slot]];
            std::int32_t column = -1;
            if (block->size == 0) {
                column = -1;
            } else if (block->isEliminated && !block->isConstant) {
                column = 0;
            } else if (isKept(slot)) {
                // The solvers read kept slots in ascending parameter offset; place the block
                // by its rank in that order, whatever order the cost function lists it in.
                std::int32_t rank = 0;
                for (std::int32_t other = 0; other < cost.numParameterBlocks; ++other) {
                    if (other != slot && isKept(other) && offsets[other] < offsets[slot]) ++rank;
                }
                column = eWidth + rank * fWidth;
            }
            for (std::int32_t row = 0; row < rows; ++row) {
                pointers.push_back(column < 0 ? nullptr : &jacobian(rowStart + row, column));
            }
        }
        rowPointers.push_back(std::move(pointers));
        rowStart += rows;
    }
}

}  // namespace ostrel
