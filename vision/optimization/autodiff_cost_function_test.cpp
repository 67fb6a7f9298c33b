#include "vision/optimization/autodiff_cost_function.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "vision/optimization/testing/projection_functors.h"

namespace ostrel {
namespace {

using testing::PoseReprojection;
using testing::ScaledPoseReprojection;

// Central differences of the functor run in double, against the float Jets.
template <typename Functor, int R, int... Sizes>
void expectJacobianMatchesFiniteDifferences(const Functor& functor, std::vector<std::vector<float>> blocks) {
    constexpr int kBlocks = sizeof...(Sizes);
    constexpr std::array<int, kBlocks> sizes{Sizes...};
    CostFunctionWithAutoDiff<Functor, R, Sizes...> cost(new Functor(functor));

    std::array<const float*, kBlocks> parameters{};
    for (int j = 0; j < kBlocks; ++j) parameters[j] = blocks[j].data();
    std::vector<std::vector<float>> jacobianRows;
    std::vector<float*> rowPointers;
    for (int j = 0; j < kBlocks; ++j)
        for (int r = 0; r < R; ++r) jacobianRows.emplace_back(sizes[j], 0.0f);
    for (auto& row : jacobianRows) rowPointers.push_back(row.data());
    std::array<float, R> residuals{};
    ASSERT_TRUE(cost.EvaluateCostFunction(parameters.data(), residuals.data(), rowPointers.data()));

    std::vector<std::vector<double>> values;
    for (const auto& block : blocks) values.emplace_back(block.begin(), block.end());
    auto evaluate = [&](std::array<double, R>& out) {
        std::array<const double*, kBlocks> pointers{};
        for (int j = 0; j < kBlocks; ++j) pointers[j] = values[j].data();
        functor(pointers.data(), out.data());
    };
    std::array<double, R> center{};
    evaluate(center);
    for (int r = 0; r < R; ++r) EXPECT_NEAR(residuals[r], center[r], 1e-4 * (1 + std::abs(center[r])));

    for (int j = 0; j < kBlocks; ++j) {
        for (int i = 0; i < sizes[j]; ++i) {
            const double h = 1e-6, saved = values[j][i];
            std::array<double, R> plus{}, minus{};
            values[j][i] = saved + h;
            evaluate(plus);
            values[j][i] = saved - h;
            evaluate(minus);
            values[j][i] = saved;
            for (int r = 0; r < R; ++r) {
                const double expected = (plus[r] - minus[r]) / (2 * h);
                EXPECT_NEAR(jacobianRows[j * R + r][i], expected, 1e-3 * (1 + std::abs(expected)))
                    << "block " << j << " parameter " << i << " residual " << r;
            }
        }
    }
}

TEST(CostFunctionWithAutoDiff, SixParameterProjectionMatchesFiniteDifferences) {
    const PoseReprojection functor{{0.3f, -0.2f, 4.0f}, {40.0f, -25.0f}, 500.0f};
    expectJacobianMatchesFiniteDifferences<PoseReprojection, 2, 3, 3>(
        functor, {{0.1f, -0.05f, 0.2f}, {0.05f, 0.2f, -0.1f}});
    // The zero rotation takes the first-order branch; the Jacobian is still exact there.
    expectJacobianMatchesFiniteDifferences<PoseReprojection, 2, 3, 3>(functor, {{0.1f, -0.05f, 0.2f}, {0, 0, 0}});
}

TEST(CostFunctionWithAutoDiff, SevenParameterProjectionMatchesFiniteDifferences) {
    const ScaledPoseReprojection functor{{0.3f, 0.5f, 3.0f}, {60.0f, 80.0f, 1.0f}, 450.0f};
    expectJacobianMatchesFiniteDifferences<ScaledPoseReprojection, 3, 7>(
        functor, {{0.2f, -0.1f, 0.3f, 0.05f, -0.1f, 0.4f, 1.2f}});
}

struct Affine {
    bool result = true;
    template <typename T>
    bool operator()(T const* const* blocks, T* residuals) const {
        residuals[0] = T(2.0f) * blocks[0][0] + blocks[0][1] * blocks[0][2] + T(3.0f) * blocks[1][0];
        residuals[1] = blocks[0][2] - blocks[1][1] * blocks[1][2];
        return result;
    }
};

TEST(CostFunctionWithAutoDiff, PlainPathReturnsTheFunctorsResult) {
    for (bool expected : {true, false}) {
        CostFunctionWithAutoDiff<Affine, 2, 3, 3> cost(new Affine{expected});
        EXPECT_EQ(cost.numResiduals, 2);
        EXPECT_EQ(cost.weight, 1.0f);
        const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
        const float* parameters[] = {a, b};
        float residuals[2];
        EXPECT_EQ(cost.EvaluateCostFunction(parameters, residuals, nullptr), expected);
        EXPECT_EQ(residuals[0], 2.0f + 6.0f + 12.0f);
        EXPECT_EQ(residuals[1], 3.0f - 30.0f);
        // Neither output wanted: still evaluates, writes nothing.
        EXPECT_EQ(cost.EvaluateCostFunction(parameters, nullptr, nullptr), expected);
    }
}

TEST(CostFunctionWithAutoDiff, ConstantBlocksAndResidualOutputAreOptional) {
    CostFunctionWithAutoDiff<Affine, 2, 3, 3> cost(new Affine);
    const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
    const float* parameters[] = {a, b};
    std::array<float, 3> row2{-1, -1, -1}, row3{-1, -1, -1};
    // First block constant (rows 0 and 1 null), no residual output.
    float* rows[] = {nullptr, nullptr, row2.data(), row3.data()};
    EXPECT_TRUE(cost.EvaluateCostFunction(parameters, nullptr, rows));
    EXPECT_EQ(row2, (std::array<float, 3>{3, 0, 0}));
    EXPECT_EQ(row3, (std::array<float, 3>{0, -6, -5}));
}

struct FourIntrinsics {
    template <typename T>
    bool operator()(T const* const* blocks, T* residuals) const {
        residuals[0] = blocks[0][0] * blocks[1][0] + blocks[2][0];
        residuals[1] = blocks[3][0] * blocks[3][0];
        return true;
    }
};

TEST(CostFunctionWithAutoDiff, SingleParameterBlocks) {
    CostFunctionWithAutoDiff<FourIntrinsics, 2, 1, 1, 1, 1> cost(new FourIntrinsics);
    const float values[4] = {2, 3, 5, 7};
    const float* parameters[] = {&values[0], &values[1], &values[2], &values[3]};
    std::array<float, 8> jacobian{};
    float* rows[8];
    for (int i = 0; i < 8; ++i) rows[i] = &jacobian[i];
    float residuals[2];
    EXPECT_TRUE(cost.EvaluateCostFunction(parameters, residuals, rows));
    EXPECT_EQ(residuals[0], 11.0f);
    EXPECT_EQ(residuals[1], 49.0f);
    // Row pointer 2j + r holds d residual r / d block j.
    EXPECT_EQ(jacobian, (std::array<float, 8>{3, 0, 2, 0, 1, 0, 0, 14}));
}

}  // namespace
}  // namespace ostrel
