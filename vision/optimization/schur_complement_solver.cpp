#include "vision/optimization/schur_complement_solver.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace ostrel {

namespace {

[[noreturn]] void badLayout(const std::string& what) {
    throw std::invalid_argument("SchurComplementSolver: " + what);
}

constexpr bool fits(int fixedSize, std::int32_t size) {
    return fixedSize == Eigen::Dynamic || fixedSize == size;
}

}  // namespace

template <int R_, int E_, int F_>
SchurComplementSolver<R_, E_, F_>::SchurComplementSolver(const LinearSolverOptions& options)
    : groupParameterCounts(options.groupParameterCounts) {
    parameterCount_ = options.parameterCount;
    eliminatedCount_ = groupParameterCounts.empty() ? 0 : groupParameterCounts[0];
    reducedSize = 0;
    for (std::size_t g = 1; g < groupParameterCounts.size(); ++g) reducedSize += groupParameterCounts[g];
    if (parameterCount_ < 0 || eliminatedCount_ < 0 || reducedSize < 0 ||
        eliminatedCount_ + reducedSize != parameterCount_) {
        badLayout("group sizes do not add up to the parameter count");
    }
    // The layout's own width, 0 included (eliminated blocks without parameters); options
    // without a layout (-1) get the width of one column that problems without cells use.
    eSlotWidth = options.maxEBlockSize < 0 ? 1 : options.maxEBlockSize;
    fSlotWidth = std::max(options.maxFBlockSize, 0);
    const std::int32_t slotsPerRow = std::max(options.maxFBlocksPerResidual, 0);
    columnCount_ = eSlotWidth + fSlotWidth * slotsPerRow;

    std::int32_t row = 0;
    std::int32_t runningEOffset = 0;
    std::size_t couplingFloats = 0;
    auto addResiduals = [&](const JacobianCell& cell, const Cell* owner,
                            const std::vector<std::int32_t>& couplingOffsets) {
        if (cell.residualRows.size() != cell.residualFBlocks.size()) {
            badLayout("a cell lists rows and kept blocks of different residual counts");
        }
        std::int32_t cellRows = 0;
        for (std::size_t i = 0; i < cell.residualRows.size(); ++i) {
            const std::int32_t rows = cell.residualRows[i];
            if (rows < 0 || !fits(R, rows)) badLayout("residual block of " + std::to_string(rows) + " rows");
            Residual residual{row, rows, static_cast<std::int32_t>(slots_.size()), 0};
            std::int32_t k = 0;
            for (const auto& [offset, size] : cell.residualFBlocks[i]) {
                if (k >= slotsPerRow || size > fSlotWidth || !fits(F, size)) {
                    badLayout("kept block does not fit the Jacobian slots");
                }
                std::int32_t coupling = -1;
                if (owner != nullptr) {
                    const auto found = cell.fBlocks.find(offset);
                    if (found == cell.fBlocks.end()) badLayout("kept block missing from its cell");
                    coupling = couplingOffsets[static_cast<std::size_t>(
                        std::distance(cell.fBlocks.begin(), found))];
                }
                slots_.push_back({eSlotWidth + k * fSlotWidth, offset - eliminatedCount_, size, coupling});
                ++k;
            }
            residual.slotCount = k;
            residuals_.push_back(residual);
            row += rows;
            cellRows += rows;
        }
        if (cellRows != cell.rowCount) badLayout("cell row count disagrees with its residual blocks");
    };
    auto checkKept = [&](std::int32_t offset, std::int32_t size) {
        if (offset < eliminatedCount_ || size < 0 || offset + size > parameterCount_) {
            badLayout("kept block outside the kept parameters");
        }
    };

    for (const auto& [key, cell] : options.eliminationCells) {
        Cell plan{};
        plan.eSize = cell.eliminatedSize;
        // Layouts built without real offsets fall back to packing the cells in key order.
        plan.eOffset = cell.eliminatedOffset >= 0 ? cell.eliminatedOffset : runningEOffset;
        if (plan.eSize < 0 || plan.eSize > eSlotWidth || !fits(E, plan.eSize) || plan.eOffset < 0 ||
            plan.eOffset + plan.eSize > eliminatedCount_) {
            badLayout("eliminated block " + std::to_string(key) + " does not fit the layout");
        }
        runningEOffset = plan.eOffset + plan.eSize;
        plan.firstCoupling = static_cast<std::int32_t>(couplings_.size());
        std::vector<std::int32_t> couplingIndex;
        for (const auto& [offset, size] : cell.fBlocks) {
            checkKept(offset, size);
            couplingIndex.push_back(static_cast<std::int32_t>(couplings_.size()));
            couplings_.push_back({offset - eliminatedCount_, size, couplingFloats});
            couplingFloats += static_cast<std::size_t>(plan.eSize) * static_cast<std::size_t>(size);
        }
        plan.couplingCount = static_cast<std::int32_t>(couplings_.size()) - plan.firstCoupling;
        plan.firstResidual = static_cast<std::int32_t>(residuals_.size());
        addResiduals(cell, &plan, couplingIndex);
        plan.residualCount = static_cast<std::int32_t>(residuals_.size()) - plan.firstResidual;
        cells_.push_back(plan);
    }
    keptOnlyFirstResidual_ = static_cast<std::int32_t>(residuals_.size());
    for (const auto& blocks : options.keptOnlyCell.residualFBlocks) {
        for (const auto& [offset, size] : blocks) checkKept(offset, size);
    }
    addResiduals(options.keptOnlyCell, nullptr, {});
    rowCount_ = row;

    if constexpr (E == Eigen::Dynamic) eeBlock.resize(eSlotWidth, eSlotWidth);
    if constexpr (E == Eigen::Dynamic || F == Eigen::Dynamic) {
        couplingWork.resize(F == Eigen::Dynamic ? fSlotWidth : F, E == Eigen::Dynamic ? eSlotWidth : E);
    }
    eBlockInverses.setZero(eSlotWidth, eliminatedCount_);
    damping.setZero(parameterCount_);
    jtjDiagonal.setZero(parameterCount_);
    reducedRhs.setZero(reducedSize);
    eRhs.setZero(eliminatedCount_);
    reducedMatrix.setZero(reducedSize, reducedSize);
    eTimesF.assign(couplingFloats, 0.0f);
}

template <int R_, int E_, int F_>
std::size_t SchurComplementSolver<R_, E_, F_>::productStorageBytes() const {
    return sizeof(float) * (eTimesF.size() + static_cast<std::size_t>(eBlockInverses.size()) +
                            static_cast<std::size_t>(reducedMatrix.size()));
}

// visit(firstRow, firstColumn, rows, columns, parameterOffset) for every stored block.
template <int R_, int E_, int F_>
template <typename Visit>
void SchurComplementSolver<R_, E_, F_>::forEachStoredBlock(Visit&& visit) const {
    auto visitSlots = [&](const Residual& residual) {
        for (std::int32_t s = 0; s < residual.slotCount; ++s) {
            const Slot& slot = slots_[static_cast<std::size_t>(residual.firstSlot + s)];
            visit(residual.firstRow, slot.column, residual.rows, slot.size,
                  eliminatedCount_ + slot.reducedIndex);
        }
    };
    for (const Cell& cell : cells_) {
        for (std::int32_t i = 0; i < cell.residualCount; ++i) {
            const Residual& residual = residuals_[static_cast<std::size_t>(cell.firstResidual + i)];
            visit(residual.firstRow, 0, residual.rows, cell.eSize, cell.eOffset);
            visitSlots(residual);
        }
    }
    for (std::size_t i = static_cast<std::size_t>(keptOnlyFirstResidual_); i < residuals_.size(); ++i) {
        visitSlots(residuals_[i]);
    }
}

template <int R_, int E_, int F_>
void SchurComplementSolver<R_, E_, F_>::checkJacobian(const RowMatrixXf& jacobian) const {
    if (jacobian.rows() != rowCount_ || jacobian.cols() != columnCount_) {
        badLayout("Jacobian of " + std::to_string(jacobian.rows()) + " x " +
                  std::to_string(jacobian.cols()) + ", layout needs " + std::to_string(rowCount_) +
                  " x " + std::to_string(columnCount_));
    }
}

template <int R_, int E_, int F_>
void SchurComplementSolver<R_, E_, F_>::columnSumsOfSquares(const RowMatrixXf& jacobian,
                                                            VectorXf& sums) const {
    sums.setZero(parameterCount_);
    const Eigen::Index stride = jacobian.cols();
    forEachStoredBlock([&](std::int32_t row, std::int32_t column, std::int32_t rows,
                           std::int32_t columns, std::int32_t offset) {
        float* sum = sums.data() + offset;
        for (std::int32_t r = 0; r < rows; ++r) {
            const float* entry = jacobian.data() + (row + r) * stride + column;
            for (std::int32_t c = 0; c < columns; ++c) sum[c] += entry[c] * entry[c];
        }
    });
}

template <int R_, int E_, int F_>
void SchurComplementSolver<R_, E_, F_>::prepareEquationSystem(const RowMatrixXf& jacobian,
                                                              const VectorXf& b) {
    checkJacobian(jacobian);
    if (b.size() != rowCount_) badLayout("right-hand side of the wrong length");
    jacobian_ = &jacobian;
    rhsResiduals_ = &b;
    columnSumsOfSquares(jacobian, jtjDiagonal);
    jtjDiagonal = jtjDiagonal.cwiseMax(kMinDiagonal).cwiseMin(kMaxDiagonal);
}

template <int R_, int E_, int F_>
void SchurComplementSolver<R_, E_, F_>::jacobianScalingRowWise(RowMatrixXf& jacobian,
                                                               VectorXf& scaling,
                                                               bool recompute) const {
    checkJacobian(jacobian);
    if (recompute) {
        columnSumsOfSquares(jacobian, scaling);
        for (Eigen::Index i = 0; i < scaling.size(); ++i) {
            // The root in single precision, the rest in double, as the dense path's
            // 1 / (1 + column norm).
            scaling[i] = static_cast<float>(1.0 / (1.0 + static_cast<double>(std::sqrt(scaling[i]))));
        }
    } else if (scaling.size() != parameterCount_) {
        badLayout("column scale of the wrong length");
    }
    const Eigen::Index stride = jacobian.cols();
    forEachStoredBlock([&](std::int32_t row, std::int32_t column, std::int32_t rows,
                           std::int32_t columns, std::int32_t offset) {
        const float* scale = scaling.data() + offset;
        for (std::int32_t r = 0; r < rows; ++r) {
            float* entry = jacobian.data() + (row + r) * stride + column;
            for (std::int32_t c = 0; c < columns; ++c) entry[c] *= scale[c];
        }
    });
}

template <int R_, int E_, int F_>
void SchurComplementSolver<R_, E_, F_>::jacobianScalingColWise(RowMatrixXf& jacobian,
                                                               const VectorXf& weights) const {
    checkJacobian(jacobian);
    if (weights.size() != rowCount_) badLayout("row weights of the wrong length");
    const Eigen::Index stride = jacobian.cols();
    forEachStoredBlock([&](std::int32_t row, std::int32_t column, std::int32_t rows,
                           std::int32_t columns, std::int32_t) {
        for (std::int32_t r = 0; r < rows; ++r) {
            float* entry = jacobian.data() + (row + r) * stride + column;
            for (std::int32_t c = 0; c < columns; ++c) entry[c] *= weights[row + r];
        }
    });
}

// Inverse of the damped E^T E in eeBlock (m x m) into the m x m block at `inverse` (row
// stride nE). A 3x3 block uses the closed form, expanded along the first column; other
// sizes a Cholesky factorisation solved against the identity. Positive definite in exact
// arithmetic, since the damping is positive; a useless step is rejected by the minimiser.
template <int R_, int E_, int F_>
void SchurComplementSolver<R_, E_, F_>::invertEliminatedBlock(std::int32_t m, float* inverse) {
    Eigen::Map<Eigen::Matrix<float, E, E, Eigen::RowMajor>, 0, Eigen::OuterStride<>> out(
        inverse, m, m, Eigen::OuterStride<>(eliminatedCount_));
    if constexpr (E == 3) {
        const auto& a = eeBlock;
        const float c00 = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
        const float c10 = -(a(0, 1) * a(2, 2) - a(0, 2) * a(2, 1));
        const float c20 = a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1);
        const float c01 = -(a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0));
        const float c11 = a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0);
        const float c21 = -(a(0, 0) * a(1, 2) - a(0, 2) * a(1, 0));
        const float c02 = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
        const float c12 = -(a(0, 0) * a(2, 1) - a(0, 1) * a(2, 0));
        const float c22 = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
        const float inverseDeterminant = 1.0f / (a(0, 0) * c00 + a(1, 0) * c10 + a(2, 0) * c20);
        out(0, 0) = c00 * inverseDeterminant;
        out(0, 1) = c10 * inverseDeterminant;
        out(0, 2) = c20 * inverseDeterminant;
        out(1, 0) = c01 * inverseDeterminant;
        out(1, 1) = c11 * inverseDeterminant;
        out(1, 2) = c21 * inverseDeterminant;
        out(2, 0) = c02 * inverseDeterminant;
        out(2, 1) = c12 * inverseDeterminant;
        out(2, 2) = c22 * inverseDeterminant;
    } else {
        const auto block = eeBlock.topLeftCorner(m, m);
        Eigen::LLT<EEMatrix, Eigen::Upper> llt(block);
        out = llt.solve(EEMatrix::Identity(m, m));
    }
}

template <int R_, int E_, int F_>
void SchurComplementSolver<R_, E_, F_>::solveEquationSystem(float radius, VectorXf& step) {
    if (jacobian_ == nullptr) throw std::logic_error("SchurComplementSolver: solve before prepare");
    const RowMatrixXf& jacobian = *jacobian_;
    const VectorXf& b = *rhsResiduals_;
    const std::int32_t nE = eliminatedCount_;
    const Eigen::Index stride = jacobian.cols();
    const float* jacobianData = jacobian.data();

    using EMap = Eigen::Map<const Eigen::Matrix<float, R, E, Eigen::RowMajor>, 0, Eigen::OuterStride<>>;
    using FMap = Eigen::Map<const Eigen::Matrix<float, R, F, Eigen::RowMajor>, 0, Eigen::OuterStride<>>;
    using BMap = Eigen::Map<const Eigen::Matrix<float, R, 1>>;
    using CouplingMap = Eigen::Map<Eigen::Matrix<float, E, F, Eigen::RowMajor>>;
    using InverseMap = Eigen::Map<const Eigen::Matrix<float, E, E, Eigen::RowMajor>, 0, Eigen::OuterStride<>>;
    auto fBlock = [&](const Residual& residual, const Slot& slot) {
        return FMap(jacobianData + residual.firstRow * stride + slot.column, residual.rows, slot.size,
                    Eigen::OuterStride<>(stride));
    };
    auto sBlock = [&](std::int32_t row, std::int32_t column, std::int32_t rows, std::int32_t columns) {
        return reducedMatrix.template block<F, F>(row, column, rows, columns);
    };
    auto coupling = [&](const Coupling& c, std::int32_t m) {
        return CouplingMap(eTimesF.data() + c.data, m, c.size);
    };
    // The normal equations of the kept blocks of one residual block (upper block triangle).
    auto addKeptTerms = [&](const Residual& residual, const BMap& bResidual) {
        for (std::int32_t j = 0; j < residual.slotCount; ++j) {
            const Slot& sj = slots_[static_cast<std::size_t>(residual.firstSlot + j)];
            const FMap fj = fBlock(residual, sj);
            reducedRhs.segment(sj.reducedIndex, sj.size).noalias() += fj.transpose() * bResidual;
            sBlock(sj.reducedIndex, sj.reducedIndex, sj.size, sj.size).noalias() += fj.transpose() * fj;
            for (std::int32_t k = j + 1; k < residual.slotCount; ++k) {
                const Slot& sk = slots_[static_cast<std::size_t>(residual.firstSlot + k)];
                sBlock(sj.reducedIndex, sk.reducedIndex, sj.size, sk.size).noalias() +=
                    fj.transpose() * fBlock(residual, sk);
            }
        }
    };

    const float inverseRadius = 1.0f / radius;
    damping = jtjDiagonal * inverseRadius;
    reducedRhs.setZero();
    eRhs.setZero();
    if (step.size() != parameterCount_) step.resize(parameterCount_);
    step.setZero();
    std::fill(eTimesF.begin(), eTimesF.end(), 0.0f);
    reducedMatrix.setZero();
    reducedMatrix.diagonal() = damping.tail(reducedSize);

    for (const Cell& cell : cells_) {
        const std::int32_t m = cell.eSize;
        const std::int32_t e0 = cell.eOffset;
        auto ee = eeBlock.topLeftCorner(m, m);
        ee.setZero();
        ee.diagonal() = damping.segment(e0, m);
        auto eRhsCell = eRhs.segment(e0, m);
        for (std::int32_t i = 0; i < cell.residualCount; ++i) {
            const Residual& residual = residuals_[static_cast<std::size_t>(cell.firstResidual + i)];
            if (residual.rows == 0) continue;
            const EMap eResidual(jacobianData + residual.firstRow * stride, residual.rows, m,
                                 Eigen::OuterStride<>(stride));
            const BMap bResidual(b.data() + residual.firstRow, residual.rows);
            if constexpr (E == Eigen::Dynamic) {
                ee.noalias() += eResidual.transpose() * eResidual;
            } else {
                eeBlock.noalias() += eResidual.transpose() * eResidual;
            }
            eRhsCell.noalias() += eResidual.transpose() * bResidual;
            for (std::int32_t j = 0; j < residual.slotCount; ++j) {
                const Slot& sj = slots_[static_cast<std::size_t>(residual.firstSlot + j)];
                coupling(couplings_[static_cast<std::size_t>(sj.coupling)], m).noalias() +=
                    eResidual.transpose() * fBlock(residual, sj);
            }
            addKeptTerms(residual, bResidual);
        }

        invertEliminatedBlock(m, eBlockInverses.data() + e0);
        const InverseMap inverse(eBlockInverses.data() + e0, m, m, Eigen::OuterStride<>(nE));
        const Eigen::Matrix<float, E, 1> w = inverse * eRhsCell;
        for (std::int32_t j = 0; j < cell.couplingCount; ++j) {
            const Coupling& cj = couplings_[static_cast<std::size_t>(cell.firstCoupling + j)];
            const auto couplingJ = coupling(cj, m);
            reducedRhs.segment(cj.reducedIndex, cj.size).noalias() -= couplingJ.transpose() * w;
            if constexpr (E == Eigen::Dynamic || F == Eigen::Dynamic) {
                couplingWork.topLeftCorner(cj.size, m).noalias() = couplingJ.transpose() * inverse;
            } else {
                couplingWork.noalias() = couplingJ.transpose() * inverse;
            }
            const auto work = couplingWork.topLeftCorner(cj.size, m);
            for (std::int32_t k = j; k < cell.couplingCount; ++k) {
                const Coupling& ck = couplings_[static_cast<std::size_t>(cell.firstCoupling + k)];
                sBlock(cj.reducedIndex, ck.reducedIndex, cj.size, ck.size).noalias() -= work * coupling(ck, m);
            }
        }
    }
    for (std::size_t i = static_cast<std::size_t>(keptOnlyFirstResidual_); i < residuals_.size(); ++i) {
        const Residual& residual = residuals_[i];
        if (residual.rows == 0) continue;
        addKeptTerms(residual, BMap(b.data() + residual.firstRow, residual.rows));
    }

    if (reducedSize > 0) {
        // Reads the upper triangle only; the lower block triangle of S was never formed.
        reducedCholesky.compute(reducedMatrix);
        step.tail(reducedSize) = reducedCholesky.solve(reducedRhs);
    }

    // Back-substitution: each eliminated block from its cell's equations.
    for (const Cell& cell : cells_) {
        const std::int32_t m = cell.eSize;
        const std::int32_t e0 = cell.eOffset;
        auto eRhsCell = eRhs.segment(e0, m);
        for (std::int32_t j = 0; j < cell.couplingCount; ++j) {
            const Coupling& cj = couplings_[static_cast<std::size_t>(cell.firstCoupling + j)];
            eRhsCell.noalias() -= coupling(cj, m) * step.segment(nE + cj.reducedIndex, cj.size);
        }
        const InverseMap inverse(eBlockInverses.data() + e0, m, m, Eigen::OuterStride<>(nE));
        step.segment(e0, m).noalias() = inverse * eRhsCell;
    }
}

template class SchurComplementSolver<2, 3, 3>;
template class SchurComplementSolver<2, 3, 6>;
template class SchurComplementSolver<2, 3, -1>;
template class SchurComplementSolver<-1, 6, 3>;
template class SchurComplementSolver<-1, 3, 6>;
template class SchurComplementSolver<-1, -1, -1>;

}  // namespace ostrel
