#include "vision/optimization/optimization_problem.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace ostrel {

namespace {

template <typename T>
void deleteEachOnce(std::vector<T*> objects) {
    std::sort(objects.begin(), objects.end());
    objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
    for (T* object : objects) delete object;
}

}  // namespace

OptimizationProblem::OptimizationProblem() = default;

OptimizationProblem::~OptimizationProblem() { handleObjectLifeTime(); }

ParameterStructure* OptimizationProblem::findBlock(const float* data) const {
    const auto found = parameterIndex.find(data);
    return found == parameterIndex.end() ? nullptr : blocksByInsertion_[found->second];
}

void OptimizationProblem::requireNotReordered(const char* operation) const {
    if (reordered_) {
        throw std::logic_error(std::string(operation) +
                               ": the problem was reordered; reset and rebuild it instead");
    }
}

void OptimizationProblem::addCostFunction(CostFunction* costFunction,
                                          const std::vector<float*>& parameters,
                                          const std::vector<std::int32_t>& sizes) {
    requireNotReordered("addCostFunction");
    if (costFunction == nullptr) throw std::invalid_argument("addCostFunction: no cost function");
    if (parameters.size() > static_cast<std::size_t>(kMaxBlocksPerResidual)) {
        throw std::invalid_argument("addCostFunction: more than 8 parameter blocks");
    }
    if (parameters.size() != sizes.size()) {
        throw std::invalid_argument("addCostFunction: one size per parameter block needed");
    }
    if (costFunction->numResiduals < 0) {
        throw std::invalid_argument("addCostFunction: negative residual count");
    }
    // Check everything before changing anything, so a refused call leaves the problem as
    // it was.
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i] == nullptr) throw std::invalid_argument("addCostFunction: null block");
        if (sizes[i] < 0) throw std::invalid_argument("addCostFunction: negative block size");
        for (std::size_t j = 0; j < i; ++j) {
            if (parameters[j] == parameters[i]) {
                // Two slots on one block would each write their derivatives into the same
                // columns, the second overwriting the first.
                throw std::invalid_argument("addCostFunction: block named twice");
            }
        }
        if (const ParameterStructure* block = findBlock(parameters[i]);
            block != nullptr && block->size != sizes[i]) {
            throw std::invalid_argument("addCostFunction: block registered with size " +
                                        std::to_string(block->size) + ", named with size " +
                                        std::to_string(sizes[i]));
        }
    }

    costFunction->numParameterBlocks = static_cast<std::int32_t>(parameters.size());
    costFunction->parameterBlockSizes.assign(sizes.begin(), sizes.end());
    costFunctions.push_back(costFunction);

    SlotIndices indices{};
    SlotIndices offsets{};
    SlotBlocks blocks{};
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const std::int32_t k = addParameterFunction(parameters[i], sizes[i]);
        indices[i] = k;
        offsets[i] = parameterOffsets[k];
        blocks[i] = blocksByInsertion_[k];
    }
    residualBlockIndices.push_back(indices);
    residualBlockOffsets.push_back(offsets);
    residualBlockParameters.push_back(blocks);
    numResiduals += costFunction->numResiduals;
}

std::int32_t OptimizationProblem::addParameterFunction(float* data, std::int32_t size) {
    requireNotReordered("addParameterFunction");
    if (data == nullptr || size < 0) {
        throw std::invalid_argument("addParameterFunction: null block or negative size");
    }
    if (const auto found = parameterIndex.find(data); found != parameterIndex.end()) {
        if (blocksByInsertion_[found->second]->size != size) {
            throw std::invalid_argument("addParameterFunction: block registered with another size");
        }
        return found->second;
    }
    auto* block = new ParameterStructure;
    block->data = data;
    block->size = size;
    const std::int32_t index = numParameterBlocks;
    parameterIndex.emplace(data, index);
    parameterBlocks.push_back(block);
    blocksByInsertion_.push_back(block);
    if (parameterOffsets.empty()) parameterOffsets.push_back(0);
    parameterOffsets.push_back(parameterOffsets.back() + size);
    numParameters += size;
    parameterValues.insert(parameterValues.end(), data, data + size);
    ++numParameterBlocks;
    return index;
}

void OptimizationProblem::setParameterUpdate(ParameterUpdateFunction* update, float* data) {
    if (update == nullptr) return;
    ParameterStructure* block = findBlock(data);
    if (block == nullptr) {
        // Kept only so that it is released with the problem.
        unattachedUpdateFunctions.push_back(update);
        return;
    }
    block->update = update;
    if (std::find(updateFunctions.begin(), updateFunctions.end(), update) == updateFunctions.end()) {
        updateFunctions.push_back(update);
    }
}

bool OptimizationProblem::addParameterToGroup(float* data, std::int32_t group) {
    requireNotReordered("addParameterToGroup");
    if (group < 0) throw std::invalid_argument("addParameterToGroup: negative group");
    if (parameterGroup.count(data) != 0) return true;
    const ParameterStructure* block = findBlock(data);
    if (block == nullptr) return false;
    parameterGroup.emplace(data, group);
    groupMembers[group].push_back(data);
    if (groupParameterCounts.size() <= static_cast<std::size_t>(group)) {
        groupParameterCounts.resize(static_cast<std::size_t>(group) + 1, 0);
    }
    groupParameterCounts[group] += block->size;
    return true;
}

void OptimizationProblem::setParameterConstant(float* data) {
    ParameterStructure* block = findBlock(data);
    if (block == nullptr) return;
    // The Schur layout decided which blocks have Jacobian columns.
    requireNotReordered("setParameterConstant");
    block->isConstant = true;
}

void OptimizationProblem::reserveOptimizationData(std::int32_t residualBlockCount) {
    if (residualBlockCount < 0) {
        throw std::invalid_argument("reserveOptimizationData: negative count");
    }
    const auto count = static_cast<std::size_t>(residualBlockCount);
    costFunctions.reserve(count);
    residualBlockIndices.reserve(count);
    residualBlockOffsets.reserve(count);
    residualBlockParameters.reserve(count);
}

void OptimizationProblem::LossFunctionForSigma(EstimatorType type, float sigma, float threshold) {
    const float t = threshold > 0.0f ? threshold : sigma;
    lossEstimatorTypes.push_back(type);
    lossSigmas.push_back(sigma);
    lossThresholds.push_back(t);
    lossThresholdsSquared.push_back(t * t);
}

void OptimizationProblem::handleObjectLifeTime() {
    if (ownsCostFunctions) {
        deleteEachOnce(costFunctions);
        costFunctions.clear();
    }
    if (ownsUpdateFunctions) {
        std::vector<ParameterUpdateFunction*> all = updateFunctions;
        all.insert(all.end(), unattachedUpdateFunctions.begin(), unattachedUpdateFunctions.end());
        deleteEachOnce(std::move(all));
        updateFunctions.clear();
        unattachedUpdateFunctions.clear();
    }
    for (ParameterStructure* block : blocksByInsertion_) delete block;
    blocksByInsertion_.clear();
    parameterBlocks.clear();
    residualBlockParameters.clear();
}

void OptimizationProblem::reset() {
    handleObjectLifeTime();
    costFunctions.clear();
    parameterBlocks.clear();
    parameterValues.clear();
    residualBlockIndices.clear();
    residualBlockOffsets.clear();
    parameterOffsets.clear();
    numResiduals = 0;
    numParameters = 0;
    numParameterBlocks = 0;
    parameterIndex.clear();
    residualBlockParameters.clear();
    updateFunctions.clear();
    unattachedUpdateFunctions.clear();
    parameterGroup.clear();
    groupMembers.clear();
    groupParameterCounts.clear();
    eliminationCells.clear();
    keptOnlyCell = JacobianCell{};
    eBlockSizeSelector = fBlockSizeSelector = rowBlockSizeSelector = -1;
    maxEBlockSize = maxFBlockSize = maxFBlocksPerResidual = -1;
    lossBlockCounts.clear();
    lossSigmas.clear();
    lossThresholds.clear();
    lossThresholdsSquared.clear();
    lossEstimatorTypes.clear();
    outlierFlags.clear();
    reordered_ = false;
}

void OptimizationProblem::refreshValuesFromBlocks() {
    parameterValues.clear();
    parameterValues.reserve(static_cast<std::size_t>(numParameters));
    for (const ParameterStructure* block : parameterBlocks) {
        parameterValues.insert(parameterValues.end(), block->data, block->data + block->size);
    }
}

void OptimizationProblem::reorderParameterAndCost() {
    if (reordered_) {
        // The order and the cells are those of the first call; only the values may have
        // moved since (a previous minimisation wrote its result into the blocks).
        refreshValuesFromBlocks();
        return;
    }

    // 1. New block order: by group, each group in insertion order.
    std::vector<ParameterStructure*> newBlocks;
    newBlocks.reserve(blocksByInsertion_.size());
    for (const auto& [group, members] : groupMembers) {
        for (float* data : members) newBlocks.push_back(findBlock(data));
    }
    if (newBlocks.size() != blocksByInsertion_.size()) {
        throw std::invalid_argument("reorderParameterAndCost: every parameter block needs a group");
    }
    const auto groupZero = groupMembers.find(0);
    const std::int32_t b0 =
        groupZero == groupMembers.end() ? 0 : static_cast<std::int32_t>(groupZero->second.size());
    std::vector<std::int32_t> newOffsetOf(newBlocks.size());  // by ordered index
    {
        std::int32_t offset = 0;
        for (std::size_t i = 0; i < newBlocks.size(); ++i) {
            newOffsetOf[i] = offset;
            offset += newBlocks[i]->size;
        }
    }
    std::vector<std::int32_t> orderOf(blocksByInsertion_.size());  // insertion -> ordered
    for (std::size_t i = 0; i < newBlocks.size(); ++i) {
        orderOf[parameterIndex.at(newBlocks[i]->data)] = static_cast<std::int32_t>(i);
    }

    // 2. The eliminated block of each residual block (key b0: none), checked before any
    // change so that a refused problem stays as it was.
    const std::size_t residualCount = costFunctions.size();
    std::vector<std::int32_t> keyOf(residualCount);
    for (std::size_t r = 0; r < residualCount; ++r) {
        std::int32_t key = b0;
        int candidates = 0;
        for (std::int32_t slot = 0; slot < costFunctions[r]->numParameterBlocks; ++slot) {
            const std::int32_t ordered = orderOf[residualBlockIndices[r][slot]];
            if (ordered < b0 && !residualBlockParameters[r][slot]->isConstant) {
                ++candidates;
                key = std::min(key, ordered);
            }
        }
        if (candidates > 1) {
            throw std::invalid_argument(
                "reorderParameterAndCost: a residual block touches two blocks of group 0");
        }
        keyOf[r] = key;
    }
    std::vector<std::size_t> nextPosition(static_cast<std::size_t>(b0) + 1, 0);
    for (std::size_t r = 0; r < residualCount; ++r) ++nextPosition[keyOf[r]];
    {
        std::size_t start = 0;
        for (std::size_t& position : nextPosition) {
            const std::size_t count = position;
            position = start;
            start += count;
        }
    }
    eliminationCells.clear();
    keptOnlyCell = JacobianCell{};
    for (std::size_t r = 0; r < residualCount; ++r) {
        if (keyOf[r] < b0) eliminationCells.try_emplace(keyOf[r]);
    }

    // 3. Fill the cells and place the residual blocks.
    std::vector<CostFunction*> newCosts(residualCount);
    std::vector<SlotIndices> newIndices(residualCount);
    std::vector<SlotIndices> newOffsets(residualCount);
    std::int32_t eSelector = -1, fSelector = -1, rowSelector = -1;
    bool eMixed = false, fMixed = false, rowMixed = false;
    std::int32_t maxE = -1, maxF = -1, maxSlots = -1;
    auto note = [](std::int32_t value, std::int32_t& selector, bool& mixed) {
        if (selector == -1 && !mixed) {
            selector = value;
        } else if (selector != value) {
            mixed = true;
            selector = -1;
        }
    };
    for (std::size_t r = 0; r < residualCount; ++r) {
        CostFunction* cost = costFunctions[r];
        const std::int32_t key = keyOf[r];
        JacobianCell& cell = key < b0 ? eliminationCells[key] : keptOnlyCell;
        cell.rowCount += cost->numResiduals;
        cell.residualRows.push_back(cost->numResiduals);
        if (key < b0) {
            ParameterStructure* eliminated = newBlocks[key];
            cell.eliminatedSize = eliminated->size;
            cell.eliminatedOffset = newOffsetOf[key];
            eliminated->isEliminated = true;
            note(eliminated->size, eSelector, eMixed);
            maxE = std::max(maxE, eliminated->size);
        } else {
            cell.eliminatedSize = -1;
            cell.eliminatedOffset = -1;
        }
        std::map<std::int32_t, std::int32_t> kept;
        const std::size_t position = nextPosition[key]++;
        for (std::int32_t slot = 0; slot < cost->numParameterBlocks; ++slot) {
            const std::int32_t ordered = orderOf[residualBlockIndices[r][slot]];
            const ParameterStructure* block = newBlocks[ordered];
            newIndices[position][slot] = ordered;
            newOffsets[position][slot] = newOffsetOf[ordered];
            if (ordered >= b0 && !block->isConstant) {
                kept.emplace(newOffsetOf[ordered], block->size);
                cell.fBlocks.emplace(newOffsetOf[ordered], block->size);
                note(block->size, fSelector, fMixed);
                maxF = std::max(maxF, block->size);
            }
        }
        // A residual block without an eliminated block may have as many kept slots as
        // blocks; the Jacobian must be wide enough for all of them.
        maxSlots = std::max({maxSlots, cost->numParameterBlocks - 1,
                             static_cast<std::int32_t>(kept.size())});
        cell.residualFBlocks.push_back(std::move(kept));
        note(cost->numResiduals, rowSelector, rowMixed);
        newCosts[position] = cost;
    }

    // 4. Layout integers.
    eBlockSizeSelector = eSelector;
    fBlockSizeSelector = (fSelector == -1 && !fMixed) ? 3 : fSelector;
    rowBlockSizeSelector = rowSelector;
    maxEBlockSize = maxE == -1 ? 1 : maxE;
    maxFBlockSize = maxF == -1 ? 3 : maxF;
    maxFBlocksPerResidual = maxSlots;

    // 5. Adopt the new order.
    for (std::size_t i = 0; i < newBlocks.size(); ++i) {
        newBlocks[i]->orderedIndex = static_cast<std::int32_t>(i);
    }
    costFunctions = std::move(newCosts);
    parameterBlocks = std::move(newBlocks);
    residualBlockIndices = std::move(newIndices);
    residualBlockOffsets = std::move(newOffsets);
    refreshValuesFromBlocks();
    reordered_ = true;
}

LinearSolverOptions OptimizationProblem::linearSolverOptions(std::int32_t solverType) const {
    LinearSolverOptions options;
    options.solverType = solverType;
    options.parameterCount = numParameters;
    options.groupParameterCounts = groupParameterCounts;
    options.eliminationCells = eliminationCells;
    options.keptOnlyCell = keptOnlyCell;
    options.eBlockSizeSelector = eBlockSizeSelector;
    options.fBlockSizeSelector = fBlockSizeSelector;
    options.rowBlockSizeSelector = rowBlockSizeSelector;
    options.maxEBlockSize = maxEBlockSize;
    options.maxFBlockSize = maxFBlockSize;
    options.maxFBlocksPerResidual = maxFBlocksPerResidual;
    return options;
}

}  // namespace ostrel
