// The platform's queue hops, against the bare hand-offs they stand on: an async hop onto a
// serial queue and back against a mutex-and-condition-variable hand-off between two threads,
// and a sync hop onto the main queue against g_main_context_invoke with a condition variable.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/shims/dispatch/dispatch.h"

namespace {

using norvaso::dispatch::MainQueue;
using norvaso::dispatch::Queue;
using norvaso::dispatch::Semaphore;

void BM_SerialQueueAsyncHopAndBack(benchmark::State& state) {
    auto queue = Queue::createSerial("com.norvaso.bench.hop");
    Semaphore back;
    for (auto _ : state) {
        queue->async([&back] { back.signal(); });
        back.waitForever();
    }
}
BENCHMARK(BM_SerialQueueAsyncHopAndBack)->UseRealTime();

void BM_BareConditionVariableHandOff(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable changed;
    bool request = false;
    bool reply = false;
    bool stop = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return request || stop; });
            if (stop) return;
            request = false;
            reply = true;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(mutex);
        request = true;
        changed.notify_all();
        changed.wait(lock, [&] { return reply; });
        reply = false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    changed.notify_all();
    worker.join();
}
BENCHMARK(BM_BareConditionVariableHandOff)->UseRealTime();

// The main loop runs on a thread of its own while the benchmark thread hops onto it.
class MainLoopThread {
  public:
    // Returns once the loop runs, so no hop finds the context free and runs inline.
    MainLoopThread()
        : thread_([this] {
              MainQueue::runUntil(
                  [this] {
                      running_.signal();
                      return stop_.load();
                  },
                  std::chrono::hours(1));
          }) {
        running_.waitForever();
    }
    ~MainLoopThread() {
        stop_ = true;
        g_main_context_wakeup(g_main_context_default());
        thread_.join();
    }

  private:
    Semaphore running_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_MainQueueSyncFromAnotherThread(benchmark::State& state) {
    MainLoopThread loop;
    long counter = 0;
    for (auto _ : state) {
        MainQueue::queue().sync([&counter] { ++counter; });
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_MainQueueSyncFromAnotherThread)->UseRealTime();

struct Invocation {
    std::mutex mutex;
    std::condition_variable done;
    bool ran = false;
    long counter = 0;
};

gboolean runInvocation(gpointer data) {
    auto* invocation = static_cast<Invocation*>(data);
    std::lock_guard<std::mutex> lock(invocation->mutex);
    ++invocation->counter;
    invocation->ran = true;
    invocation->done.notify_all();
    return G_SOURCE_REMOVE;
}

void BM_BareMainContextInvoke(benchmark::State& state) {
    MainLoopThread loop;
    Invocation invocation;
    for (auto _ : state) {
        g_main_context_invoke(g_main_context_default(), runInvocation, &invocation);
        std::unique_lock<std::mutex> lock(invocation.mutex);
        invocation.done.wait(lock, [&] { return invocation.ran; });
        invocation.ran = false;
    }
}
BENCHMARK(BM_BareMainContextInvoke)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
