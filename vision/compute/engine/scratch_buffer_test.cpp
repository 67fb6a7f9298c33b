#include "vision/compute/engine/scratch_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "sdk/foundation/sanitizers.h"

#if defined(NORVASO_ADDRESS_SANITIZER)
// The allocation-failure case below needs malloc to return null for an impossible size rather
// than stop the process.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace cmp {
namespace {

class ScratchBufferTest : public ::testing::Test {
protected:
    // Every test starts from an empty pool, so it sees only its own blocks.
    void SetUp() override { BufferPool::instance().releaseFreeBlocks(); }
    void TearDown() override { BufferPool::instance().releaseFreeBlocks(); }
    static std::size_t freeBlocks(std::uint64_t size) {
        return BufferPool::instance().freeBlockCount(size);
    }
};

TEST_F(ScratchBufferTest, RoundsToTheNextPowerOfTwoKilobytesStrictlyAbove) {
    const struct {
        std::uint64_t bytes, rounded;
    } cases[] = {
        {0, 1024},         {1, 1024},         {1000, 1024},       {1023, 1024},
        {1024, 2048},      {2047, 2048},      {2048, 4096},       {4095, 4096},
        {4096, 8192},      {307200, 524288},  {1u << 30, 1u << 31},
        {(std::uint64_t{1} << 62) - 1, std::uint64_t{1} << 62},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BufferPool::roundedSize(c.bytes), c.rounded) << c.bytes;
    }
    EXPECT_THROW(BufferPool::roundedSize(std::uint64_t{1} << 63), std::bad_alloc);
    EXPECT_THROW(BufferPool::roundedSize(std::numeric_limits<std::uint64_t>::max()), std::bad_alloc);
}

TEST_F(ScratchBufferTest, BlockSizeFollowsTheElementType) {
    EXPECT_EQ(Buffer<unsigned char>(0).blockSize(), 1024u);
    EXPECT_EQ(Buffer<float>(256).blockSize(), 2048u);
    EXPECT_EQ(Buffer<unsigned char>(1024).blockSize(), 2048u);
    EXPECT_EQ(Buffer<short>(1024).blockSize(), 4096u);
    EXPECT_EQ(Buffer<unsigned int>(640 * 480).blockSize(), 2097152u);
}

TEST_F(ScratchBufferTest, ReturnedBlocksAreReusedOldestFirstAcrossElementTypes) {
    auto a = std::make_shared<Buffer<float>>(256);
    auto b = std::make_shared<Buffer<unsigned char>>(1500);
    void* const blockA = a->data();
    void* const blockB = b->data();
    EXPECT_EQ(freeBlocks(2048), 0u);
    a.reset();
    b.reset();
    EXPECT_EQ(freeBlocks(2048), 2u);
    auto c = std::make_shared<Buffer<unsigned char>>(1024);  // same class, other type
    auto d = std::make_shared<Buffer<unsigned short>>(600);
    EXPECT_EQ(static_cast<void*>(c->data()), blockA);
    EXPECT_EQ(static_cast<void*>(d->data()), blockB);
    EXPECT_EQ(freeBlocks(2048), 0u);

    // A class with no free block allocates; blocks are kept, never given back.
    auto e = std::make_shared<Buffer<char>>(2047);
    EXPECT_NE(static_cast<void*>(e->data()), blockA);
    EXPECT_NE(static_cast<void*>(e->data()), blockB);
    c.reset();
    d.reset();
    e.reset();
    EXPECT_EQ(freeBlocks(2048), 3u);
    EXPECT_EQ(freeBlocks(4096), 0u);
}

TEST_F(ScratchBufferTest, TeardownReleasesFreeBlocksAndLiveOnesComeBackLater) {
    auto live = std::make_shared<Buffer<unsigned char>>(5000);
    { Buffer<unsigned char> freed(5000); }
    { Buffer<float> other(10); }
    EXPECT_EQ(freeBlocks(8192), 1u);
    EXPECT_EQ(freeBlocks(1024), 1u);
    BufferPool::instance().releaseFreeBlocks();
    EXPECT_EQ(freeBlocks(8192), 0u);
    EXPECT_EQ(freeBlocks(1024), 0u);
    live->data()[4999] = 7;  // still the buffer's own memory
    live.reset();
    EXPECT_EQ(freeBlocks(8192), 1u);
}

TEST_F(ScratchBufferTest, ImpossibleSizesThrowBadAlloc) {
    EXPECT_THROW(Buffer<float>{std::numeric_limits<std::size_t>::max()}, std::bad_alloc);
    EXPECT_THROW(Buffer<float>(std::size_t{1} << 62), std::bad_alloc);
    // A size the rounding accepts but no system can give.
    EXPECT_THROW(Buffer<unsigned char>(std::size_t{1} << 50), std::bad_alloc);
    EXPECT_EQ(freeBlocks(std::uint64_t{1} << 51), 0u);
}

}  // namespace
}  // namespace cmp
