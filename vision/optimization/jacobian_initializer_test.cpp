#include "vision/optimization/jacobian_initializer.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

#include "vision/optimization/testing/linear_cost_function.h"

namespace ostrel {
namespace {

using testing::LinearCostFunction;

TEST(JacobianInitializer, DenseLayout) {
    std::mt19937 random(8);
    std::array<float, 3> point{};
    std::array<float, 6> pose{}, fixedPose{};
    OptimizationProblem problem;
    problem.addCostFunction(new LinearCostFunction(2, {3, 6}, random), {point.data(), pose.data()}, {3, 6});
    problem.addCostFunction(new LinearCostFunction(3, {6, 6}, random), {fixedPose.data(), pose.data()}, {6, 6});
    problem.setParameterConstant(fixedPose.data());

    RowMatrixXf jacobian = RowMatrixXf::Constant(2, 2, 7.0f);
    JacobianRowPointers rows;
    JacobianInitializer::initializeDenseJacobian(jacobian, rows, problem);
    ASSERT_EQ(jacobian.rows(), 5);
    ASSERT_EQ(jacobian.cols(), 15);
    EXPECT_TRUE(jacobian.isZero());
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0].size(), 4u);
    EXPECT_EQ(rows[0][0], &jacobian(0, 0));
    EXPECT_EQ(rows[0][1], &jacobian(1, 0));
    EXPECT_EQ(rows[0][2], &jacobian(0, 3));
    EXPECT_EQ(rows[0][3], &jacobian(1, 3));
    ASSERT_EQ(rows[1].size(), 6u);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(rows[1][r], nullptr);  // constant block
        EXPECT_EQ(rows[1][3 + r], &jacobian(2 + r, 3));
    }
}

// The Schur layout packs the eliminated block first and the kept blocks in ascending
// parameter order, whatever order the cost function lists them in.
TEST(JacobianInitializer, SchurLayout) {
    std::mt19937 random(9);
    std::array<float, 3> point{}, fixedPoint{};
    std::array<float, 6> poseA{}, poseB{};
    OptimizationProblem problem;
    // Kept blocks listed in descending parameter order: poseB gets the larger offset.
    problem.addCostFunction(new LinearCostFunction(2, {6, 3, 6}, random),
                            {poseB.data(), point.data(), poseA.data()}, {6, 3, 6});
    problem.addCostFunction(new LinearCostFunction(2, {3, 6}, random), {fixedPoint.data(), poseB.data()}, {3, 6});
    problem.addParameterToGroup(point.data(), 0);
    problem.addParameterToGroup(fixedPoint.data(), 0);
    problem.addParameterToGroup(poseA.data(), 1);
    problem.addParameterToGroup(poseB.data(), 1);
    problem.setParameterConstant(fixedPoint.data());
    problem.reorderParameterAndCost();
    ASSERT_EQ(problem.maxFBlocksPerResidual, 2);

    RowMatrixXf jacobian;
    JacobianRowPointers rows;
    JacobianInitializer::initializeSchurSolverJacobian(jacobian, rows, problem);
    ASSERT_EQ(jacobian.rows(), 4);
    ASSERT_EQ(jacobian.cols(), 3 + 6 * 2);
    ASSERT_EQ(rows.size(), 2u);
    // Residual block 0: slots poseB, point, poseA. poseA (offset 6) takes kept slot 0,
    // poseB (offset 12) kept slot 1.
    EXPECT_EQ(rows[0][0], &jacobian(0, 3 + 6));
    EXPECT_EQ(rows[0][2], &jacobian(0, 0));
    EXPECT_EQ(rows[0][3], &jacobian(1, 0));
    EXPECT_EQ(rows[0][4], &jacobian(0, 3));
    // Residual block 1: constant point, poseB alone in kept slot 0.
    EXPECT_EQ(rows[1][0], nullptr);
    EXPECT_EQ(rows[1][1], nullptr);
    EXPECT_EQ(rows[1][2], &jacobian(2, 3));
    EXPECT_EQ(rows[1][3], &jacobian(3, 3));

    OptimizationProblem notReordered;
    EXPECT_THROW(JacobianInitializer::initializeSchurSolverJacobian(jacobian, rows, notReordered), std::logic_error);
}

}  // namespace
}  // namespace ostrel
