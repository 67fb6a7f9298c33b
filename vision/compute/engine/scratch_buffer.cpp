#include "vision/compute/engine/scratch_buffer.h"

#include <bit>
#include <cstdlib>
#include <new>

namespace cmp {
namespace {

void*& nextOf(void* block) { return *static_cast<void**>(block); }

}  // namespace

BufferPool& BufferPool::instance() {
    static BufferPool* const pool = new BufferPool();
    return *pool;
}

std::uint64_t BufferPool::roundedSize(std::uint64_t bytes) {
    const std::uint64_t kilobytes = bytes / 1024;
    // 1024 * bit_ceil(kilobytes + 1) must stay below 2^64.
    if (kilobytes >= (std::uint64_t{1} << 53)) throw std::bad_alloc();
    return 1024 * std::bit_ceil(kilobytes + 1);
}

void* BufferPool::acquire(std::uint64_t blockSize) {
    std::lock_guard lock(mutex_);
    const auto found = free_.find(blockSize);
    if (found != free_.end() && found->second.count > 0) {
        FreeList& list = found->second;
        void* block = list.head;
        list.head = nextOf(block);
        if (--list.count == 0) list.tail = nullptr;
        return block;
    }
    void* block = std::malloc(blockSize);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void BufferPool::release(void* block, std::uint64_t blockSize) noexcept {
    std::lock_guard lock(mutex_);
    FreeList* entry;
    try {
        entry = &free_[blockSize];  // a new size class: one map entry, once
    } catch (const std::bad_alloc&) {
        std::free(block);  // no memory to keep it: give it back rather than lose it
        return;
    }
    FreeList& list = *entry;
    nextOf(block) = nullptr;
    if (list.tail != nullptr) {
        nextOf(list.tail) = block;
    } else {
        list.head = block;
    }
    list.tail = block;
    ++list.count;
}

void BufferPool::releaseFreeBlocks() {
    std::lock_guard lock(mutex_);
    for (auto& [size, list] : free_) {
        for (void* block = list.head; block != nullptr;) {
            void* next = nextOf(block);
            std::free(block);
            block = next;
        }
    }
    free_.clear();
}

std::size_t BufferPool::freeBlockCount(std::uint64_t blockSize) const {
    std::lock_guard lock(mutex_);
    const auto found = free_.find(blockSize);
    return found == free_.end() ? 0 : found->second.count;
}

}  // namespace cmp
