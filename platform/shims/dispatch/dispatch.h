#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace norvaso::dispatch {

using Block = std::function<void()>;

// How urgent a queue's work is. Kept for what callers ask; the stand-in runs every queue on a
// thread of normal priority.
enum class QualityOfService {
    UserInteractive,
    UserInitiated,
    Default,
    Utility,
    Background,
};

namespace detail {
class QueueState;
}

// A queue of blocks. A serial queue runs its blocks one at a time in the order queued, on a
// worker thread of its own; the global queue runs them on a small pool; the main queue keeps
// them until the thread that plays the main thread drains it (drainMainQueue).
//
// Threads: async from any thread. A block that throws is logged and the queue goes on.
class Queue {
  public:
    // A serial queue. Its worker ends once the last handle is gone and the queued blocks ran.
    static std::shared_ptr<Queue> createSerial(std::string label,
                                               QualityOfService quality = QualityOfService::Default);
    // The process's default global queue (concurrent).
    static Queue& global();
    // The process's main queue.
    static Queue& main();

    ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    void async(Block block);
    const std::string& label() const;
    QualityOfService qualityOfService() const;
    // True when the calling thread is running a block of this queue (or, for the main queue,
    // is draining it).
    bool isCurrent() const;

  private:
    friend std::size_t drainMainQueue();
    friend class Group;
    explicit Queue(std::shared_ptr<detail::QueueState> state);
    std::shared_ptr<detail::QueueState> state_;
};

// Runs the blocks queued on the main queue on the calling thread, also those they queue, until
// none is left; returns how many ran.
std::size_t drainMainQueue();

// Called on a queue's thread after each block of a serial or global queue, for the platform
// stand-ins that keep per-thread state a block must not leave behind (the current graphics
// context). Set once, before queues run blocks; null removes it.
using BlockEndHook = void (*)();
void setBlockEndHook(BlockEndHook hook);

// Counts work in flight across queues.
//
// Threads: every operation from any thread.
class Group {
  public:
    Group();
    ~Group();
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    void enter();
    // A leave without an enter is misuse: logged and ignored.
    void leave();
    // Waits until all the work entered has left; false when `timeout` passed first.
    bool wait(std::chrono::nanoseconds timeout);
    void waitForever();
    // Queues `block` on `queue` once the group is empty (at once when it is now).
    void notify(Queue& queue, Block block);
    // Enters, queues `block` on `queue` and leaves once it ran.
    void async(Queue& queue, Block block);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// A counting semaphore.
class Semaphore {
  public:
    explicit Semaphore(long value = 0);
    void signal();
    // False when `timeout` passed without a signal.
    bool wait(std::chrono::nanoseconds timeout);
    void waitForever();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long value_;
};

}  // namespace norvaso::dispatch
