// The vision engine's concurrency primitives against the plain standard forms in the same run:
// the thread pool's hand-off (enqueue to start, p50 and p99) and throughput of 100,000 empty
// tasks per queue against a bare condition-variable hand-off; reader pairs of the
// reader/writer guard against std::shared_mutex; a 640x480 scratch buffer against malloc/free.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/base/read_write_guard.h"
#include "vision/base/thread_pool.h"
#include "vision/compute/engine/scratch_buffer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBatch = 100000;
// The pool's hand-off latency against the bare one's, p50 and p99.
constexpr double kLatencyGoal = 1.0;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Consumer threads taking callables from one deque under a mutex and condition variable: the
// least a hand-off to other threads costs. It gets as many consumers as the pool has workers.
class BareHandoff {
public:
    explicit BareHandoff(int consumers) {
        for (int i = 0; i < consumers; ++i) threads_.emplace_back([this] { run(); });
    }
    ~BareHandoff() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ready_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    void put(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
        }
        ready_.notify_one();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return done_ || !queue_.empty(); });
            if (queue_.empty()) return;
            std::function<void()> work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            work();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool done_ = false;
    std::vector<std::thread> threads_;
};

ostrel::ThreadPool& pool() {
    static ostrel::ThreadPool* const instance = new ostrel::ThreadPool(3);
    return *instance;
}

BareHandoff& bare() {
    static BareHandoff* const instance = new BareHandoff(ostrel::ThreadPool::kQueueCount);
    return *instance;
}

void spinUntil(const std::atomic<bool>& flag) {
    while (!flag.load(std::memory_order_acquire)) {
    }
}

void reportPercentiles(benchmark::State& state, std::vector<double>& latencies) {
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) return;
    state.counters["p50_ns"] = latencies[latencies.size() / 2];
    state.counters["p99_ns"] = latencies[latencies.size() * 99 / 100];
}

void BM_PoolLatency(benchmark::State& state) {
    const auto queue = static_cast<ostrel::TaskPriority>(state.range(0));
    std::vector<double> latencies;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::int64_t started = 0;
        auto task = std::make_shared<ostrel::PoolTaskData>([&] {
            started = nowNs();
            done.store(true, std::memory_order_release);
        });
        task->state = ostrel::PoolTaskData::kQueued;
        const std::int64_t queued = nowNs();
        pool().enqueue(task, queue);
        spinUntil(done);
        latencies.push_back(static_cast<double>(started - queued));
    }
    reportPercentiles(state, latencies);
}
BENCHMARK(BM_PoolLatency)->Arg(0)->Arg(1)->Arg(2)->Iterations(20000);

void BM_BareLatency(benchmark::State& state) {
    std::vector<double> latencies;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::int64_t started = 0;
        const std::int64_t queued = nowNs();
        bare().put([&] {
            started = nowNs();
            done.store(true, std::memory_order_release);
        });
        spinUntil(done);
        latencies.push_back(static_cast<double>(started - queued));
    }
    reportPercentiles(state, latencies);
}
BENCHMARK(BM_BareLatency)->Iterations(20000);

void poolBatch(ostrel::TaskPriority queue) {
    std::atomic<int> remaining{kBatch};
    std::atomic<bool> done{false};
    for (int i = 0; i < kBatch; ++i) {
        auto task = std::make_shared<ostrel::PoolTaskData>([&] {
            if (remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                done.store(true, std::memory_order_release);
            }
        });
        task->state = ostrel::PoolTaskData::kQueued;
        pool().enqueue(task, queue);
    }
    spinUntil(done);
}

// Batches swing with whatever else the machine runs: both sides are repeated and compared by
// their fastest repetition.
void fastestOfFive(benchmark::internal::Benchmark* benchmark) {
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// Each side runs one batch before the timing, so that neither pays for growing the heap.
void BM_PoolThroughput(benchmark::State& state) {
    const auto queue = static_cast<ostrel::TaskPriority>(state.range(0));
    poolBatch(queue);
    for (auto _ : state) poolBatch(queue);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PoolThroughput)->Arg(0)->Arg(1)->Arg(2)->Apply(fastestOfFive);

void bareBatch() {
    std::atomic<int> remaining{kBatch};
    std::atomic<bool> done{false};
    for (int i = 0; i < kBatch; ++i) {
        bare().put([&] {
            if (remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                done.store(true, std::memory_order_release);
            }
        });
    }
    spinUntil(done);
}

void BM_BareThroughput(benchmark::State& state) {
    bareBatch();
    for (auto _ : state) bareBatch();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BareThroughput)->Apply(fastestOfFive);

ostrel::ReadWriteInternal guard;
std::shared_mutex sharedMutex;

void BM_GuardReaderPair(benchmark::State& state) {
    for (auto _ : state) {
        guard.addReader();
        guard.removeReader();
    }
}
BENCHMARK(BM_GuardReaderPair)->Threads(1)->Threads(4)->UseRealTime();

void BM_SharedMutexReaderPair(benchmark::State& state) {
    for (auto _ : state) {
        sharedMutex.lock_shared();
        sharedMutex.unlock_shared();
    }
}
BENCHMARK(BM_SharedMutexReaderPair)->Threads(1)->Threads(4)->UseRealTime();

constexpr std::size_t kVgaBytes = 640 * 480;

void BM_ScratchBuffer640x480(benchmark::State& state) {
    for (auto _ : state) {
        cmp::Buffer<unsigned char> buffer(kVgaBytes);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_ScratchBuffer640x480);

void BM_Malloc640x480(benchmark::State& state) {
    for (auto _ : state) {
        void* block = std::malloc(kVgaBytes);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}
BENCHMARK(BM_Malloc640x480);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(
        argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
            for (int queue = 0; queue < ostrel::ThreadPool::kQueueCount; ++queue) {
                const std::string q = std::to_string(queue);
                for (const char* counter : {"p50_ns", "p99_ns"}) {
                    r.ratio("pool/bare hand-off " + std::string(counter) + ", queue " + q,
                            r.counter("BM_PoolLatency/" + q, counter),
                            r.counter("BM_BareLatency", counter), kLatencyGoal);
                }
                r.ratio("pool/bare time for 100000 empty tasks, queue " + q,
                        r.time("BM_PoolThroughput/" + q), r.time("BM_BareThroughput"), 3.0);
            }
            for (const char* threads : {"threads:1", "threads:4"}) {
                r.ratio(std::string("guard/shared_mutex reader pair, ") + threads,
                        r.time(std::string("BM_GuardReaderPair/") + threads),
                        r.time(std::string("BM_SharedMutexReaderPair/") + threads), 1.0);
            }
            r.ratio("scratch buffer/malloc+free, 640x480 bytes", r.time("BM_ScratchBuffer640x480"),
                    r.time("BM_Malloc640x480"), 1.0);
        });
}
