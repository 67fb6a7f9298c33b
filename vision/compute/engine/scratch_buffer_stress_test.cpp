#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "vision/compute/engine/scratch_buffer.h"

namespace cmp {
namespace {

// Eight threads create and destroy buffers of a few size classes and element types, each
// filling its whole block with its own mark and checking it before the block goes back. A block
// handed to two buffers at once shows up as a foreign mark (and as a race under
// ThreadSanitizer).
TEST(ScratchBufferStressTest, EightThreadsNeverShareABlock) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 1500;
    constexpr int kHeldAtOnce = 3;
    BufferPool::instance().releaseFreeBlocks();
    std::atomic<int> corrupted{0};

    auto body = [&](int index) {
        std::mt19937 random(static_cast<unsigned>(index) * 31u + 5u);
        for (int round = 0; round < kRounds; ++round) {
            std::vector<std::shared_ptr<void>> held;
            std::vector<std::pair<unsigned char*, std::uint64_t>> blocks;
            const unsigned char mark = static_cast<unsigned char>(index * 29 + round);
            for (int k = 0; k < kHeldAtOnce; ++k) {
                const std::size_t bytes = 512u << (random() % 4);  // classes 1 KiB to 8 KiB
                unsigned char* data;
                std::uint64_t size;
                if (random() % 2 == 0) {
                    auto buffer = std::make_shared<Buffer<float>>(bytes / sizeof(float));
                    data = reinterpret_cast<unsigned char*>(buffer->data());
                    size = buffer->blockSize();
                    held.push_back(buffer);
                } else {
                    auto buffer = std::make_shared<Buffer<unsigned char>>(bytes);
                    data = buffer->data();
                    size = buffer->blockSize();
                    held.push_back(buffer);
                }
                std::memset(data, mark, size);
                blocks.emplace_back(data, size);
            }
            for (const auto& [data, size] : blocks) {
                for (std::uint64_t i = 0; i < size; i += 61) {
                    if (data[i] != mark) {
                        ++corrupted;
                        break;
                    }
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(body, i);
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(corrupted.load(), 0);
    std::size_t total = 0;
    for (std::uint64_t size = 1024; size <= 8192; size *= 2) {
        const std::size_t count = BufferPool::instance().freeBlockCount(size);
        // Never more blocks than buffers were ever alive at once.
        EXPECT_LE(count, static_cast<std::size_t>(kThreads * kHeldAtOnce)) << size;
        total += count;
    }
    EXPECT_GE(total, 1u);
}

}  // namespace
}  // namespace cmp
