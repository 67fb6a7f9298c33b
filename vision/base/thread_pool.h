#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/foundation/timer.h"
#include "vision/base/blocking_priority_queue.h"
#include "vision/base/pool_task_completion.h"
#include "vision/base/pool_task_function.h"

namespace ostrel {

// Shared state of one unit of work for the thread pool. The producer fills it, sets `state` to
// kQueued, starts `waitTimer` and enqueues it; after that only the pool touches it until
// `state` reads kFinished. `priority` and `ownerId` must not change once it is queued.
struct PoolTaskData {
    enum State : std::int32_t { kNotScheduled = 0, kQueued = 1, kRunning = 2, kFinished = 3 };

    PoolTaskData() = default;
    template <typename Callable>
    explicit PoolTaskData(Callable&& callable) : task(std::forward<Callable>(callable)) {}

    PoolTaskFunction task;
    std::string name = "UNNAMED";
    // What kind of work it is, so that a producer can drop its stale tasks of one kind
    // (removeQueued); 0 unless the producer says otherwise.
    std::int32_t type = 0;
    std::int32_t priority = 0;  // within a queue, a task of greater priority runs first
    norvaso::common_code::Timer waitTimer;
    norvaso::common_code::Timer runTimer;
    std::atomic<std::int32_t> state{kNotScheduled};
    std::int64_t ownerId = -1;
    // Valid once the task is queued (or run by its producer), so a task is queued once; ready
    // when its run has ended, holding the exception it ended with. A producer that wants a
    // std::future takes it from `task` before queuing; the exception then goes there.
    PoolTaskCompletion completion;
};

using PoolTask = std::shared_ptr<PoolTaskData>;

// Runs `task` on the calling thread with the steps a worker applies: wait timer stopped, run
// timer started, running, the callable, run timer stopped, finished. Producers that may run a
// task themselves instead of queuing it call this. An exception of the callable is logged at
// level ERROR and kept in `completion` (unless the producer took the task's future, which then
// receives it) and never escapes; a task that already ran is not run again.
void runPoolTask(PoolTaskData& task);

// The queue index a task goes to. Queue 0 is served at the highest thread priority, queue 2
// (recognition, plane detection) at the lowest; queue 1 takes mapping work.
enum TaskPriority : int {
    TaskPriorityHigh = 0,
    TaskPriorityMedium = 1,
    TaskPriorityLow = 2,
};

// The vision engine's worker pool: three priority queues, each served by one worker thread at
// a fixed real-time priority. Tasks carry an owner id so that an owner can drop its queued
// tasks and wait for its running ones.
class ThreadPool {
public:
    static constexpr int kQueueCount = 3;

    // The count is kept for reference only: the pool always runs one worker per queue.
    explicit ThreadPool(unsigned long threadCount);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Starts the three workers when the pool is stopped; otherwise does nothing.
    void start(unsigned long threadCount);
    // Queues `task` on queue `priority`, restarting a stopped pool first (also when another
    // thread's stop completes meanwhile). While a stop is in progress the task is dropped.
    // Throws std::out_of_range for a queue index outside 0..2, std::invalid_argument for an
    // empty pointer, std::future_error when the task was queued or run before, std::runtime_error
    // "enqueue on stopped ThreadPool" when the pool cannot start its workers.
    void enqueue(PoolTask& task, TaskPriority priority);
    // Takes every task of `type` that waits in queue `priority` out of it and hands them over
    // (the caller's reference is then the last one); the other tasks keep their order. A task
    // that has started is not touched. A taken task never runs and never finishes: nobody may
    // be waiting for it. Throws std::out_of_range for a queue index outside 0..2.
    std::vector<PoolTask> removeQueued(TaskPriority priority, std::int32_t type);
    // Drops the owner's queued tasks and returns once none of its tasks is queued or running.
    // A task must not call it with its own owner id.
    void stopForId(long ownerId);
    // Drops every queued task, wakes and joins the workers. A task must not call it.
    void stop();

    unsigned long getThreadCount() const;
    bool isStopped() const;

    // Scheduling priority (SCHED_RR) of the worker serving `queue`: 45, 35, 20.
    static int schedulingPriority(int queue);
    // Whether workers started from now on ask for real-time scheduling (default on, off in
    // race-detector builds). Where the system refuses it they run at normal priority.
    static void setRealtimeScheduling(bool enabled);
    static bool realtimeScheduling();

private:
    struct WorkerThread {
        std::thread thread;
        int queueIndex = 0;
        PoolTask currentTask = std::make_shared<PoolTaskData>();
        std::mutex mutex;  // guards currentTask
    };
    using Queue = BlockingPriorityQueue<PoolTask, std::int32_t>;

    // How long a worker whose queue ran empty polls it before it blocks; a worker that may run
    // on one processor only blocks at once.
    static constexpr std::chrono::microseconds kBriefWait{5};

    void workerLoop(WorkerThread& worker);
    // Returns once `queue` holds something, a stop is asked for, or kBriefWait passed.
    void awaitWorkBriefly(const Queue& queue) const;
    void joinWorkers();
    // True while `ownerId` has a task queued in, or running from, queue `queue`.
    bool ownerBusy(int queue, long ownerId);
    void signalActivity();

    std::vector<std::unique_ptr<WorkerThread>> workers_;
    std::vector<std::unique_ptr<Queue>> queues_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> stopped_{true};
    std::atomic<unsigned long> threadCount_;
    std::mutex poolMutex_;  // serialises start, stop and stopForId
    // Orders an enqueue against a stop: a task is either put before the stop drains the
    // queues, or it sees the stop.
    std::mutex lifecycleMutex_;
    // Signalled whenever a worker finishes with a task while a stopForId waits.
    std::mutex activityMutex_;
    std::condition_variable activity_;
    std::atomic<int> activityWaiters_{0};
};

}  // namespace ostrel
