#include "vision/base/async_task_handler.h"

#include <cstddef>
#include <iterator>
#include <utility>

namespace ostrel {

AsyncTaskHandler::~AsyncTaskHandler() = default;

void AsyncTaskHandler::enqueue(std::function<void()> task) { tasks.push_back(std::move(task)); }

void AsyncTaskHandler::executeAsyncTasks() {
    // Each batch is taken out of the list before it runs, so a task may enqueue (the vector it
    // appends to is not the one being walked); what it queues forms the next batch.
    while (!tasks.empty()) {
        std::vector<std::function<void()>> batch;
        batch.swap(tasks);
        std::size_t next = 0;
        try {
            for (; next < batch.size(); ++next) batch[next]();
        } catch (...) {
            // The failing task and the ones after it stay queued, ahead of anything the batch
            // queued meanwhile.
            std::vector<std::function<void()>> rest(std::make_move_iterator(batch.begin() + next),
                                                    std::make_move_iterator(batch.end()));
            rest.insert(rest.end(), std::make_move_iterator(tasks.begin()),
                        std::make_move_iterator(tasks.end()));
            tasks.swap(rest);
            throw;
        }
    }
}

void AsyncTaskHandler::executeSyncTasks() { executeAsyncTasks(); }

}  // namespace ostrel
