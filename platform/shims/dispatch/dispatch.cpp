#include "platform/shims/dispatch/dispatch.h"

#include <atomic>
#include <deque>
#include <exception>
#include <thread>
#include <vector>

#include "sdk/foundation/logger.h"

namespace norvaso::dispatch {

namespace {

std::atomic<BlockEndHook> blockEndHook{nullptr};

void logDispatch(int level, const char* format, const char* text) {
    common_code::Logger::log(level, common_code::category::Runtime, format, text);
}

}  // namespace

namespace detail {

thread_local const QueueState* runningQueue = nullptr;

// The blocks of one queue and the threads that run them (none for the main queue).
class QueueState : public std::enable_shared_from_this<QueueState> {
  public:
    enum class Kind { Serial, Concurrent, Main };

    QueueState(std::string label, QualityOfService quality, Kind kind)
        : label_(std::move(label)), quality_(quality), kind_(kind) {}

    const std::string& label() const { return label_; }
    QualityOfService quality() const { return quality_; }
    Kind kind() const { return kind_; }

    // Each worker holds the state, so a worker that outlives the last handle (a block let the
    // last handle go on the worker itself) still finds its queue.
    void startWorkers(int count) {
        for (int i = 0; i < count; ++i) {
            workers_.emplace_back([self = shared_from_this()] { self->work(); });
        }
    }

    // `completion` runs after the block-end hook (a group counts the block done only then).
    void push(Block block, Block completion = nullptr) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            blocks_.push_back(Item{std::move(block), std::move(completion)});
        }
        available_.notify_one();
    }

    // Ends the workers once the queued blocks ran: joined, or left to end by themselves when
    // the last handle goes on one of them.
    void close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        available_.notify_all();
        for (std::thread& worker : workers_) {
            if (worker.get_id() == std::this_thread::get_id()) {
                worker.detach();
            } else if (worker.joinable()) {
                worker.join();
            }
        }
        workers_.clear();
    }

    std::size_t drain() {
        std::size_t ran = 0;
        for (;;) {
            Item item;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (blocks_.empty()) return ran;
                item = std::move(blocks_.front());
                blocks_.pop_front();
            }
            run(item, false);
            ++ran;
        }
    }

  private:
    void work() {
        for (;;) {
            Item item;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                available_.wait(lock, [this] { return closing_ || !blocks_.empty(); });
                if (blocks_.empty()) return;
                item = std::move(blocks_.front());
                blocks_.pop_front();
            }
            run(item, true);
        }
    }

    struct Item {
        Block block;
        Block completion;
    };

    void run(Item& item, bool callHook) {
        Block& block = item.block;
        const QueueState* outer = runningQueue;
        runningQueue = this;
        try {
            if (block) block();
        } catch (const std::exception& error) {
            logDispatch(common_code::LoggerLevelError, "A block on a dispatch queue threw: %s",
                        error.what());
        } catch (...) {
            logDispatch(common_code::LoggerLevelError, "A block on a dispatch queue threw: %s",
                        "an exception of unknown type");
        }
        // Captures die here, before the hook, so what they free sees the block's thread state.
        block = nullptr;
        runningQueue = outer;
        if (callHook) {
            if (BlockEndHook hook = blockEndHook.load(std::memory_order_acquire)) hook();
        }
        if (item.completion) {
            item.completion();
            item.completion = nullptr;
        }
    }

    const std::string label_;
    const QualityOfService quality_;
    const Kind kind_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<Item> blocks_;
    bool closing_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace detail

using detail::QueueState;

Queue::Queue(std::shared_ptr<QueueState> state) : state_(std::move(state)) {}

Queue::~Queue() {
    if (state_->kind() != QueueState::Kind::Main) state_->close();
}

std::shared_ptr<Queue> Queue::createSerial(std::string label, QualityOfService quality) {
    auto state = std::make_shared<QueueState>(std::move(label), quality, QueueState::Kind::Serial);
    state->startWorkers(1);
    return std::shared_ptr<Queue>(new Queue(std::move(state)));
}

Queue& Queue::global() {
    // Never destroyed: blocks may be queued on it until the process ends.
    static Queue* const queue = [] {
        auto state = std::make_shared<QueueState>("com.norvaso.dispatch.global",
                                                  QualityOfService::Default,
                                                  QueueState::Kind::Concurrent);
        state->startWorkers(2);
        return new Queue(std::move(state));
    }();
    return *queue;
}

Queue& Queue::main() {
    static Queue* const queue = new Queue(std::make_shared<QueueState>(
        "com.norvaso.dispatch.main", QualityOfService::UserInteractive, QueueState::Kind::Main));
    return *queue;
}

void Queue::async(Block block) {
    state_->push(std::move(block));
}

const std::string& Queue::label() const {
    return state_->label();
}

QualityOfService Queue::qualityOfService() const {
    return state_->quality();
}

bool Queue::isCurrent() const {
    return detail::runningQueue == state_.get();
}

std::size_t drainMainQueue() {
    return Queue::main().state_->drain();
}

void setBlockEndHook(BlockEndHook hook) {
    blockEndHook.store(hook, std::memory_order_release);
}

// ---- Group ----

struct Group::State {
    std::mutex mutex;
    std::condition_variable empty;
    long count = 0;
    std::vector<std::pair<Queue*, Block>> notifications;
};

Group::Group() : state_(std::make_shared<State>()) {}

Group::~Group() = default;

void Group::enter() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->count;
}

void Group::leave() {
    std::vector<std::pair<Queue*, Block>> due;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->count == 0) {
            logDispatch(common_code::LoggerLevelError, "%s",
                        "A dispatch group was left more often than entered");
            return;
        }
        if (--state_->count == 0) {
            due.swap(state_->notifications);
            state_->empty.notify_all();
        }
    }
    for (auto& [queue, block] : due) queue->async(std::move(block));
}

bool Group::wait(std::chrono::nanoseconds timeout) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->empty.wait_for(lock, timeout, [this] { return state_->count == 0; });
}

void Group::waitForever() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->empty.wait(lock, [this] { return state_->count == 0; });
}

void Group::notify(Queue& queue, Block block) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->count != 0) {
            state_->notifications.emplace_back(&queue, std::move(block));
            return;
        }
    }
    queue.async(std::move(block));
}

void Group::async(Queue& queue, Block block) {
    enter();
    // The state, not the group: a block may outlive the group object that queued it. The leave
    // comes after the block-end hook, so a waiter finds the block's thread state cleared.
    queue.state_->push(std::move(block), [state = state_] {
        std::vector<std::pair<Queue*, Block>> due;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (--state->count == 0) {
                due.swap(state->notifications);
                state->empty.notify_all();
            }
        }
        for (auto& [target, notification] : due) target->async(std::move(notification));
    });
}

// ---- Semaphore ----

Semaphore::Semaphore(long value) : value_(value) {}

void Semaphore::signal() {
    // Notified under the lock: a waiter that returns may destroy the semaphore at once.
    std::lock_guard<std::mutex> lock(mutex_);
    ++value_;
    changed_.notify_one();
}

bool Semaphore::wait(std::chrono::nanoseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return value_ > 0; })) return false;
    --value_;
    return true;
}

void Semaphore::waitForever() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return value_ > 0; });
    --value_;
}

}  // namespace norvaso::dispatch
