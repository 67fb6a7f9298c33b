// Evaluating an automatically differentiated cost function must not touch the heap: the
// minimisers call it for every residual block on every iteration. This binary replaces the
// global allocation functions to count the allocations made while evaluating.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "vision/optimization/autodiff_cost_function.h"
#include "vision/optimization/testing/projection_functors.h"

namespace {
std::atomic<long> allocations{0};

void* countedAllocation(std::size_t size, std::size_t alignment) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    void* block = alignment > alignof(std::max_align_t)
                      ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                      : std::malloc(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
}  // namespace

void* operator new(std::size_t size) { return countedAllocation(size, 0); }
void* operator new[](std::size_t size) { return countedAllocation(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return countedAllocation(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAllocation(size, std::size_t(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try { return countedAllocation(size, 0); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try { return countedAllocation(size, 0); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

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
    const long before = allocations.load();
    for (int i = 0; i < 100; ++i) {
        cost.EvaluateCostFunction(parameters.data(), residuals.data(), rowPointers.data());
        cost.EvaluateCostFunction(parameters.data(), residuals.data(), nullptr);
        cost.EvaluateCostFunction(parameters.data(), nullptr, nullptr);
    }
    return allocations.load() - before;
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
    const long before = allocations.load();
    int* volatile probe = new int(3);
    EXPECT_EQ(allocations.load() - before, 1);
    delete probe;
}

}  // namespace
}  // namespace ostrel
