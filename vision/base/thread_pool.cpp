#include "vision/base/thread_pool.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <exception>
#include <future>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "sdk/foundation/logger.h"
#include "sdk/foundation/sanitizers.h"

namespace ostrel {
namespace {

namespace logging = norvaso::common_code;

#if defined(NORVASO_THREAD_SANITIZER)
// The race detector's runtime guards its own state with spin locks that yield the processor
// with sched_yield, which never lets a holder of lower priority run: on a machine with fewer
// cores than workers, real-time workers waiting for such a lock starve its holder for seconds
// at a time. Race-detector builds therefore start with the normal policy.
constexpr bool kRealtimeByDefault = false;
#else
constexpr bool kRealtimeByDefault = true;
#endif

std::atomic<bool> realtimeSchedulingEnabled{kRealtimeByDefault};

// Worker i serves queue kServedQueue[i]: every queue has exactly one worker.
constexpr int kServedQueue[ThreadPool::kQueueCount] = {0, 2, 1};

void applyScheduling(int queue) {
    if (!ThreadPool::realtimeScheduling()) return;
    sched_param parameters{};
    parameters.sched_priority = ThreadPool::schedulingPriority(queue);
    // Without the right to real-time scheduling the worker keeps the normal policy.
    (void)pthread_setschedparam(pthread_self(), SCHED_RR, &parameters);
}

// A hint to the processor that this thread is polling.
inline void relaxProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#endif
}

// True when the calling thread may run on more than one processor. On a single one a polling
// worker only keeps the producer it waits for off the processor (a real-time worker keeps it off
// for the whole poll), so the poll would cost every task its length and never find work.
bool severalProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return true;
    return CPU_COUNT(&allowed) > 1;
}

void logTaskFailure(const PoolTaskData& task, const char* what) {
    logging::Logger::log(logging::LoggerLevelError, logging::category::Compute,
                         "pool task \"%s\" failed: %s", task.name.c_str(), what);
}

}  // namespace

void runPoolTask(PoolTaskData& task) {
    // A producer's own run takes the task as queuing would; a second run is refused.
    const bool first = task.completion.begin();
    task.waitTimer.stop();
    task.runTimer.start();
    task.state = PoolTaskData::kRunning;
    std::exception_ptr failure;
    if (!first) {
        logTaskFailure(task, "it ran before");
    } else {
        try {
            task.task();  // with a future taken, the callable's own exception goes there
        } catch (const std::exception& error) {
            failure = std::current_exception();
            logTaskFailure(task, error.what());
        } catch (...) {
            failure = std::current_exception();
            logTaskFailure(task, "an exception of unknown type");
        }
    }
    task.runTimer.stop();
    if (first) task.completion.finish(std::move(failure));
    // Last, so that whoever sees the task finished also sees everything it did.
    task.state = PoolTaskData::kFinished;
}

ThreadPool::ThreadPool(unsigned long threadCount) : threadCount_(threadCount) {
    for (int i = 0; i < kQueueCount; ++i) queues_.push_back(std::make_unique<Queue>());
    start(threadCount);
}

ThreadPool::~ThreadPool() { stop(); }

int ThreadPool::schedulingPriority(int queue) {
    static constexpr int kPriorities[kQueueCount] = {45, 35, 20};
    return queue >= 0 && queue < kQueueCount ? kPriorities[queue] : 0;
}

void ThreadPool::setRealtimeScheduling(bool enabled) { realtimeSchedulingEnabled = enabled; }

bool ThreadPool::realtimeScheduling() { return realtimeSchedulingEnabled; }

unsigned long ThreadPool::getThreadCount() const { return threadCount_; }

bool ThreadPool::isStopped() const { return stopped_; }

void ThreadPool::start(unsigned long) {
    std::lock_guard pool(poolMutex_);
    if (!stopped_) return;
    // A stop closed the queues; a closed queue would hand the new workers nothing at once.
    for (auto& queue : queues_) queue->reopen();
    try {
        for (int i = 0; i < kQueueCount; ++i) {
            auto worker = std::make_unique<WorkerThread>();
            worker->queueIndex = kServedQueue[i];
            WorkerThread& self = *worker;
            workers_.push_back(std::move(worker));
            self.thread = std::thread([this, &self] { workerLoop(self); });
        }
    } catch (...) {
        stopRequested_ = true;
        for (auto& queue : queues_) queue->close();
        joinWorkers();
        stopRequested_ = false;
        throw;
    }
    std::lock_guard lifecycle(lifecycleMutex_);
    threadCount_ = kQueueCount;
    stopRequested_ = false;
    stopped_ = false;
}

void ThreadPool::enqueue(PoolTask& task, TaskPriority priority) {
    const int queue = static_cast<int>(priority);
    if (queue < 0 || queue >= kQueueCount) {
        throw std::out_of_range("enqueue on queue " + std::to_string(queue) +
                                " of a pool with queues 0 to 2");
    }
    if (!task) throw std::invalid_argument("enqueue of an empty task");
    // The pool's state is read and acted on under one lock: a stop that completes between a
    // restart and the queuing sends this call round again to restart, never to a refusal.
    for (;;) {
        {
            std::lock_guard lifecycle(lifecycleMutex_);
            if (stopRequested_) return;  // a stop is draining the queues: the task is dropped
            if (!stopped_) {
                if (!task->completion.take()) {
                    throw std::future_error(std::future_errc::future_already_retrieved);
                }
                queues_[queue]->put(task, task->priority);
                return;
            }
        }
        try {
            start(threadCount_);
        } catch (const std::system_error&) {
            throw std::runtime_error("enqueue on stopped ThreadPool");
        }
    }
}

std::vector<PoolTask> ThreadPool::removeQueued(TaskPriority priority, std::int32_t type) {
    const int queue = static_cast<int>(priority);
    if (queue < 0 || queue >= kQueueCount) {
        throw std::out_of_range("removal from queue " + std::to_string(queue) + " of a pool with queues 0 to 2");
    }
    return queues_[queue]->extract([type](const PoolTask& task) { return task && task->type == type; });
}

bool ThreadPool::ownerBusy(int queue, long ownerId) {
    if (queues_[queue]->contains([&](const PoolTask& t) { return t->ownerId == ownerId; })) {
        return true;
    }
    for (auto& worker : workers_) {
        if (worker->queueIndex != queue) continue;
        std::lock_guard lock(worker->mutex);
        const PoolTask& current = worker->currentTask;
        if (current->ownerId == ownerId && current->state != PoolTaskData::kFinished) return true;
    }
    return false;
}

void ThreadPool::stopForId(long ownerId) {
    std::lock_guard pool(poolMutex_);
    for (auto& queue : queues_) {
        queue->filter([&](const PoolTask& t) { return t->ownerId == ownerId; });
    }
    activityWaiters_.fetch_add(1, std::memory_order_seq_cst);
    for (int queue = kQueueCount - 1; queue >= 0; --queue) {
        std::unique_lock lock(activityMutex_);
        activity_.wait(lock, [&] { return !ownerBusy(queue, ownerId); });
    }
    activityWaiters_.fetch_sub(1, std::memory_order_seq_cst);
}

void ThreadPool::stop() {
    std::lock_guard pool(poolMutex_);
    {
        std::lock_guard lifecycle(lifecycleMutex_);
        stopRequested_ = true;
    }
    for (auto& queue : queues_) queue->close();
    joinWorkers();
    std::lock_guard lifecycle(lifecycleMutex_);
    stopped_ = true;
    stopRequested_ = false;
}

void ThreadPool::joinWorkers() {
    for (auto& worker : workers_) {
        if (worker->thread.joinable()) worker->thread.join();
    }
    workers_.clear();
}

void ThreadPool::signalActivity() {
    // Only a waiting stopForId needs the signal; it counts itself in before it checks, so a
    // worker that sees no waiter here finished before that check and is seen by it.
    if (activityWaiters_.load(std::memory_order_seq_cst) == 0) return;
    { std::lock_guard lock(activityMutex_); }
    activity_.notify_all();
}

void ThreadPool::awaitWorkBriefly(const Queue& queue) const {
    // Producers often queue the next task right after the last one ended; a worker that slept
    // at once would cost that task a wake-up. The poll is short: the worker may run at a
    // real-time priority, above the thread that would queue the task.
    std::chrono::steady_clock::time_point until{};
    for (int polls = 1; queue.sizeHint() == 0 && !stopRequested_.load(std::memory_order_relaxed); ++polls) {
        relaxProcessor();
        if (polls % 64 != 0) continue;
        const auto now = std::chrono::steady_clock::now();  // not read at all while work waits
        if (until == std::chrono::steady_clock::time_point{}) {
            until = now + kBriefWait;
        } else if (now > until) {
            return;
        }
    }
}

void ThreadPool::workerLoop(WorkerThread& worker) {
    applyScheduling(worker.queueIndex);
    Queue& queue = *queues_[worker.queueIndex];
    const bool poll = severalProcessors();
    while (!stopRequested_) {
        if (poll) awaitWorkBriefly(queue);
        // The task becomes the worker's current task while the queue is still locked: a
        // stopForId that no longer finds it queued then finds it here, never in between.
        PoolTask previous;
        PoolTask task = queue.take([&](const PoolTask& taken) {
            if (!taken || taken->state == PoolTaskData::kNotScheduled) return;
            std::lock_guard lock(worker.mutex);
            previous = std::exchange(worker.currentTask, taken);
        });
        previous.reset();  // may end the last task's captures: not under any pool lock
        if (stopRequested_ && queue.empty()) break;
        if (task && task->state != PoolTaskData::kNotScheduled) runPoolTask(*task);
        task.reset();
        signalActivity();
    }
}

}  // namespace ostrel
