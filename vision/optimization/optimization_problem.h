#pragma once

// One non-linear least-squares problem: parameter blocks living in the caller's memory,
// residual blocks (a cost function over up to eight parameter blocks), local update rules,
// elimination groups for the Schur-complement solvers and the loss records of the
// reweighting minimiser. The minimisers work on the problem's own copy of the values and
// write the result back into the caller's blocks at the end.

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "vision/optimization/cost_function.h"
#include "vision/optimization/linear_solver_options.h"
#include "vision/optimization/robust_loss.h"

namespace ostrel {

inline constexpr int kMaxBlocksPerResidual = 8;

struct ParameterStructure {
    virtual ~ParameterStructure() = default;

    float* data = nullptr;  // the caller's memory
    std::int32_t size = 0;
    ParameterUpdateFunction* update = nullptr;
    bool isConstant = false;
    std::int32_t orderedIndex = 0;  // index after reorderParameterAndCost
    bool isEliminated = false;      // set by reorderParameterAndCost
};

class OptimizationProblem {
public:
    using SlotIndices = std::array<std::int32_t, kMaxBlocksPerResidual>;
    using SlotBlocks = std::array<ParameterStructure*, kMaxBlocksPerResidual>;

    OptimizationProblem();
    ~OptimizationProblem();
    OptimizationProblem(const OptimizationProblem&) = delete;
    OptimizationProblem& operator=(const OptimizationProblem&) = delete;

    // Adds one residual block; pointers not seen before become new parameter blocks.
    // Throws std::invalid_argument (changing nothing, taking no ownership) for a null cost
    // function, more than
    // eight blocks, lists of different lengths, a null pointer, a negative size, the same
    // pointer twice in one block, or a registered pointer named with another size.
    void addCostFunction(CostFunction* costFunction, const std::vector<float*>& parameters,
                         const std::vector<std::int32_t>& sizes);
    // Registers a parameter block and returns its index; a pointer that is already a
    // block keeps its index (std::invalid_argument when the size differs).
    std::int32_t addParameterFunction(float* data, std::int32_t size);
    void setParameterUpdate(ParameterUpdateFunction* update, float* data);
    // False, changing nothing, for a pointer that is no block; true when the block already
    // has a group (which it keeps) or was added to this one.
    bool addParameterToGroup(float* data, std::int32_t group);
    void setParameterConstant(float* data);
    void reserveOptimizationData(std::int32_t residualBlockCount);
    // Appends a loss record; threshold 0 or less means "use sigma".
    void LossFunctionForSigma(EstimatorType type, float sigma, float threshold);
    void reset();
    // Orders blocks by group (group 0 first: the blocks to eliminate) and residual blocks
    // by the eliminated block they touch, and fills the Jacobian cells. Needs every block
    // in a group and at most one non-constant group-0 block per residual block
    // (std::invalid_argument otherwise). A second call only refreshes the working values
    // from the caller's blocks.
    void reorderParameterAndCost();
    void handleObjectLifeTime();

    // The linear solver description of this problem for solverType (0 dense, 1 Schur).
    LinearSolverOptions linearSolverOptions(std::int32_t solverType) const;

    std::vector<CostFunction*> costFunctions;
    std::vector<ParameterStructure*> parameterBlocks;
    std::vector<float> parameterValues;
    std::vector<SlotIndices> residualBlockIndices;
    std::vector<SlotIndices> residualBlockOffsets;
    std::vector<std::int32_t> parameterOffsets;
    std::vector<float*> singleParameter{nullptr};
    std::vector<std::int32_t> singleParameterSize{0};
    std::int32_t numResiduals = 0;
    std::int32_t numParameters = 0;
    std::int32_t numParameterBlocks = 0;
    std::map<const float*, std::int32_t> parameterIndex;
    std::vector<SlotBlocks> residualBlockParameters;
    std::vector<ParameterUpdateFunction*> updateFunctions;
    std::vector<ParameterUpdateFunction*> unattachedUpdateFunctions;
    std::map<const float*, std::int32_t> parameterGroup;
    std::map<std::int32_t, std::vector<float*>> groupMembers;
    std::vector<std::int32_t> groupParameterCounts;
    std::map<std::int32_t, JacobianCell> eliminationCells;
    JacobianCell keptOnlyCell;
    std::int32_t eBlockSizeSelector = -1;
    std::int32_t fBlockSizeSelector = -1;
    std::int32_t rowBlockSizeSelector = -1;
    std::int32_t maxEBlockSize = -1;
    std::int32_t maxFBlockSize = -1;
    std::int32_t maxFBlocksPerResidual = -1;
    std::vector<std::int32_t> lossBlockCounts;
    std::vector<float> lossSigmas;
    std::vector<float> lossThresholds;
    std::vector<float> lossThresholdsSquared;
    std::vector<EstimatorType> lossEstimatorTypes;
    std::vector<bool> outlierFlags;
    bool ownsCostFunctions = true;
    bool ownsUpdateFunctions = true;

    bool isReordered() const { return reordered_; }

private:
    ParameterStructure* findBlock(const float* data) const;
    void requireNotReordered(const char* operation) const;
    void refreshValuesFromBlocks();

    // Blocks by insertion index: parameterIndex keeps insertion indices after a reordering
    // has permuted parameterBlocks.
    std::vector<ParameterStructure*> blocksByInsertion_;
    bool reordered_ = false;
};

}  // namespace ostrel
