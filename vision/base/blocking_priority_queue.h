#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <vector>

namespace ostrel {

// A max-heap by priority that blocks takers while it is open and empty. Closing wakes every
// taker; a taker of a closed, empty queue gets a value-initialised T at once. The next put (or
// reopen) opens the queue again. Among equal priorities the order is open.
template <typename T, typename Priority = int>
class BlockingPriorityQueue {
public:
    BlockingPriorityQueue() = default;
    BlockingPriorityQueue(const BlockingPriorityQueue&) = delete;
    BlockingPriorityQueue& operator=(const BlockingPriorityQueue&) = delete;

    void put(T value, Priority priority) {
        {
            std::lock_guard lock(mutex_);
            closed_ = false;
            heap_.push_back(Entry{priority, std::move(value)});
            std::push_heap(heap_.begin(), heap_.end(), lower);
        }
        notEmpty_.notify_all();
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
        notEmpty_.wait(lock, [this] { return closed_ || !heap_.empty(); });
        if (heap_.empty()) return T{};
        std::pop_heap(heap_.begin(), heap_.end(), lower);
        T value = std::move(heap_.back().value);
        heap_.pop_back();
        onTaken(value);
        return value;
    }

    // Removes every element matching `predicate` and returns how many went. The removed
    // elements are destroyed after the lock is released.
    template <typename Predicate>
    std::size_t filter(Predicate predicate) {
        std::vector<Entry> removed;
        std::lock_guard lock(mutex_);
        const auto end = std::partition(heap_.begin(), heap_.end(), [&](const Entry& entry) {
            return !predicate(entry.value);
        });
        removed.assign(std::make_move_iterator(end), std::make_move_iterator(heap_.end()));
        heap_.erase(end, heap_.end());
        std::make_heap(heap_.begin(), heap_.end(), lower);
        return removed.size();
    }

    // True when an element matches `predicate`.
    template <typename Predicate>
    bool contains(Predicate predicate) const {
        std::lock_guard lock(mutex_);
        return std::any_of(heap_.begin(), heap_.end(),
                           [&](const Entry& entry) { return predicate(entry.value); });
    }

    // Drops every element, closes the queue and wakes every taker.
    void close() {
        std::vector<Entry> dropped;
        {
            std::lock_guard lock(mutex_);
            dropped.swap(heap_);
            closed_ = true;
        }
        notEmpty_.notify_all();
    }

    void reopen() {
        std::lock_guard lock(mutex_);
        closed_ = false;
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return heap_.size();
    }

    bool empty() const { return size() == 0; }

private:
    // The priority is kept beside the value, so ordering the heap reads only the heap.
    struct Entry {
        Priority priority;
        T value;
    };
    static bool lower(const Entry& a, const Entry& b) { return a.priority < b.priority; }

    std::vector<Entry> heap_;
    mutable std::mutex mutex_;
    std::condition_variable notEmpty_;
    bool closed_ = false;
};

}  // namespace ostrel
