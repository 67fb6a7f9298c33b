#include "vision/slam/tracking/pool_pair.h"

#include <chrono>
#include <exception>
#include <memory>

#include "vision/base/thread_pool.h"
#include "vision/compute/engine/compute_engine.h"

namespace ostrel {

std::int32_t initialiserTaskType(long ownerId) {
    return static_cast<std::int32_t>(0x52000000L + (ownerId & 0xffffffL));
}

void runPairOnPool(long ownerId, std::int32_t taskType, const char* name, const std::function<void()>& first,
                   const std::function<void()>& second) {
    ThreadPool& pool = *cmp::ComputeEngine::get_instance()->getThreadPool();
    auto task = std::make_shared<PoolTaskData>(first);
    task->name = name;
    task->type = taskType;
    task->ownerId = ownerId;
    task->state = PoolTaskData::kQueued;
    task->waitTimer.start();
    bool queued = true;
    try {
        pool.enqueue(task, TaskPriorityHigh);
    } catch (const std::exception&) {
        queued = false;  // no pool to run it: it runs here
    }
    second();
    if (!queued || !task->completion.valid()) {
        first();
        return;
    }
    for (PoolTask& taken : pool.removeQueued(TaskPriorityHigh, taskType)) runPoolTask(*taken);
    while (task->completion.wait_for(std::chrono::milliseconds(20)) == std::future_status::timeout) {
        if (task->state.load() == PoolTaskData::kQueued && pool.isStopped()) {
            first();
            return;
        }
    }
}

}  // namespace ostrel
