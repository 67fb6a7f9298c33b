#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <utility>

#include "vision/compute/engine/compute_task.h"
#include "vision/compute/engine/kernel_signatures.h"

namespace cmp {

// Operation name to the task holding that operation's implementations. Filled once, then only
// read, so lookups from many threads need no lock.
class KernelRegistry {
public:
    // Registers `function` under `type` for operation `name`: a new task holding just this
    // implementation is entered only when the operation has no task yet, so the first
    // registration of an operation stays and later ones change nothing.
    template <FunctionName name>
    void add(FunctionType type, typename KernelTask<name>::Function function) {
        auto task = std::make_shared<KernelTask<name>>();
        task->addFunction(type, std::move(function));
        tasks_.emplace(name, std::move(task));
    }

    // Runs operation `name` with implementation kind `type` on the calling thread; false when
    // the operation has no task or no implementation of that kind succeeded.
    template <FunctionName name, typename... Args>
    bool run(FunctionType type, Args&&... args) const {
        const auto found = tasks_.find(name);
        if (found == tasks_.end() || !found->second) return false;
        const std::shared_ptr<const BaseTask> held = found->second;
        return static_cast<const KernelTask<name>&>(*held).execute(type, std::forward<Args>(args)...);
    }

    // The task of an operation, or null.
    std::shared_ptr<const BaseTask> find(FunctionName name) const;
    std::size_t size() const { return tasks_.size(); }

private:
    std::map<FunctionName, std::shared_ptr<BaseTask>> tasks_;
};

}  // namespace cmp
