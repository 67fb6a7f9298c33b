#pragma once

// Helpers for tests that queue work on a ThreadPool.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "vision/base/thread_pool.h"

namespace ostrel::testing {

// A task as a producer prepares it for queuing: state queued, wait timer running.
inline PoolTask makeTask(std::function<void()> body, std::int64_t owner = -1,
                         std::int32_t priority = 0) {
    auto task = std::make_shared<PoolTaskData>(std::move(body));
    task->ownerId = owner;
    task->priority = priority;
    task->state = PoolTaskData::kQueued;
    task->waitTimer.start();
    return task;
}

// Polls until the task reaches `state`; false when it has not within `patience`.
inline bool waitForState(const PoolTask& task, std::int32_t state,
                         std::chrono::milliseconds patience = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (task->state.load() != state) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace ostrel::testing
