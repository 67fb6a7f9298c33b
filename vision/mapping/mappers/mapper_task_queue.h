#pragma once

// The pool side of a mapper: its requests run inline (synchronous) or as tasks of the compute
// engine's pool (medium queue, the single mapping worker) under the queue's own owner id, a
// process-wide serial far above the ids trackers and services count from, so that two trackers
// that report one id never stop each other's tasks.
//
// Threads: enqueue may be called from any thread, a running task included; stop and the
// destructor must not be called from a task of this queue. While a stop is under way (and for
// good once the destructor runs) enqueue drops new work, so a task that runs while the stop
// waits cannot chain work behind it.

#include <atomic>
#include <functional>

namespace ostrel {

class MapperTaskQueue {
public:
    explicit MapperTaskQueue(bool synchronous);
    // close.
    ~MapperTaskQueue();
    MapperTaskQueue(const MapperTaskQueue&) = delete;
    MapperTaskQueue& operator=(const MapperTaskQueue&) = delete;

    // Runs `work` now (synchronous) or queues it as a task named `name`; dropped while a stop is
    // under way.
    void enqueue(const char* name, std::function<void()> work);
    // Drops the queued tasks and returns once none of them runs; later requests are taken again.
    void stop();
    // stop for good: nothing is queued any more. The owning mapper calls it first thing in its
    // destructor, before its other members go.
    void close();

    bool synchronous() const { return synchronous_; }
    long ownerId() const { return ownerId_; }

private:
    const bool synchronous_;
    const long ownerId_;
    std::atomic<int> stopping_{0};
};

}  // namespace ostrel
