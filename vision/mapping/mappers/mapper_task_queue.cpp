#include "vision/mapping/mappers/mapper_task_queue.h"

#include <memory>
#include <utility>

#include "vision/base/thread_pool.h"
#include "vision/compute/engine/compute_engine.h"

namespace ostrel {

namespace {

constexpr long kOwnerIdBase = 1L << 40;
std::atomic<long> g_nextOwnerId{0};

ThreadPool& pool() { return *cmp::ComputeEngine::get_instance()->getThreadPool(); }

}  // namespace

MapperTaskQueue::MapperTaskQueue(bool synchronous)
    : synchronous_(synchronous), ownerId_(kOwnerIdBase + g_nextOwnerId.fetch_add(1, std::memory_order_relaxed)) {}

MapperTaskQueue::~MapperTaskQueue() { close(); }

void MapperTaskQueue::close() {
    stopping_.fetch_add(1, std::memory_order_seq_cst);
    if (!synchronous_) pool().stopForId(ownerId_);
}

void MapperTaskQueue::enqueue(const char* name, std::function<void()> work) {
    if (synchronous_) {
        work();
        return;
    }
    if (stopping_.load(std::memory_order_seq_cst) > 0) return;
    auto task = std::make_shared<PoolTaskData>(std::move(work));
    task->name = name;
    task->ownerId = ownerId_;
    task->state = PoolTaskData::kQueued;
    task->waitTimer.start();
    pool().enqueue(task, TaskPriorityMedium);
}

void MapperTaskQueue::stop() {
    if (synchronous_) return;
    stopping_.fetch_add(1, std::memory_order_seq_cst);
    pool().stopForId(ownerId_);
    stopping_.fetch_sub(1, std::memory_order_seq_cst);
}

}  // namespace ostrel
