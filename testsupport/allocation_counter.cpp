// Replaces the global allocation functions of the binary to count allocations and the bytes they
// hold; blocks come from malloc (aligned_alloc for over-aligned types), so sanitizers still see
// every one.
#include "testsupport/allocation_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void* countedAllocation(std::size_t size, std::size_t alignment) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    void* block = alignment > alignof(std::max_align_t)
                      ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                      : std::malloc(size);
    if (block == nullptr) throw std::bad_alloc();
    const long long live = liveBytes += static_cast<long long>(malloc_usable_size(block));
    long long peak = peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
    return block;
}

void release(void* block) {
    if (block == nullptr) return;
    liveBytes -= static_cast<long long>(malloc_usable_size(block));
    std::free(block);
}
}  // namespace

namespace norvaso::testing {
long allocationCount() { return allocations.load(std::memory_order_relaxed); }
long long restartHeapPeak() {
    const long long live = liveBytes.load();
    peakBytes = live;
    return live;
}
long long heapPeak() { return peakBytes.load(); }
}  // namespace norvaso::testing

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
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
