#pragma once

// Test and benchmark support: a residual block with a fixed Jacobian, so a linear solver
// can be handed any block structure with known normal equations.

#include <random>
#include <vector>

#include "vision/optimization/cost_function.h"

namespace ostrel::testing {

class LinearCostFunction : public CostFunction {
public:
    // Residuals and Jacobian entries uniform in [-1, 1].
    LinearCostFunction(int rows, const std::vector<int>& blockSizes, std::mt19937& random)
        : CostFunction(rows), residual_(static_cast<std::size_t>(rows)) {
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        for (float& r : residual_) r = uniform(random);
        for (int size : blockSizes) {
            std::vector<float> block(static_cast<std::size_t>(rows * size));
            for (float& x : block) x = uniform(random);
            blocks_.push_back(std::move(block));
        }
    }

    bool EvaluateCostFunction(float const* const*, float* residuals,
                              float** jacobians) const override {
        const auto rows = static_cast<std::size_t>(numResiduals);
        if (residuals != nullptr) {
            for (std::size_t r = 0; r < rows; ++r) residuals[r] = residual_[r];
        }
        if (jacobians == nullptr) return true;
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            if (rows == 0 || jacobians[b * rows] == nullptr) continue;
            const std::size_t size = blocks_[b].size() / rows;
            for (std::size_t r = 0; r < rows; ++r) {
                for (std::size_t i = 0; i < size; ++i) jacobians[b * rows + r][i] = blocks_[b][r * size + i];
            }
        }
        return true;
    }

    // Entry (r, i) of the Jacobian of block b.
    float jacobian(std::size_t b, int r, int i) const {
        const std::size_t size = blocks_[b].size() / static_cast<std::size_t>(numResiduals);
        return blocks_[b][static_cast<std::size_t>(r) * size + static_cast<std::size_t>(i)];
    }
    float residual(int r) const { return residual_[static_cast<std::size_t>(r)]; }

private:
    std::vector<float> residual_;
    std::vector<std::vector<float>> blocks_;
};

}  // namespace ostrel::testing
