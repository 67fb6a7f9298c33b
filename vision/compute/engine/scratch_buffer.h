#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_map>

namespace cmp {

// The process-wide pool of free scratch blocks, keyed by block size. Blocks of destroyed
// buffers are kept here for the next buffer of the same size class, so kernels that run on
// every camera frame allocate from the system only until the largest set of buffers alive at
// once has been seen. The pool is never destroyed, so buffers may go at any time, also while
// the process exits.
class BufferPool {
public:
    static BufferPool& instance();

    // Block size for a request of `bytes`: the smallest 1024 * 2^m strictly greater than it.
    // Throws std::bad_alloc when no such size exists.
    static std::uint64_t roundedSize(std::uint64_t bytes);

    // A block of exactly `blockSize` bytes: the one returned longest ago, or a new one.
    // Throws std::bad_alloc when the system has no memory for a new one.
    void* acquire(std::uint64_t blockSize);
    void release(void* block, std::uint64_t blockSize) noexcept;

    // Gives every free block back to the system and forgets every size class. Blocks of live
    // buffers are not touched and join the pool again when their buffers go.
    void releaseFreeBlocks();

    std::size_t freeBlockCount(std::uint64_t blockSize) const;

    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

private:
    BufferPool() = default;

    // Free blocks of one size, oldest first, linked through their own first bytes (blocks are
    // at least 1024 bytes), so returning and reusing one never allocates.
    struct FreeList {
        void* head = nullptr;
        void* tail = nullptr;
        std::size_t count = 0;
    };

    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, FreeList> free_;
};

// Scratch array of at least `count` elements of T for a kernel, from the pool. Its contents are
// undefined at first (a reused block holds what its last user left). Made in place inside a
// shared holder and never copied or moved.
template <typename T>
class Buffer {
    static_assert(std::is_trivial_v<T>, "scratch buffers hold plain values");

public:
    explicit Buffer(std::size_t count)
        : blockSize_(BufferPool::roundedSize(byteCount(count))),
          data_(static_cast<T*>(BufferPool::instance().acquire(blockSize_))) {}
    ~Buffer() { BufferPool::instance().release(data_, blockSize_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    T* data() const { return data_; }
    // Bytes of the block, the rounded size of the request.
    std::uint64_t blockSize() const { return blockSize_; }

private:
    static std::uint64_t byteCount(std::size_t count) {
        if (count > UINT64_MAX / sizeof(T)) throw std::bad_alloc();
        return static_cast<std::uint64_t>(count) * sizeof(T);
    }

    std::uint64_t blockSize_;
    T* data_;
};

}  // namespace cmp
