#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "vision/base/layer.h"
#include "vision/base/pool_task_testing.h"
#include "vision/compute/engine/compute_engine.h"

namespace cmp {
namespace {

using namespace std::chrono_literals;

// Each test runs in a process of its own, so this is the engine's first use.
TEST(ComputeEngineStressTest, ConcurrentFirstUseMakesOneCompleteEngine) {
    constexpr int kThreads = 8;
    std::atomic<bool> go{false};
    std::vector<ComputeEngine*> seen(kThreads, nullptr);
    std::vector<std::size_t> registrySizes(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            seen[i] = ComputeEngine::get_instance();
            registrySizes[i] = seen[i]->getRegistry().size();
            EXPECT_FALSE(seen[i]->getThreadPool()->isStopped());
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(registrySizes[i], registrySizes[0]);
    }

    // The pool it owns runs three workers at once, one per queue.
    ostrel::ThreadPool* pool = seen[0]->getThreadPool();
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
    std::set<std::thread::id> workers;
    std::vector<ostrel::PoolTask> tasks;
    for (int queue = 0; queue < 3; ++queue) {
        tasks.push_back(ostrel::testing::makeTask([&] {
            std::unique_lock lock(mutex);
            ++count;
            workers.insert(std::this_thread::get_id());
            arrived.notify_all();
            arrived.wait_for(lock, 5s, [&] { return count == 3; });
        }));
        pool->enqueue(tasks.back(), static_cast<ostrel::TaskPriority>(queue));
    }
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(arrived.wait_for(lock, 5s, [&] { return count == 3; }));
    }
    pool->stopForId(-1);  // the three tasks' owner: returns once they have finished
    std::lock_guard lock(mutex);
    EXPECT_EQ(workers.size(), 3u);
}

// Wrappers and pool use from many threads at once, as the render thread and the workers do.
TEST(ComputeEngineStressTest, WrappersAndPoolFromManyThreads) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 300;
    std::atomic<int> ran{0};
    std::atomic<int> enqueued{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ComputeEngine* engine = ComputeEngine::get_instance();
            std::vector<unsigned char> rgb(8 * 2 * 3), luma(8 * 2, 16), chroma(8, 128);
            for (int round = 0; round < kRounds; ++round) {
                EXPECT_TRUE(engine->yuv_nv21_to_rgb(rgb.data(), luma.data(), chroma.data(), 8, 2));
                EXPECT_EQ(rgb[round % rgb.size()], 16);
                ostrel::PoolTask task = ostrel::testing::makeTask([&] { ++ran; }, i);
                engine->getThreadPool()->enqueue(task, static_cast<ostrel::TaskPriority>(round % 3));
                ++enqueued;
            }
            engine->getThreadPool()->stopForId(i);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(enqueued.load(), kThreads * kRounds);
    EXPECT_GT(ran.load(), 0);
}

// The blur and the Laplacian statistics take their scratch rows from the shared pool; run on
// several threads at once they give the single-thread results.
TEST(ComputeEngineStressTest, PooledKernelsFromManyThreadsGiveTheSameResults) {
    constexpr int kThreads = 6, kRounds = 40, kWidth = 160, kHeight = 120;
    std::vector<unsigned char> pixels(kWidth * kHeight);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>((i * 7919u) >> 3);
    const ostrel::Layer<unsigned char> image(kWidth, kHeight, pixels.data(), ostrel::FrameColorSpaceGreyscale);
    ComputeEngine* engine = ComputeEngine::get_instance();
    ostrel::Layer<unsigned char> expectedBlur(kWidth, kHeight, nullptr, ostrel::FrameColorSpaceGreyscale);
    ASSERT_TRUE(engine->gaussian(image, expectedBlur, 0, 0, 0, 0));
    float expectedMean = 0, expectedVariance = 0;
    ASSERT_TRUE(engine->laplacian_mean_variance(image, nullptr, expectedMean, expectedVariance));

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            ostrel::Layer<unsigned char> blurred(kWidth, kHeight, nullptr, ostrel::FrameColorSpaceGreyscale);
            for (int round = 0; round < kRounds; ++round) {
                float mean = 0, variance = 0;
                engine->gaussian(image, blurred, 0, 0, 0, 0);
                engine->laplacian_mean_variance(image, nullptr, mean, variance);
                if (std::memcmp(blurred.data, expectedBlur.data, pixels.size()) != 0 || mean != expectedMean ||
                    variance != expectedVariance) {
                    ++mismatches;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace cmp
