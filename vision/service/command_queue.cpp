#include "vision/service/command_queue.h"

#include <utility>

namespace ostrel {

void CommandQueue::push(std::unique_ptr<FvBaseCommand> command) {
    if (!command) return;
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
}

std::unique_ptr<FvBaseCommand> CommandQueue::pop() {
    std::lock_guard lock(mutex_);
    if (commands_.empty()) return nullptr;
    std::unique_ptr<FvBaseCommand> command = std::move(commands_.front());
    commands_.pop_front();
    return command;
}

std::size_t CommandQueue::size() const {
    std::lock_guard lock(mutex_);
    return commands_.size();
}

}  // namespace ostrel
