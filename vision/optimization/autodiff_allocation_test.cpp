// Evaluating an automatically differentiated cost function must not touch the heap: the
// minimisers call it for every residual block on every iteration. This binary links the
// allocation counter to count the allocations made while evaluating.
#include <gtest/gtest.h>

#include "testsupport/allocation_counter.h"
#include "vision/optimization/autodiff_cost_function.h"
#include "vision/optimization/testing/projection_functors.h"

namespace ostrel {
namespace {

template <typename Cost, std::size_t Blocks, std::size_t JacobianFloats>
long allocationsOfEvaluations(const Cost& cost, const std::array<const float*, Blocks>& parameters,
                              int rows, int derivatives) {
    std::array<float, JacobianFloats> jacobian{};
    std::array<float*, 16> rowPointers{};
    for (int j = 0, k = 0; j < static_cast<int>(Blocks); ++j) {
        for (int r = 0; r < rows; ++r, ++k) rowPointers[k] = jacobian.data() + k * derivatives;
    }
    std::array<float, 4> residuals{};
    const long before = ::norvaso::testing::allocationCount();
    for (int i = 0; i < 100; ++i) {
        cost.EvaluateCostFunction(parameters.data(), residuals.data(), rowPointers.data());
        cost.EvaluateCostFunction(parameters.data(), residuals.data(), nullptr);
        cost.EvaluateCostFunction(parameters.data(), nullptr, nullptr);
    }
    return ::norvaso::testing::allocationCount() - before;
}

TEST(CostFunctionWithAutoDiff, EvaluationAllocatesNothing) {
    const testing::PoseReprojection pose{{0.3f, -0.2f, 4.0f}, {40.0f, -25.0f}, 500.0f};
    const CostFunctionWithAutoDiff<testing::PoseReprojection, 2, 3, 3> poseCost(
        new testing::PoseReprojection(pose));
    const float translation[3] = {0.1f, 0.2f, 0.3f}, rotation[3] = {0.2f, -0.1f, 0.4f};
    EXPECT_EQ((allocationsOfEvaluations<decltype(poseCost), 2, 64>(poseCost, {translation, rotation}, 2, 6)), 0);

    const testing::ScaledPoseReprojection scaled{{0.3f, 0.5f, 3.0f}, {60.0f, 80.0f, 1.0f}, 450.0f};
    const CostFunctionWithAutoDiff<testing::ScaledPoseReprojection, 3, 7> scaledCost(
        new testing::ScaledPoseReprojection(scaled));
    const float block[7] = {0.2f, -0.1f, 0.3f, 0.05f, -0.1f, 0.4f, 1.2f};
    EXPECT_EQ((allocationsOfEvaluations<decltype(scaledCost), 1, 64>(scaledCost, {block}, 3, 7)), 0);

    // The counter does see allocations.
    const long before = ::norvaso::testing::allocationCount();
    int* volatile probe = new int(3);
    EXPECT_EQ(::norvaso::testing::allocationCount() - before, 1);
    delete probe;
}

}  // namespace
}  // namespace ostrel
