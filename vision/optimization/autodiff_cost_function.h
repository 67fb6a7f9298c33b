#pragma once

// Wraps a residual functor as a cost function whose Jacobian comes from forward-mode
// automatic differentiation. The functor has one call operator templated on the scalar:
//
//   template <typename T>
//   bool operator()(T const* const* blocks, T* residuals) const;
//
// instantiated for float (no Jacobian wanted) and for Jet<float, S1 + ... + Sk>.
// All sizes are compile-time constants, so an evaluation keeps every Jet on the stack and
// allocates nothing.

#include <array>
#include <memory>

#include "vision/optimization/cost_function.h"
#include "vision/optimization/jet.h"

namespace ostrel {

template <typename Functor, int R, int... BlockSizes>
class CostFunctionWithAutoDiff : public CostFunction {
    static_assert(sizeof...(BlockSizes) >= 1, "at least one parameter block");
    static_assert(R >= 0, "residual count");
    static_assert(((BlockSizes > 0) && ...), "block sizes must be positive");

public:
    static constexpr int kBlockCount = sizeof...(BlockSizes);
    static constexpr int kDerivatives = (BlockSizes + ...);
    using JetT = Jet<float, kDerivatives>;

    // Takes ownership of the functor.
    explicit CostFunctionWithAutoDiff(Functor* functor) : CostFunction(R), functor_(functor) {}

    const Functor& functor() const { return *functor_; }

    // The functor's own verdict without Jacobians; with them always true (the functor's result
    // is not kept on the differentiated path).
    bool EvaluateCostFunction(float const* const* parameters, float* residuals,
                              float** jacobians) const override {
        if (jacobians == nullptr) {
            if (residuals != nullptr) return (*functor_)(parameters, residuals);
            std::array<float, R == 0 ? 1 : R> discarded{};
            return (*functor_)(parameters, discarded.data());
        }

        std::array<JetT, kDerivatives> inputs;
        std::array<const JetT*, kBlockCount> blocks;
        for (int j = 0, o = 0; j < kBlockCount; o += kSizes[j], ++j) {
            // Written in place: the array starts zeroed, and copying a freshly built Jet
            // would read back its value through a wider load than the one that stored it.
            for (int i = 0; i < kSizes[j]; ++i) {
                inputs[o + i].a = parameters[j][i];
                inputs[o + i].v[o + i] = 1.0f;
            }
            blocks[j] = inputs.data() + o;
        }
        std::array<JetT, R == 0 ? 1 : R> outputs{};
        (*functor_)(blocks.data(), outputs.data());

        if (residuals != nullptr) {
            for (int r = 0; r < R; ++r) residuals[r] = outputs[r].a;
        }
        if constexpr (R > 0) {
            for (int j = 0, o = 0; j < kBlockCount; o += kSizes[j], ++j) {
                if (jacobians[j * R] == nullptr) continue;  // constant block
                for (int r = 0; r < R; ++r) {
                    float* row = jacobians[j * R + r];
                    for (int i = 0; i < kSizes[j]; ++i) row[i] = outputs[r].v[o + i];
                }
            }
        }
        return true;
    }

private:
    static constexpr std::array<int, kBlockCount> kSizes{BlockSizes...};
    std::unique_ptr<Functor> functor_;
};

}  // namespace ostrel
