#include "vision/optimization/optimization_problem.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <stdexcept>

#include "vision/optimization/testing/linear_cost_function.h"

namespace ostrel {
namespace {

using testing::LinearCostFunction;

struct CountingCost : CostFunction {
    explicit CountingCost(int* destroyed, int rows = 2) : CostFunction(rows), destroyed_(destroyed) {}
    ~CountingCost() override { ++*destroyed_; }
    bool EvaluateCostFunction(float const* const*, float*, float**) const override { return true; }
    int* destroyed_;
};

struct CountingUpdate : ParameterUpdateFunction {
    explicit CountingUpdate(int* destroyed) : destroyed_(destroyed) {}
    ~CountingUpdate() override { ++*destroyed_; }
    void parameterUpdate(const float*, const float*, float*) const override {}
    int* destroyed_;
};

TEST(OptimizationProblem, SharedPointerIsOneBlock) {
    int destroyed = 0;
    std::array<float, 3> point{1, 2, 3};
    std::array<float, 6> pose{4, 5, 6, 7, 8, 9};
    {
        OptimizationProblem problem;
        problem.addCostFunction(new CountingCost(&destroyed), {point.data(), pose.data()}, {3, 6});
        problem.addCostFunction(new CountingCost(&destroyed, 3), {pose.data()}, {6});
        EXPECT_EQ(problem.numParameterBlocks, 2);
        EXPECT_EQ(problem.numParameters, 9);
        EXPECT_EQ(problem.numResiduals, 5);
        EXPECT_EQ(problem.residualBlockOffsets[0][1], 3);
        EXPECT_EQ(problem.residualBlockOffsets[1][0], 3);
        EXPECT_EQ(problem.residualBlockIndices[1][0], 1);
        EXPECT_EQ(problem.parameterOffsets, (std::vector<std::int32_t>{0, 3, 9}));
        EXPECT_EQ(problem.parameterValues, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_EQ(problem.costFunctions[1]->numParameterBlocks, 1);
        EXPECT_EQ(problem.costFunctions[0]->parameterBlockSizes, (std::vector<std::int32_t>{3, 6}));
    }
    EXPECT_EQ(destroyed, 2);
}

// Misuse is refused before anything changes.
TEST(OptimizationProblem, RefusesMisuseAndStaysUnchanged) {
    std::array<float, 16> values{};
    float* a = values.data();
    OptimizationProblem problem;
    std::mt19937 random(1);
    problem.addCostFunction(new LinearCostFunction(2, {3}, random), {a}, {3});

    std::vector<float*> nine;
    for (int i = 0; i < 9; ++i) nine.push_back(values.data() + 4 + i);
    struct Case {
        const char* name;
        std::vector<float*> pointers;
        std::vector<std::int32_t> sizes;
    };
    const std::vector<Case> cases = {
        {"known block named with another size", {values.data() + 8, a}, {2, 6}},
        {"more than eight blocks", nine, std::vector<std::int32_t>(9, 1)},
        {"sizes and pointers disagree", {values.data() + 8}, {1, 1}},
        {"null block", {nullptr}, {1}},
        {"negative size", {values.data() + 8}, {-1}},
        {"same block twice", {values.data() + 8, values.data() + 8}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinearCostFunction cost(2, std::vector<int>(c.sizes.size(), 1), random);
        EXPECT_THROW(problem.addCostFunction(&cost, c.pointers, c.sizes), std::invalid_argument);
        EXPECT_EQ(problem.costFunctions.size(), 1u);
        EXPECT_EQ(problem.numParameterBlocks, 1);
        EXPECT_EQ(problem.numParameters, 3);
        EXPECT_EQ(problem.numResiduals, 2);
    }
    EXPECT_THROW(problem.addCostFunction(nullptr, {a}, {3}), std::invalid_argument);
    EXPECT_THROW(problem.addParameterFunction(a, 4), std::invalid_argument);
    EXPECT_EQ(problem.addParameterFunction(a, 3), 0);
}

TEST(OptimizationProblem, UpdateFunctionsAreReleasedOnce) {
    int destroyed = 0;
    std::array<float, 12> values{};
    float unknown = 0;
    {
        OptimizationProblem problem;
        std::mt19937 random(2);
        problem.addCostFunction(new LinearCostFunction(2, {6, 6}, random),
                                {values.data(), values.data() + 6}, {6, 6});
        auto* shared = new CountingUpdate(&destroyed);
        problem.setParameterUpdate(shared, values.data());
        problem.setParameterUpdate(shared, values.data() + 6);
        problem.setParameterUpdate(new CountingUpdate(&destroyed), &unknown);
        EXPECT_EQ(problem.parameterBlocks[0]->update, shared);
        EXPECT_EQ(problem.parameterBlocks[1]->update, shared);
        EXPECT_EQ(problem.updateFunctions.size(), 1u);
        EXPECT_EQ(problem.unattachedUpdateFunctions.size(), 1u);
    }
    EXPECT_EQ(destroyed, 2);

    // Without ownership nothing is destroyed, neither update nor cost functions.
    destroyed = 0;
    int costsDestroyed = 0;
    CountingUpdate update(&destroyed);
    CountingCost cost(&costsDestroyed);
    {
        OptimizationProblem problem;
        problem.ownsUpdateFunctions = false;
        problem.ownsCostFunctions = false;
        problem.addCostFunction(&cost, {values.data()}, {6});
        problem.setParameterUpdate(&update, values.data());
        problem.reset();
        EXPECT_FALSE(problem.ownsCostFunctions);
    }
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(costsDestroyed, 0);
}

TEST(OptimizationProblem, GroupsAndConstants) {
    std::array<float, 9> values{};
    float* small = values.data();
    float* pose = values.data() + 3;
    float unknown = 0;
    OptimizationProblem problem;
    std::mt19937 random(3);
    problem.addCostFunction(new LinearCostFunction(2, {3, 6}, random), {small, pose}, {3, 6});

    EXPECT_TRUE(problem.addParameterToGroup(pose, 4));
    EXPECT_EQ(problem.groupParameterCounts, (std::vector<std::int32_t>{0, 0, 0, 0, 6}));
    EXPECT_TRUE(problem.addParameterToGroup(small, 1));
    EXPECT_TRUE(problem.addParameterToGroup(small, 0));  // already grouped: keeps group 1
    EXPECT_EQ(problem.parameterGroup.at(small), 1);
    EXPECT_EQ(problem.groupParameterCounts, (std::vector<std::int32_t>{0, 3, 0, 0, 6}));
    EXPECT_FALSE(problem.addParameterToGroup(&unknown, 0));
    EXPECT_EQ(problem.groupMembers.count(0), 0u);
    EXPECT_THROW(problem.addParameterToGroup(small, -1), std::invalid_argument);

    problem.setParameterConstant(pose);
    problem.setParameterConstant(&unknown);
    EXPECT_TRUE(problem.parameterBlocks[1]->isConstant);
    EXPECT_FALSE(problem.parameterBlocks[0]->isConstant);
}

TEST(OptimizationProblem, LossRecords) {
    OptimizationProblem problem;
    problem.LossFunctionForSigma(EstimatorHuber, 2.0f, 0.0f);
    problem.LossFunctionForSigma(EstimatorCauchy, 2.0f, 2.4f);
    EXPECT_EQ(problem.lossEstimatorTypes, (std::vector<EstimatorType>{EstimatorHuber, EstimatorCauchy}));
    EXPECT_EQ(problem.lossSigmas, (std::vector<float>{2.0f, 2.0f}));
    EXPECT_FLOAT_EQ(problem.lossThresholds[0], 2.0f);
    EXPECT_FLOAT_EQ(problem.lossThresholdsSquared[0], 4.0f);
    EXPECT_FLOAT_EQ(problem.lossThresholds[1], 2.4f);
    EXPECT_FLOAT_EQ(problem.lossThresholdsSquared[1], 5.76f);
}

// Points P, Q (group 0) and poses C, D (group 1); residual blocks R0 = (Q, C),
// R1 = (P, D), R2 = (Q, D).
struct WorkedExample {
    std::array<float, 3> p{1, 2, 3}, q{4, 5, 6};
    std::array<float, 6> c{7, 8, 9, 10, 11, 12}, d{13, 14, 15, 16, 17, 18};
    OptimizationProblem problem;
    CostFunction* r0;
    CostFunction* r1;
    CostFunction* r2;

    explicit WorkedExample(std::mt19937& random) {
        // Blocks come into existence in the order Q, C, P, D.
        r0 = new LinearCostFunction(2, {3, 6}, random);
        r1 = new LinearCostFunction(2, {3, 6}, random);
        r2 = new LinearCostFunction(2, {3, 6}, random);
        problem.addCostFunction(r0, {q.data(), c.data()}, {3, 6});
        problem.addCostFunction(r1, {p.data(), d.data()}, {3, 6});
        problem.addCostFunction(r2, {q.data(), d.data()}, {3, 6});
        problem.addParameterToGroup(p.data(), 0);
        problem.addParameterToGroup(q.data(), 0);
        problem.addParameterToGroup(c.data(), 1);
        problem.addParameterToGroup(d.data(), 1);
    }
};

TEST(OptimizationProblem, ReorderWorkedExample) {
    std::mt19937 random(4);
    WorkedExample example(random);
    OptimizationProblem& problem = example.problem;
    problem.reorderParameterAndCost();

    ASSERT_EQ(problem.parameterBlocks.size(), 4u);
    EXPECT_EQ(problem.parameterBlocks[0]->data, example.p.data());
    EXPECT_EQ(problem.parameterBlocks[1]->data, example.q.data());
    EXPECT_EQ(problem.parameterBlocks[2]->data, example.c.data());
    EXPECT_EQ(problem.parameterBlocks[3]->data, example.d.data());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(problem.parameterBlocks[i]->orderedIndex, i);
    EXPECT_TRUE(problem.parameterBlocks[0]->isEliminated);
    EXPECT_TRUE(problem.parameterBlocks[1]->isEliminated);
    EXPECT_FALSE(problem.parameterBlocks[2]->isEliminated);
    EXPECT_EQ(problem.parameterValues[0], 1.0f);
    EXPECT_EQ(problem.parameterValues[3], 4.0f);
    EXPECT_EQ(problem.parameterValues[6], 7.0f);
    EXPECT_EQ(problem.parameterValues[12], 13.0f);

    EXPECT_EQ(problem.costFunctions, (std::vector<CostFunction*>{example.r1, example.r0, example.r2}));
    EXPECT_EQ(problem.residualBlockOffsets[0][0], 0);   // R1: P
    EXPECT_EQ(problem.residualBlockOffsets[0][1], 12);  // R1: D
    EXPECT_EQ(problem.residualBlockOffsets[1][1], 6);   // R0: C
    EXPECT_EQ(problem.residualBlockIndices[2][0], 1);   // R2: Q

    ASSERT_EQ(problem.eliminationCells.size(), 2u);
    const JacobianCell& cellP = problem.eliminationCells.at(0);
    EXPECT_EQ(cellP.rowCount, 2);
    EXPECT_EQ(cellP.eliminatedSize, 3);
    EXPECT_EQ(cellP.eliminatedOffset, 0);
    EXPECT_EQ(cellP.fBlocks, (std::map<std::int32_t, std::int32_t>{{12, 6}}));
    const JacobianCell& cellQ = problem.eliminationCells.at(1);
    EXPECT_EQ(cellQ.rowCount, 4);
    EXPECT_EQ(cellQ.eliminatedOffset, 3);
    EXPECT_EQ(cellQ.residualRows, (std::vector<std::int32_t>{2, 2}));
    EXPECT_EQ(cellQ.fBlocks, (std::map<std::int32_t, std::int32_t>{{6, 6}, {12, 6}}));
    ASSERT_EQ(cellQ.residualFBlocks.size(), 2u);
    EXPECT_EQ(cellQ.residualFBlocks[0], (std::map<std::int32_t, std::int32_t>{{6, 6}}));
    EXPECT_EQ(problem.keptOnlyCell.rowCount, 0);
    EXPECT_TRUE(problem.keptOnlyCell.residualRows.empty());

    const std::array<std::int32_t, 6> layout{problem.eBlockSizeSelector,   problem.fBlockSizeSelector,
                                             problem.rowBlockSizeSelector,  problem.maxEBlockSize,
                                             problem.maxFBlockSize,         problem.maxFBlocksPerResidual};
    EXPECT_EQ(layout, (std::array<std::int32_t, 6>{3, 6, 2, 3, 6, 1}));

    // A reordered problem takes no structural changes; a second reordering only refreshes
    // the working values.
    LinearCostFunction refused(2, {3}, random);
    EXPECT_THROW(problem.addCostFunction(&refused, {example.p.data()}, {3}), std::logic_error);
    EXPECT_THROW(problem.setParameterConstant(example.p.data()), std::logic_error);
    example.d[0] = 99.0f;
    problem.reorderParameterAndCost();
    EXPECT_EQ(problem.parameterValues[12], 99.0f);
    EXPECT_EQ(problem.eliminationCells.at(1).rowCount, 4);

    problem.reset();
    const std::array<std::int32_t, 6> cleared{problem.eBlockSizeSelector,  problem.fBlockSizeSelector,
                                              problem.rowBlockSizeSelector, problem.maxEBlockSize,
                                              problem.maxFBlockSize,        problem.maxFBlocksPerResidual};
    EXPECT_EQ(cleared, (std::array<std::int32_t, 6>{-1, -1, -1, -1, -1, -1}));
    EXPECT_TRUE(problem.ownsCostFunctions);
    EXPECT_TRUE(problem.ownsUpdateFunctions);
    EXPECT_EQ(problem.numParameterBlocks, 0);
    EXPECT_TRUE(problem.eliminationCells.empty());
    EXPECT_EQ(problem.singleParameter.size(), 1u);
    // Reusable after reset.
    problem.addCostFunction(new LinearCostFunction(2, {3}, random), {example.p.data()}, {3});
    EXPECT_EQ(problem.numParameters, 3);
}

// Points held constant get no cell; the cells after them keep their real offsets.
TEST(OptimizationProblem, ReorderWithConstantAndPoseOnlyBlocks) {
    std::mt19937 random(5);
    std::array<float, 3> fixedPoint{}, point{};
    std::array<float, 6> poseA{}, poseB{};
    OptimizationProblem problem;
    problem.addCostFunction(new LinearCostFunction(2, {3, 6}, random), {fixedPoint.data(), poseA.data()}, {3, 6});
    problem.addCostFunction(new LinearCostFunction(2, {3, 6}, random), {point.data(), poseA.data()}, {3, 6});
    problem.addCostFunction(new LinearCostFunction(3, {6, 6}, random), {poseB.data(), poseA.data()}, {6, 6});
    for (float* block : {fixedPoint.data(), point.data()}) problem.addParameterToGroup(block, 0);
    for (float* block : {poseA.data(), poseB.data()}) problem.addParameterToGroup(block, 1);
    problem.setParameterConstant(fixedPoint.data());
    problem.reorderParameterAndCost();

    ASSERT_EQ(problem.eliminationCells.size(), 1u);
    const JacobianCell& cell = problem.eliminationCells.at(1);
    EXPECT_EQ(cell.eliminatedOffset, 3);
    EXPECT_FALSE(problem.parameterBlocks[0]->isEliminated);
    EXPECT_EQ(problem.keptOnlyCell.eliminatedSize, -1);
    EXPECT_EQ(problem.keptOnlyCell.residualRows, (std::vector<std::int32_t>{2, 3}));
    // The pose-pose block has two kept slots although it has only two blocks.
    EXPECT_EQ(problem.keptOnlyCell.residualFBlocks[1], (std::map<std::int32_t, std::int32_t>{{6, 6}, {12, 6}}));
    EXPECT_EQ(problem.maxFBlocksPerResidual, 2);
    EXPECT_EQ(problem.rowBlockSizeSelector, -1);
    EXPECT_EQ(problem.eBlockSizeSelector, 3);
}

TEST(OptimizationProblem, ReorderLayoutWithoutResidualBlocks) {
    OptimizationProblem problem;
    problem.reorderParameterAndCost();
    const std::array<std::int32_t, 6> layout{problem.eBlockSizeSelector,  problem.fBlockSizeSelector,
                                             problem.rowBlockSizeSelector, problem.maxEBlockSize,
                                             problem.maxFBlockSize,        problem.maxFBlocksPerResidual};
    EXPECT_EQ(layout, (std::array<std::int32_t, 6>{-1, 3, -1, 1, 3, -1}));
}

TEST(OptimizationProblem, ReorderRefusesBrokenPreconditions) {
    std::mt19937 random(6);
    std::array<float, 3> a{}, b{};
    {
        OptimizationProblem problem;
        problem.addCostFunction(new LinearCostFunction(2, {3, 3}, random), {a.data(), b.data()}, {3, 3});
        problem.addParameterToGroup(a.data(), 0);
        EXPECT_THROW(problem.reorderParameterAndCost(), std::invalid_argument);  // b has no group
        EXPECT_FALSE(problem.isReordered());
        EXPECT_EQ(problem.parameterBlocks[0]->data, a.data());
    }
    {
        OptimizationProblem problem;
        problem.addCostFunction(new LinearCostFunction(2, {3, 3}, random), {a.data(), b.data()}, {3, 3});
        problem.addParameterToGroup(a.data(), 0);
        problem.addParameterToGroup(b.data(), 0);
        EXPECT_THROW(problem.reorderParameterAndCost(), std::invalid_argument);  // two points
        EXPECT_TRUE(problem.eliminationCells.empty());
    }
}

}  // namespace
}  // namespace ostrel
