#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "vision/service/fv_base_command.h"

namespace ostrel {

// The commands waiting for the engine's next step, first in, first out, under a mutex of its
// own. Any thread may push and pop.
class CommandQueue {
public:
    CommandQueue() = default;
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // A null command is not queued.
    void push(std::unique_ptr<FvBaseCommand> command);
    // The oldest command, or null when none waits.
    std::unique_ptr<FvBaseCommand> pop();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<FvBaseCommand>> commands_;
};

}  // namespace ostrel
