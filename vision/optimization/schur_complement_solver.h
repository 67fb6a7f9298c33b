#pragma once

// Damped normal equations of problems whose parameter blocks split into eliminated blocks
// (3-D points) and kept blocks (camera poses), every residual block touching at most one
// eliminated block. The eliminated parameters are removed block by block, the Schur
// complement S = F^T F + D_F - F^T E (E^T E + D_E)^-1 E^T F of the kept parameters is
// factorised by Cholesky, and the eliminated part of the step is recovered per block.
//
// Template arguments are the rows of every residual block and the sizes of the eliminated
// and kept blocks, each fixed or -1 (taken per block from the layout).

#include <Eigen/Cholesky>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vision/optimization/linear_solver.h"

namespace ostrel {

template <int RowBlockSize, int EBlockSize, int FBlockSize>
class SchurComplementSolver final : public LinearSolver {
public:
    // Throws std::invalid_argument when the layout is inconsistent or does not fit the
    // fixed sizes of this instance.
    explicit SchurComplementSolver(const LinearSolverOptions& options);

    void prepareEquationSystem(const RowMatrixXf& jacobian, const VectorXf& b) override;
    void solveEquationSystem(float radius, VectorXf& step) override;
    // This solver computes no gradient: always -1, so the gradient test never fires.
    float getGradientNorm() const override { return -1.0f; }
    void jacobianScalingRowWise(RowMatrixXf& jacobian, VectorXf& scaling,
                                bool recompute) const override;
    void jacobianScalingColWise(RowMatrixXf& jacobian, const VectorXf& weights) const override;

    // The reduced system of the last solve: S in the diagonal blocks and the blocks above.
    const RowMatrixXf& reducedSystem() const { return reducedMatrix; }
    // Bytes held by the E^T F coupling blocks, the E^T E inverses and S.
    std::size_t productStorageBytes() const;

private:
    static constexpr int R = RowBlockSize;
    static constexpr int E = EBlockSize;
    static constexpr int F = FBlockSize;
    using EEMatrix = Eigen::Matrix<float, E, E, Eigen::RowMajor>;
    using FEMatrix = Eigen::Matrix<float, F, E, Eigen::RowMajor>;

    // Where each stored piece of the Jacobian lives, resolved once from the layout.
    struct Slot {
        std::int32_t column;        // first Jacobian column of the slot
        std::int32_t reducedIndex;  // parameter offset minus the eliminated count
        std::int32_t size;
        std::int32_t coupling;  // index into couplings_, -1 for kept-only residual blocks
    };
    struct Residual {
        std::int32_t firstRow;
        std::int32_t rows;
        std::int32_t firstSlot;
        std::int32_t slotCount;
    };
    struct Coupling {
        std::int32_t reducedIndex;
        std::int32_t size;
        std::size_t data;  // first float of its eSize x size block in eTimesF
    };
    struct Cell {
        std::int32_t eOffset;  // parameter offset of the eliminated block
        std::int32_t eSize;
        std::int32_t firstResidual;
        std::int32_t residualCount;
        std::int32_t firstCoupling;
        std::int32_t couplingCount;
    };

    template <typename Visit>
    void forEachStoredBlock(Visit&& visit) const;
    void columnSumsOfSquares(const RowMatrixXf& jacobian, VectorXf& sums) const;
    void invertEliminatedBlock(std::int32_t m, float* inverse);
    void checkJacobian(const RowMatrixXf& jacobian) const;

    EEMatrix eeBlock;
    FEMatrix couplingWork;
    RowMatrixXf eBlockInverses;  // eW x nE
    VectorXf damping;
    VectorXf jtjDiagonal;
    VectorXf reducedRhs;
    VectorXf eRhs;
    RowMatrixXf reducedMatrix;
    // E^T F of every (cell, kept block) pair that occurs, packed: the blocks S reads,
    // without the zero blocks of a dense nE x nF matrix.
    std::vector<float> eTimesF;
    const RowMatrixXf* jacobian_ = nullptr;
    const VectorXf* rhsResiduals_ = nullptr;
    std::vector<std::int32_t> groupParameterCounts;
    std::int32_t reducedSize = 0;
    std::int32_t fSlotWidth = 0;
    std::int32_t eSlotWidth = 0;
    Eigen::LLT<RowMatrixXf, Eigen::Upper> reducedCholesky;

    std::int32_t parameterCount_ = 0;
    std::int32_t eliminatedCount_ = 0;
    std::int32_t rowCount_ = 0;
    std::int32_t columnCount_ = 0;
    std::vector<Cell> cells_;
    std::vector<Residual> residuals_;  // the cells' residual blocks, then the kept-only ones
    std::int32_t keptOnlyFirstResidual_ = 0;
    std::vector<Slot> slots_;
    std::vector<Coupling> couplings_;
};

extern template class SchurComplementSolver<2, 3, 3>;
extern template class SchurComplementSolver<2, 3, 6>;
extern template class SchurComplementSolver<2, 3, -1>;
extern template class SchurComplementSolver<-1, 6, 3>;
extern template class SchurComplementSolver<-1, 3, 6>;
extern template class SchurComplementSolver<-1, -1, -1>;

}  // namespace ostrel
