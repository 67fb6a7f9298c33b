#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
// them until the main thread's loop runs them (MainQueue::runUntil) or a thread drains it
// (drainMainQueue).
//
// Threads: async and sync from any thread. A block that throws is logged and the queue goes on.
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
    // Runs `block` on this queue and waits until it ran. A sync onto the queue whose block is
    // running on the calling thread would wait for itself forever: it is refused (logged, the
    // block does not run, false). On the main queue, a sync from the main thread (or from a
    // thread draining it) runs the block inline; from another thread it wakes the main loop.
    bool sync(Block block);
    const std::string& label() const;
    QualityOfService qualityOfService() const;
    // True when the calling thread is running a block of this queue (or, for the main queue,
    // is draining it).
    bool isCurrent() const;

  private:
    friend std::size_t drainMainQueue();
    friend class MainQueue;
    friend class Group;
    explicit Queue(std::shared_ptr<detail::QueueState> state);
    std::shared_ptr<detail::QueueState> state_;
};

// Runs the blocks queued on the main queue on the calling thread, also those they queue, until
// none is left; returns how many ran.
std::size_t drainMainQueue();

// The main queue as the process's main loop sees it. Its blocks run in the default GLib main
// context (where windows and web views run later); the thread that runs that context is the
// main thread. A block queued from anywhere wakes the context.
//
// Threads: isMainThread, async and sync from any thread; runUntil on one thread only.
class MainQueue {
  public:
    static Queue& queue() { return Queue::main(); }
    // Makes the calling thread the main thread (the first runUntil does it too).
    static void becomeMainThread();
    static bool isMainThread();
    // Runs the main context on the calling thread (which becomes the main thread) until
    // `predicate` answers true, checked after every event and at least every few milliseconds;
    // false when `timeout` passed first.
    static bool runUntil(const std::function<bool()>& predicate, std::chrono::nanoseconds timeout);
};

// A queue of operations run on up to a given number of threads at once, in the order added.
//
// Threads: every operation from any thread. The destructor waits for the operations queued.
class OperationQueue {
  public:
    // `maxConcurrentOperationCount` below 1 means as many threads as the machine has cores.
    explicit OperationQueue(std::string name = {}, int maxConcurrentOperationCount = 1);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(Block block);
    // Operations not started yet are dropped; running ones finish.
    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();
    // Queued and running operations.
    std::size_t operationCount() const;
    int maxConcurrentOperationCount() const { return limit_; }
    const std::string& name() const { return name_; }
    // True on a thread running an operation of this queue.
    bool isCurrent() const;

  private:
    void work();
    const std::string name_;
    const int limit_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> pending_;
    std::size_t running_ = 0;
    bool closing_ = false;
    std::vector<std::thread> workers_;
};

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
