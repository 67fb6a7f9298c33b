#pragma once

// Block layout records shared by the problem's reordering and the Schur-complement solvers.

#include <cstdint>
#include <map>
#include <vector>

namespace ostrel {

// One group of residual blocks that share an eliminated parameter block (or, for the
// kept-only cell, that touch none).
struct JacobianCell {
    std::int32_t rowCount = 0;
    // Size of the eliminated block; -1 in the kept-only cell once a block is placed there.
    std::int32_t eliminatedSize = 0;
    std::vector<std::int32_t> residualRows;  // rows of each residual block, in row order
    std::map<std::int32_t, std::int32_t> fBlocks;  // kept block offset -> size, whole cell
    std::vector<std::map<std::int32_t, std::int32_t>> residualFBlocks;  // per residual block
    // Parameter offset of the eliminated block in the reordered problem; -1 in the
    // kept-only cell. Points that are held constant (or touched by nothing) have no cell,
    // so the cells' blocks are not packed: every consumer addresses them by this offset.
    std::int32_t eliminatedOffset = -1;
};

struct LinearSolverOptions {
    std::int32_t solverType = 0;  // 0 dense Cholesky, 1 Schur complement
    std::int32_t parameterCount = 0;
    std::vector<std::int32_t> groupParameterCounts;  // entry 0: eliminated parameters
    std::map<std::int32_t, JacobianCell> eliminationCells;
    JacobianCell keptOnlyCell;
    std::int32_t eBlockSizeSelector = -1;
    std::int32_t fBlockSizeSelector = -1;
    std::int32_t rowBlockSizeSelector = -1;
    std::int32_t maxEBlockSize = -1;
    std::int32_t maxFBlockSize = -1;
    std::int32_t maxFBlocksPerResidual = -1;
};

}  // namespace ostrel
