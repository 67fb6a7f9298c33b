#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace ostrel {
namespace queue_detail {

// Sleeps while `word` reads `seen`; may return early. Straight to the kernel on Linux: the
// standard library's atomic wait first spins and yields the processor a few times, which a
// worker that sleeps after nearly every task paid on every task, and which on a single processor
// never lets the producer it waits for run ahead of a real-time worker.
inline void sleepWhile(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
#if defined(__linux__)
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    (void)syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen,
                  nullptr, nullptr, 0);
#else
    word.wait(seen, std::memory_order_acquire);
#endif
}

inline void wake(std::atomic<std::uint32_t>& word, bool all) {
#if defined(__linux__)
    (void)syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE,
                  all ? INT32_MAX : 1, nullptr, nullptr, 0);
#else
    all ? word.notify_all() : word.notify_one();
#endif
}

}  // namespace queue_detail

// A priority queue that blocks takers while it is open and empty. Closing wakes every taker; a
// taker of a closed, empty queue gets a value-initialised T at once. The next put (or reopen)
// opens the queue again. The greatest priority is taken first; among equal priorities the
// order is open (this queue takes them first in, first out).
//
// Elements are kept in one first-in-first-out bucket per priority, so putting and taking cost
// the same however long the queue grows: producers use a handful of priorities, and a heap over
// thousands of queued elements would cost a cache miss per level on every take.
template <typename T, typename Priority = int>
class BlockingPriorityQueue {
public:
    BlockingPriorityQueue() = default;
    BlockingPriorityQueue(const BlockingPriorityQueue&) = delete;
    BlockingPriorityQueue& operator=(const BlockingPriorityQueue&) = delete;

    void put(T value, Priority priority) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            closed_ = false;
            bucketOf(priority).items.push_back(std::move(value));
            ++size_;
            waiting_.store(size_, std::memory_order_release);
            wake = announceLocked(false);
        }
        // One taker is enough for one element; takers of other elements are woken by theirs.
        if (wake) queue_detail::wake(wakeups_, false);
    }

    // The greatest element; blocks while the queue is open and empty.
    T take() {
        return take([](const T&) {});
    }

    // As take(), and calls `onTaken(value)` before the queue's lock is released, so a taker can
    // publish what it took without a moment in which the element is in neither place.
    template <typename OnTaken>
    T take(OnTaken&& onTaken) {
        std::unique_lock lock(mutex_);
        while (!closed_ && size_ == 0) {
            // Sleeps on the counter, not on a condition of the mutex: a thread woken from a
            // condition gets the mutex back marked contended, and its next release then costs a
            // system call even when nobody waits for it.
            const std::uint32_t seen = wakeups_.load(std::memory_order_relaxed);
            ++sleepers_;
            lock.unlock();
            queue_detail::sleepWhile(wakeups_, seen);
            lock.lock();
            // A put that wakes a taker takes one off the count at once, so that the puts after
            // it, before the taker runs, do not each call the kernel again. With the counter
            // unmoved nobody did: the return was spurious.
            if (wakeups_.load(std::memory_order_relaxed) == seen) --sleepers_;
        }
        if (size_ == 0) return T{};
        // Buckets run from the greatest priority down; the first non-empty one holds the answer.
        auto bucket = std::find_if(buckets_.begin(), buckets_.end(),
                                   [](const Bucket& b) { return !b.items.empty(); });
        T value = std::move(bucket->items.front());
        bucket->items.pop_front();
        --size_;
        waiting_.store(size_, std::memory_order_relaxed);
        onTaken(value);
        return value;
    }

    // Removes every element matching `predicate` and returns how many went. The removed
    // elements are destroyed after the lock is released.
    template <typename Predicate>
    std::size_t filter(Predicate predicate) {
        return extract(predicate).size();
    }

    // Removes every element matching `predicate` and hands them over, in the order they would
    // have been taken; the others keep their order.
    template <typename Predicate>
    std::vector<T> extract(Predicate predicate) {
        std::vector<T> removed;
        std::lock_guard lock(mutex_);
        for (Bucket& bucket : buckets_) {
            const auto end =
                std::stable_partition(bucket.items.begin(), bucket.items.end(),
                                      [&](const T& value) { return !predicate(value); });
            for (auto it = end; it != bucket.items.end(); ++it) removed.push_back(std::move(*it));
            bucket.items.erase(end, bucket.items.end());
        }
        size_ -= removed.size();
        waiting_.store(size_, std::memory_order_relaxed);
        return removed;
    }

    // True when an element matches `predicate`.
    template <typename Predicate>
    bool contains(Predicate predicate) const {
        std::lock_guard lock(mutex_);
        return std::any_of(buckets_.begin(), buckets_.end(), [&](const Bucket& bucket) {
            return std::any_of(bucket.items.begin(), bucket.items.end(), predicate);
        });
    }

    // Drops every element, closes the queue and wakes every taker.
    void close() {
        std::vector<Bucket> dropped;
        {
            std::lock_guard lock(mutex_);
            dropped.swap(buckets_);
            size_ = 0;
            waiting_.store(0, std::memory_order_relaxed);
            closed_ = true;
            (void)announceLocked(true);
        }
        queue_detail::wake(wakeups_, true);
    }

    void reopen() {
        std::lock_guard lock(mutex_);
        closed_ = false;
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return size_;
    }

    bool empty() const { return size() == 0; }

    // The size as last published, read without the lock: a hint for a taker that polls briefly
    // before it blocks, never a promise.
    std::size_t sizeHint() const { return waiting_.load(std::memory_order_acquire); }

private:
    struct Bucket {
        Priority priority;
        std::deque<T> items;
    };

    // Empty buckets are kept for the next element of their priority, up to a few: a producer
    // that makes up a new priority for every element must not grow the list without end.
    static constexpr std::size_t kKeptBuckets = 16;

    // Moves the counter a sleeping taker waits on and takes the takers to be woken (one, or
    // `all`) off the sleepers' count; true when a taker sleeps. With the lock held.
    bool announceLocked(bool all) {
        if (sleepers_ == 0) return false;
        sleepers_ = all ? 0 : sleepers_ - 1;
        wakeups_.fetch_add(1, std::memory_order_release);
        return true;
    }

    // The bucket of `priority`, made when missing; called with the lock held.
    Bucket& bucketOf(Priority priority) {
        auto it = std::find_if(buckets_.begin(), buckets_.end(),
                               [&](const Bucket& b) { return !(priority < b.priority); });
        if (it != buckets_.end() && !(it->priority < priority)) return *it;
        if (buckets_.size() >= kKeptBuckets) {
            buckets_.erase(std::remove_if(buckets_.begin(), buckets_.end(),
                                          [](const Bucket& b) { return b.items.empty(); }),
                           buckets_.end());
            it = std::find_if(buckets_.begin(), buckets_.end(),
                              [&](const Bucket& b) { return !(priority < b.priority); });
        }
        return *buckets_.insert(it, Bucket{priority, {}});
    }

    std::vector<Bucket> buckets_;  // by priority, greatest first
    std::size_t size_ = 0;
    alignas(64) std::atomic<std::size_t> waiting_{0};  // size_, published for sizeHint()
    mutable std::mutex mutex_;
    // Bumped, with the lock held, whenever a taker may have something to see; takers that
    // found nothing sleep until it moves. `sleepers_` (under the lock) counts those not yet
    // woken, so that a put wakes nobody when nobody sleeps; it may count a taker too many (one
    // woken spuriously, then by a put, before it runs), never too few.
    std::atomic<std::uint32_t> wakeups_{0};
    int sleepers_ = 0;
    bool closed_ = false;
};

}  // namespace ostrel
