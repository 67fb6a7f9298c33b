// Inserting descriptors into the existing trees of a forest above its image limit: each tree is
// turned into its tree form, takes the new descriptors one by one and is written back. With the
// pool, one task per tree runs on queue 0 and the adding thread waits; a task the pool never
// runs is run by the adding thread, so no tree misses the update.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "sdk/foundation/logger.h"
#include "vision/base/thread_pool.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/recognition/random_forest.h"
#include "vision/recognition/random_forest_trees.h"

namespace ostrel {

namespace {

namespace logging = norvaso::common_code;

// The per-tree jobs of one add_images call. A job is run exactly once: by the pool's worker
// when it gets there first, else by the adding thread once the pool has let go of the task.
class Batch {
public:
    enum State { Pending, Running, Done, Abandoned };

    Batch(unsigned jobs, std::function<void(unsigned)> work) : states_(jobs, Pending), work_(std::move(work)) {}

    // Runs job `job` unless someone else has taken it.
    void runFromPool(unsigned job) {
        {
            std::lock_guard lock(mutex_);
            if (states_[job] != Pending) return;
            states_[job] = Running;
        }
        runAndFinish(job);
    }

    // The pool released a task without running it.
    void abandon(unsigned job) {
        {
            std::lock_guard lock(mutex_);
            if (states_[job] != Pending) return;
            states_[job] = Abandoned;
        }
        changed_.notify_all();
    }

    // Waits until every job is done, running abandoned ones here. When `poolStopped` says the
    // pool has stopped, jobs still pending are taken too: a stopped pool runs nothing.
    void finish(const std::function<bool()>& poolStopped) {
        std::unique_lock lock(mutex_);
        for (;;) {
            bool done = true;
            for (unsigned job = 0; job < states_.size(); ++job) {
                if (states_[job] == Abandoned) {
                    states_[job] = Running;
                    lock.unlock();
                    runAndFinish(job);
                    lock.lock();
                }
                done = done && states_[job] == Done;
            }
            if (done) return;
            if (changed_.wait_for(lock, std::chrono::milliseconds(50)) == std::cv_status::timeout && poolStopped()) {
                for (auto& state : states_) {
                    if (state == Pending) state = Abandoned;
                }
            }
        }
    }

private:
    void runAndFinish(unsigned job) {
        try {
            work_(job);
        } catch (const std::exception& error) {
            logging::Logger::log(logging::LoggerLevelError, logging::category::Recognition,
                                 "random forest insertion into tree %u failed: %s", job, error.what());
        }
        {
            std::lock_guard lock(mutex_);
            states_[job] = Done;
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<State> states_;
    std::function<void(unsigned)> work_;
};

// Held only by the pool task's callable: when the pool destroys a task it did not run, the
// ticket tells the batch.
class Ticket {
public:
    Ticket(std::shared_ptr<Batch> batch, unsigned job) : batch_(std::move(batch)), job_(job) {}
    ~Ticket() { batch_->abandon(job_); }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

    void run() { batch_->runFromPool(job_); }

private:
    std::shared_ptr<Batch> batch_;
    unsigned job_;
};

}  // namespace

void RandomForest::insertDescriptors(std::uint32_t first, bool pooled, long ownerId) {
    const unsigned trees = treeCount();
    const auto end = static_cast<std::uint32_t>(descriptorCount());
    if (trees == 0 || first == end) return;
    const forest_trees::Store store{reinterpret_cast<const unsigned char*>(descriptors.data()),
                                    std::size_t{descriptorType} * sizeof(std::uint32_t), path_};
    std::vector<forest_trees::TreeForm> forms(trees);
    // Reads only the old array and the store, writes only its own tree's form.
    const auto insertInto = [&](unsigned tree) {
        forms[tree] = forest_trees::readTree(forest, tree);
        for (std::uint32_t index = first; index < end; ++index) forest_trees::insert(forms[tree], index, store);
    };
    if (!pooled) {
        for (unsigned tree = 0; tree < trees; ++tree) insertInto(tree);
        forest_trees::writeTrees(forest, forms);
        return;
    }

    ThreadPool* pool = cmp::ComputeEngine::get_instance()->getThreadPool();
    auto batch = std::make_shared<Batch>(trees, insertInto);
    std::exception_ptr poolFailure;
    for (unsigned tree = 0; tree < trees; ++tree) {
        auto task = std::make_shared<PoolTaskData>(
            [ticket = std::make_shared<Ticket>(batch, tree)] { ticket->run(); });
        task->name = "Random Forest Insertion";
        task->ownerId = ownerId;
        task->state = PoolTaskData::kQueued;
        task->waitTimer.start();
        try {
            pool->enqueue(task, TaskPriorityHigh);
        } catch (...) {
            // The tasks already queued refer to this frame: they must be waited for first.
            if (!poolFailure) poolFailure = std::current_exception();
        }
        // From here on only the pool holds the task: dropping it releases the ticket.
    }
    batch->finish([pool] { return pool->isStopped(); });
    forest_trees::writeTrees(forest, forms);
    if (poolFailure) {
        logging::Logger::log(logging::LoggerLevelError, logging::category::Recognition,
                             "random forest insertion ran on the calling thread: the pool took no task");
        std::rethrow_exception(poolFailure);
    }
}

}  // namespace ostrel
