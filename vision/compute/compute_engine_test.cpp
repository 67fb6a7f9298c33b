#include "vision/compute/compute_engine.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "vision/base/pool_task_testing.h"
#include "vision/compute/scratch_buffer.h"

namespace cmp {
namespace {

constexpr int kOperationCount = 17;

std::array<std::shared_ptr<const BaseTask>, kOperationCount> snapshot(const KernelRegistry& registry) {
    std::array<std::shared_ptr<const BaseTask>, kOperationCount> tasks;
    for (int i = 0; i < kOperationCount; ++i) tasks[i] = registry.find(static_cast<FunctionName>(i));
    return tasks;
}

TEST(ComputeEngineTest, OneEngineOwningARunningPool) {
    ComputeEngine* engine = ComputeEngine::get_instance();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(ComputeEngine::get_instance(), engine);
    ASSERT_NE(engine->getThreadPool(), nullptr);
    EXPECT_EQ(engine->getThreadPool()->getThreadCount(), 3u);
    EXPECT_FALSE(engine->getThreadPool()->isStopped());
    EXPECT_EQ(ComputeEngine::CPU, FunctionType::CPU);
    EXPECT_EQ(static_cast<int>(ComputeEngine::ANY), 3);
}

TEST(ComputeEngineTest, FunctionInitChangesNothingOnAConstructedEngine) {
    ComputeEngine* engine = ComputeEngine::get_instance();
    const auto before = snapshot(engine->getRegistry());
    const std::size_t size = engine->getRegistry().size();
    engine->functionInit();
    EXPECT_EQ(snapshot(engine->getRegistry()), before);
    EXPECT_EQ(engine->getRegistry().size(), size);
    // Operations that no kernel implements never get a task.
    EXPECT_EQ(engine->getRegistry().find(FunctionName::bilateral), nullptr);
    EXPECT_EQ(engine->getRegistry().find(FunctionName::harris_corner), nullptr);
}

TEST(ComputeEngineTest, WrapperWithoutImplementationReturnsFalseAndWritesNothing) {
    ComputeEngine* engine = ComputeEngine::get_instance();
    const std::vector<unsigned char> luma(16 * 4, 90), chroma(16 * 2, 128);
    std::vector<unsigned char> rgb(16 * 4 * 3, 0xAB);
    if (engine->getRegistry().find(FunctionName::yuv_nv21_to_rgb) == nullptr) {
        EXPECT_FALSE(engine->yuv_nv21_to_rgb(rgb.data(), luma.data(), chroma.data(), 16, 4));
        EXPECT_EQ(rgb, std::vector<unsigned char>(rgb.size(), 0xAB));
    }
    if (engine->getRegistry().find(FunctionName::yuv_420_to_rgb) == nullptr) {
        EXPECT_FALSE(engine->yuv_420_to_rgb(rgb.data(), luma.data(), chroma.data(),
                                            chroma.data() + 8, 16, 4));
        EXPECT_EQ(rgb, std::vector<unsigned char>(rgb.size(), 0xAB));
    }
}

TEST(ComputeEngineTest, TeardownReleasesScratchBlocksAndTheNextEnqueueRestartsThePool) {
    ComputeEngine* engine = ComputeEngine::get_instance();
    const std::uint64_t size = BufferPool::roundedSize(300 * 1024);
    { Buffer<unsigned char> scratch(300 * 1024); }
    EXPECT_GE(BufferPool::instance().freeBlockCount(size), 1u);
    engine->teardown();
    EXPECT_EQ(BufferPool::instance().freeBlockCount(size), 0u);
    EXPECT_TRUE(engine->getThreadPool()->isStopped());

    ostrel::PoolTask task = ostrel::testing::makeTask([] {});
    engine->getThreadPool()->enqueue(task, ostrel::TaskPriorityLow);
    EXPECT_TRUE(ostrel::testing::waitForState(task, ostrel::PoolTaskData::kFinished));
    EXPECT_FALSE(engine->getThreadPool()->isStopped());
}

}  // namespace
}  // namespace cmp
