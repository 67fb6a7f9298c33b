#include "vision/compute/engine/compute_engine.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "vision/base/interest_point.h"
#include "vision/base/layer.h"
#include "vision/base/pool_task_testing.h"
#include "vision/compute/engine/scratch_buffer.h"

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

// The image kernels are registered under CPU only: CPU and ANY requests reach them, the
// reserved kinds find nothing.
TEST(ComputeEngineTest, ImageKernelsAreRegisteredUnderCpu) {
    const KernelRegistry& registry = ComputeEngine::get_instance()->getRegistry();
    for (const FunctionName name :
         {FunctionName::subsample_1_2, FunctionName::subsample_1_4, FunctionName::subsample_2_3,
          FunctionName::subsample_3_4, FunctionName::subsample_3_8, FunctionName::gaussian,
          FunctionName::scharr, FunctionName::laplacian, FunctionName::laplacian_mean_variance,
          FunctionName::yuv_nv21_to_rgb, FunctionName::yuv_420_to_rgb}) {
        EXPECT_NE(registry.find(name), nullptr) << static_cast<int>(name);
    }
    const std::vector<unsigned char> luma(16 * 4, 90), chroma(16 * 2, 128);
    for (const FunctionType type : {FunctionType::Reserved0, FunctionType::Reserved1, FunctionType::CPU,
                                    FunctionType::ANY}) {
        const bool runs = type == FunctionType::CPU || type == FunctionType::ANY;
        std::vector<unsigned char> rgb(16 * 4 * 3, 0xAB);
        EXPECT_EQ(registry.run<FunctionName::yuv_nv21_to_rgb>(type, rgb.data(), luma.data(), chroma.data(), 16, 4),
                  runs);
        EXPECT_EQ(rgb, std::vector<unsigned char>(rgb.size(), runs ? 90 : 0xAB));
    }
}

TEST(ComputeEngineTest, WrappersRunTheirKernelOrReturnFalseWithoutOne) {
    ComputeEngine* engine = ComputeEngine::get_instance();
    const std::vector<unsigned char> luma(16 * 4, 90), chroma(16 * 2, 128);
    std::vector<unsigned char> rgb(16 * 4 * 3, 0xAB);
    EXPECT_TRUE(engine->yuv_nv21_to_rgb(rgb.data(), luma.data(), chroma.data(), 16, 4));
    EXPECT_EQ(rgb, std::vector<unsigned char>(rgb.size(), 90));
    rgb.assign(rgb.size(), 0xAB);
    EXPECT_TRUE(engine->yuv_420_to_rgb(rgb.data(), luma.data(), chroma.data(), chroma.data() + 1, 16, 4));
    EXPECT_EQ(rgb, std::vector<unsigned char>(rgb.size(), 90));

    ostrel::Layer<unsigned char> input(8, 8, luma.data(), ostrel::FrameColorSpaceGreyscale);
    ostrel::Layer<unsigned char> output(8, 8, nullptr, ostrel::FrameColorSpaceGreyscale);
    std::vector<ostrel::InterestPoint> points;
    EXPECT_FALSE(engine->bilateral(input, output));
    EXPECT_FALSE(engine->harris_corner(input, points, 10));
    EXPECT_EQ(std::vector<unsigned char>(output.data, output.data + 64), std::vector<unsigned char>(64, 0));
    EXPECT_TRUE(points.empty());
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
