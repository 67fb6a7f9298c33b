#pragma once

#include <functional>
#include <vector>

namespace ostrel {

// A list of deferred tasks, run in insertion order on the thread that asks for it. Readers queue
// work while they walk a structure and run it once the walk is done.
class AsyncTaskHandler {
public:
    virtual ~AsyncTaskHandler();

    void enqueue(std::function<void()> task);
    // Runs every queued task in order, then empties the list. A task queued by a running task
    // runs after the current batch, within the same call. A task without a callable throws
    // std::bad_function_call; the tasks before it have run, it and the ones after it stay
    // queued.
    void executeAsyncTasks();
    // The same as executeAsyncTasks.
    void executeSyncTasks();

    bool hasTasks() const { return !tasks.empty(); }

protected:
    std::vector<std::function<void()>> tasks;
};

}  // namespace ostrel
